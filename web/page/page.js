// The page's side of the machine: it starts one instance of the module per show, hands it the
// sound (the demo beat, a music file, the microphone), the pictures and the keys, plays the
// sound aloud, draws the VGA's frames sharply at any size, and records them as a video.
import { Recorder, canRecord, save } from './recorder.js';
import { sharpDrawer } from './sharp.js';

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);
const screenColumns = 320, screenRows = 200;

// The machine's options the address may carry, as sndshow's command line has them:
// index.html?demo&gain=6 runs `sndshow --demo --gain 6`; args=220 is the show's own argument.
const addressOptions = ['demo', 'loop', 'gain', 'pace', 'rate', 'card-base', 'disk-rate', 'clock', 'headless'];
// ?bare: only the picture, for a streaming tool's browser source; it starts at once, with the
// microphone after ?mic, else the demo.
const bare = params.has('bare');
const startAtOnce = params.has('demo') || params.has('mic') || bare;
const addressInput = params.has('mic') ? 'microphone' : params.has('demo') || bare ? 'demo' : null;

// ---- the console beside the screen ----

const decoders = { 1: new TextDecoder('utf-8'), 2: new TextDecoder('utf-8') };
function writeConsole(stream, bytes) {
  const text = decoders[stream].decode(bytes, { stream: true });
  const last = $('console').lastChild;
  if (last && last.dataset.stream === String(stream)) {
    last.textContent += text;
  } else {
    const span = document.createElement('span');
    span.dataset.stream = String(stream);
    if (stream === 2) span.className = 'err';
    span.textContent = text;
    $('console').append(span);
  }
}
function say(text) { $('state').textContent = text; }
function pageMessage(text) { writeConsole(2, new TextEncoder().encode(`sndshow: ${text}\n`)); }

// Why the show cannot start or cannot hear, on the page over the screen, in words to act on.
class PageProblem extends Error {}
function showProblem(text) {
  $('problem').textContent = text;
  $('problem').hidden = !text;
}

// ---- the screen: the VGA's 320 x 200 frame, scaled sharply into the 4:3 canvas ----

const vga = document.createElement('canvas');
vga.width = screenColumns; vga.height = screenRows;
const vgaContext = vga.getContext('2d');
const vgaImage = vgaContext.createImageData(screenColumns, screenRows);
const screen = $('screen');
const drawSharp = sharpDrawer();

function present() {
  const box = screen.getBoundingClientRect();
  const width = Math.max(1, Math.round(box.width * devicePixelRatio));
  const height = Math.max(1, Math.round(box.height * devicePixelRatio));
  if (screen.width !== width || screen.height !== height) { screen.width = width; screen.height = height; }
  drawSharp(vga, screen);
}
new ResizeObserver(present).observe(screen);

// ---- one show ----

// While a show runs: { module, audio (null when headless), aloud (the sound to play, or null),
// loop, player and playing (once played aloud), recorder (while a video is recorded) }.
let show = null;
const page = { state: 'idle', status: null, frames: 0, recording: null };
window.sndshowPage = page;  // for tests and the curious

function takeFrame(module) {
  const rgba = module._web_frame_rgba();
  if (!rgba) return false;
  vgaImage.data.set(module.HEAPU8.subarray(rgba, rgba + screenColumns * screenRows * 4));
  vgaContext.putImageData(vgaImage, 0, 0);
  present();
  return true;
}

// The screens the show has shown since the last look, as many as the encoder takes now (the rest
// wait in the module for the encoder's next frame done, or the next look), and the sound up to
// now, into the video.
function recordMeanwhile() {
  const recorder = show?.recorder;
  if (!recorder) return;
  recordKeptScreens(show.module, recorder);
  recorder.recordSound(show.module._web_show_time_ms());
}

function drawLoop() {
  if (show) {
    const fresh = takeFrame(show.module);
    if (fresh) { ++page.frames; page.firstFrameAt ??= performance.now(); }
    recordMeanwhile();
  }
  requestAnimationFrame(drawLoop);
}
requestAnimationFrame(drawLoop);
// A hidden tab is never drawn, but its timers still run, about once a second, and its encoder's
// events as they come: the recording takes the screens from them (the module keeps two seconds
// of them).
setInterval(() => { if (document.hidden) recordMeanwhile(); }, 250);
document.addEventListener('visibilitychange', () => { if (document.hidden && show?.recorder) show.recorder.wasHidden = true; });

setInterval(() => {
  if (show) $('level').textContent = show.module.UTF8ToString(show.module._web_level());
}, 100);

function chosen(name) { return document.querySelector(`input[name=${name}]:checked`).value; }

function machineArguments() {
  const list = [];
  for (const option of addressOptions) {
    if (!params.has(option)) continue;
    const value = params.get(option);
    list.push(value === '' ? `--${option}` : `--${option}=${value}`);
  }
  return list;
}

// The sample rate a WAV file was recorded at, read from its fmt chunk; null for other files.
function wavRate(bytes) {
  const view = new DataView(bytes);
  const tag = (at) => String.fromCharCode(...new Uint8Array(bytes, at, 4));
  if (bytes.byteLength < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') return null;
  for (let at = 12; at + 8 <= bytes.byteLength; at += 8 + view.getUint32(at + 4, true) + (view.getUint32(at + 4, true) & 1)) {
    if (tag(at) === 'fmt ' && at + 16 <= bytes.byteLength) return view.getUint32(at + 12, true);
  }
  return null;
}

// A music file as the card hears it: mono 16-bit samples at the file's own rate (the mean of
// the channels, rounded down, as the desktop reads files), and the sound to play aloud.
async function decodeMusic(file, audio) {
  const bytes = await file.arrayBuffer();
  const rate = wavRate(bytes) || 44100;
  let decoded;
  try {
    decoded = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes.slice(0));
  } catch (error) {
    throw new Error(`cannot read audio file '${file.name}': the browser cannot decode it`);
  }
  const channels = [];
  for (let c = 0; c < decoded.numberOfChannels; ++c) channels.push(decoded.getChannelData(c));
  const samples = new Int16Array(decoded.length);
  for (let i = 0; i < decoded.length; ++i) {
    let sum = 0;
    for (const channel of channels) sum += Math.max(-32768, Math.min(32767, Math.floor(channel[i] * 32768)));
    samples[i] = Math.floor(sum / channels.length);
  }
  const aloud = audio ? await audio.decodeAudioData(bytes.slice(0)) : null;
  return { samples, rate, aloud };
}

async function writeSlides(module, files, kind) {
  if (kind === 'demo' || !files.length) return;
  module.FS.mkdir('/slides');
  if (kind === 'bmp') {
    for (const file of files) module.FS.writeFile(`/slides/${file.name}`, new Uint8Array(await file.arrayBuffer()));
  } else {
    const { pictureToSlide } = await import('./slides.js');
    const pictures = [...files].slice(0, 10);
    for (let n = 0; n < pictures.length; ++n) {
      const { palette, pixels } = await pictureToSlide(pictures[n]);
      const room = module._web_slide_buffer();
      palette.forEach((colour, i) => module.HEAPU8.set(colour, room + i * 3));
      module.HEAPU8.set(pixels, room + 768);
      if (!module._web_write_slide(n)) throw new Error(`cannot write the slide ${n}.BMP`);
    }
    // Said once the slides are made: a picture that cannot be read ends the start with its own
    // message instead.
    if (pictures.length < 10) pageMessage(`${pictures.length} of ten pictures: as on a PC, the show stops where ${pictures.length}.BMP is missing`);
  }
}

// ---- the sound aloud ----
// A browser keeps an AudioContext suspended until the page has had a click or a key. The show
// does not wait for it: it runs at once, silent, and "Click for sound" (or any click or key on
// the page) resumes the context; the sound then starts where the show is, so that what the
// speakers play is what the card hears.

function playAloud() {
  if (!show?.aloud || show.player || show.audio.state !== 'running' || page.state !== 'running') return;
  const { audio, aloud, module } = show;
  // The moment the show is due at when a sample started now is heard.
  const latency = (audio.outputLatency || 0) + (audio.baseLatency || 0);
  let offset = module._web_page_time_ms() / 1000 + latency;
  if (show.loop) offset = ((offset % aloud.duration) + aloud.duration) % aloud.duration;
  else if (offset >= aloud.duration) return;
  const player = audio.createBufferSource();
  player.buffer = aloud;
  player.loop = show.loop;
  player.connect(audio.destination);
  show.player = player;
  // Before show time 0 (the first instants) the sound waits for it.
  const when = offset < 0 ? audio.currentTime - offset : audio.currentTime;
  player.start(when, Math.max(0, offset));
  show.playing = { when, offset: Math.max(0, offset), latency };
}

// How far the sound heard now is ahead of the show (ms; for tests and the curious).
function soundLead() {
  if (!show?.playing || !show.audio) return null;
  const { when, offset, latency } = show.playing;
  const heard = offset + (show.audio.currentTime - when) - latency;
  return heard * 1000 - show.module._web_page_time_ms();
}

function updateSoundControl() {
  const silent = !!show?.audio && show.audio.state !== 'running' && page.state === 'running';
  $('sound').hidden = !silent || bare;
  page.audioState = show?.audio?.state ?? null;
}

function allowSound() {
  if (show?.audio && show.audio.state !== 'running') show.audio.resume().catch(() => {});
}

// ---- the microphone ----

function microphoneProblem(error) {
  if (!window.isSecureContext || !navigator.mediaDevices?.getUserMedia) {
    const port = location.port ? `:${location.port}` : '';
    return `The microphone is given only to secure pages, and this page came over plain HTTP from ${location.hostname}. `
      + `Serve it over HTTPS, or open it on the computer that serves it as http://localhost${port}${location.pathname}. `
      + 'The demo beat and music files work here as they are.';
  }
  switch (error?.name) {
    case 'NotAllowedError':
    case 'SecurityError':
      return 'The microphone was refused. Allow it for this page (the icon in the address bar, or the site\'s settings), then start the show again.';
    case 'NotFoundError':
    case 'OverconstrainedError':
      return 'No microphone was found. Plug one in (or choose another input), then start the show again.';
    case 'NotReadableError':
    case 'AbortError':
      return 'The microphone could not be opened: another program may be using it. Close that, then start the show again.';
    default:
      return `The microphone could not be opened (${error?.message ?? error}).`;
  }
}

// The input the address names with ?mic=NAME: the first whose label contains NAME.
async function addressDevice() {
  const name = params.get('mic');
  if (!name) return $('device').value;
  await listDevices();
  const match = [...$('device').options].find((option) => option.value && option.text.includes(name));
  if (!match) throw new PageProblem(`No input is named like "${name}" (?mic=${name}); the inputs are: ${[...$('device').options].slice(1).map((o) => o.text).join(', ') || 'none'}.`);
  return match.value;
}

async function openMicrophone(module, audio) {
  if (!window.isSecureContext || !navigator.mediaDevices?.getUserMedia || !audio.audioWorklet)
    throw new PageProblem(microphoneProblem(null));
  let stream;
  const constraints = (deviceId) => ({
    audio: {
      deviceId: deviceId ? { exact: deviceId } : undefined,
      // The card's own mixer sets the gain; the browser's processing would fight it.
      echoCancellation: false, noiseSuppression: false, autoGainControl: false,
    },
  });
  try {
    stream = await navigator.mediaDevices.getUserMedia(constraints(params.has('mic') ? null : $('device').value));
    const wanted = params.get('mic') ? await addressDevice() : null;
    if (wanted && stream.getAudioTracks()[0]?.getSettings().deviceId !== wanted) {
      stream.getTracks().forEach((track) => track.stop());
      stream = await navigator.mediaDevices.getUserMedia(constraints(wanted));
    }
  } catch (error) {
    if (error instanceof PageProblem) throw error;
    throw new PageProblem(microphoneProblem(error));
  }
  await listDevices();
  await audio.audioWorklet.addModule('capture-worklet.js');
  const source = audio.createMediaStreamSource(stream);
  const capture = new AudioWorkletNode(audio, 'sndshow-capture');
  const silent = audio.createGain();
  silent.gain.value = 0;
  source.connect(capture).connect(silent).connect(audio.destination);
  capture.port.onmessage = ({ data }) => {
    const block = module._web_capture_block(data.samples.length);
    module.HEAPF32.set(data.samples, block / 4);
    const heardMs = module._web_capture_deliver(block, data.samples.length, data.rate);
    show.recorder?.hear(data.samples, data.rate, heardMs);
  };
  module._web_use_microphone();
  // A capture that runs lets the context start; the worklet hears nothing until it does.
  allowSound();
  return () => { stream.getTracks().forEach((track) => track.stop()); capture.port.onmessage = null; };
}

async function listDevices() {
  if (!navigator.mediaDevices?.enumerateDevices) return;
  const keep = $('device').value;
  const devices = (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === 'audioinput' && d.deviceId !== 'default');
  $('device').replaceChildren(new Option('default input', ''),
    ...devices.map((d, n) => new Option(d.label || `input ${n + 1}`, d.deviceId)));
  $('device').value = keep;
}

// ---- the module ----

let moduleFactory = null;
async function loadModule() {
  if (!moduleFactory) {
    try {
      moduleFactory = (await import('./sndshow.mjs')).default;
    } catch (error) {
      throw new PageProblem(`The show's program (sndshow.mjs and sndshow.wasm) could not be loaded from ${location.host}: ${error.message}. `
        + 'Copy every file of the site, and serve .mjs as text/javascript and .wasm as application/wasm.');
    }
  }
  try {
    return await moduleFactory({ onConsole: writeConsole });
  } catch (error) {
    moduleFactory = null;
    throw new PageProblem(await wasmProblem(error));
  }
}

// Why the WebAssembly did not start, as the server's answer for it shows.
async function wasmProblem(error) {
  const fix = 'Copy every file of the site to the server, and serve .wasm as application/wasm.';
  try {
    const answer = await fetch('sndshow.wasm', { method: 'HEAD', cache: 'no-store' });
    if (!answer.ok) return `The show's WebAssembly, sndshow.wasm, is not on the server (it answered ${answer.status} ${answer.statusText}). ${fix}`;
  } catch (_) {
    return `The show's WebAssembly, sndshow.wasm, could not be fetched from ${location.host}. ${fix}`;
  }
  const reason = String(error?.message ?? error).replace(/ Build with .*$/, '');
  return `The show's WebAssembly (sndshow.wasm) could not be started: ${reason} ${fix}`;
}

async function start() {
  if (page.state === 'starting' || page.state === 'running' || window.sndshowCannotStart) return;
  $('start').disabled = true;
  say('Starting…');
  showProblem('');
  $('console').replaceChildren();
  page.state = 'starting';
  page.status = null;
  const args = machineArguments();
  const headless = params.has('headless');
  const input = addressInput ?? chosen('input');
  const stops = [];
  try {
    const module = await loadModule();
    const audio = headless ? null : new AudioContext();
    show = { module, audio, aloud: null, loop: args.includes('--loop'), player: null, recorder: null };
    if (audio) {
      stops.push(() => audio.close());
      audio.onstatechange = () => { updateSoundControl(); playAloud(); };
      allowSound();
    }
    await writeSlides(module, chosen('slides') === 'bmp' ? $('bmps').files : $('pictures').files, chosen('slides'));

    if (input === 'demo') {
      if (!args.includes('--demo')) args.push('--demo');
      const samples = module._web_demo_beat();
      const count = module._web_sound_count(), rate = module._web_sound_rate();
      if (audio) {
        show.aloud = audio.createBuffer(1, count, rate);
        const heard = show.aloud.getChannelData(0);
        for (let i = 0; i < count; ++i) heard[i] = module.HEAP16[samples / 2 + i] / 32768;
      }
    } else if (input === 'file') {
      const file = $('music').files[0];
      if (!file) throw new PageProblem('Choose a music file first (or drop one on the page).');
      const music = await decodeMusic(file, audio);
      module.HEAP16.set(music.samples, module._web_sound_buffer(music.samples.length, music.rate) / 2);
      args.push(`--input=${file.name}`);
      show.aloud = music.aloud;
    } else {
      if (!audio) throw new PageProblem('A headless show needs the demo beat or a music file.');
      stops.push(await openMicrophone(module, audio));
    }
    if (show.aloud) {
      stops.push(() => show.player?.stop());
      // What the card hears now is what the speakers play now.
      module._web_set_audio_delay(audio.state === 'running' ? ((audio.outputLatency || 0) + (audio.baseLatency || 0)) * 1000 : 0);
    }
    const extra = params.get('args');
    for (const argument of [...args, ...(extra ? ['--', ...extra.split(',')] : [])])
      module.ccall('web_add_argument', null, ['string'], [argument]);

    page.state = 'running';
    say('Running. Hold Esc to end the show.');
    $('start').textContent = 'Stop the show';
    $('start').disabled = false;
    canRecord().then((can) => {
      $('record').disabled = !(can && audio && page.state === 'running');
      $('record').title = can ? '' : recordingProblem();
    });
    const running = module.ccall('web_run', 'number', [], [], { async: true });
    updateSoundControl();
    playAloud();
    const status = await running;
    page.status = status;
    say(`The show ended (status ${status}).`);
  } catch (error) {
    if (error instanceof PageProblem) showProblem(error.message);
    pageMessage(error.message);
    say('The show could not start.');
  } finally {
    await stopRecording();
    for (const stop of stops.reverse()) { try { stop(); } catch (_) { /* already stopped */ } }
    // The last frame stays in view; the module's memory goes with it.
    if (show) takeFrame(show.module);
    page.state = 'ended';
    updateSoundControl();
    $('record').disabled = true;
    $('start').textContent = 'Start again';
    $('start').disabled = false;
  }
}

function stopShow() { if (show && page.state === 'running') show.module._web_stop(); }

// ---- recording a video ----

// Why this page cannot record, for the disabled button's tooltip.
function recordingProblem() {
  return window.isSecureContext
    ? 'This browser cannot record a video: it has no WebCodecs encoder for VP9 or VP8, with Opus.'
    : 'Recording a video needs a secure page: browsers encode video only for HTTPS pages and localhost.';
}

// What the recorder records: the VGA's every screen while it records (the page may draw fewer).
const recordScreen = document.createElement('canvas');
recordScreen.width = screenColumns; recordScreen.height = screenRows;
const recordContext = recordScreen.getContext('2d');
const recordImage = recordContext.createImageData(screenColumns, screenRows);

// The screens the show made since the page's last turn (up to show time untilMs), each at its
// own moment, as many as the encoder has room for: the rest stay kept for the next turn.
function recordKeptScreens(module, recorder, untilMs = Infinity) {
  const count = module._web_kept_count();
  let n = 0;
  for (; n < count && recorder.hasRoom() && module._web_kept_time_ms(n) <= untilMs; ++n) {
    const rgba = module._web_kept_rgba(n);
    recordImage.data.set(module.HEAPU8.subarray(rgba, rgba + screenColumns * screenRows * 4));
    recordContext.putImageData(recordImage, 0, 0);
    recorder.frame(module._web_kept_time_ms(n));
  }
  module._web_drop_kept(n);
}

function timestamp() {
  const now = new Date(), two = (n) => String(n).padStart(2, '0');
  return `${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}-${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`;
}

async function startRecording() {
  if (!show?.audio || show.recorder || page.state !== 'running' || $('record').disabled) return;
  allowSound();  // the click that asks for a video allows its sound aloud too
  $('record').disabled = true;
  const sound = show.aloud ? { buffer: show.aloud, loop: show.loop } : null;
  const recording = show;
  let recorder;
  try {
    recorder = await Recorder.open(recordScreen, sound);
  } catch (error) {
    pageMessage(`cannot record a video: ${error.message}`);
    return;
  } finally {
    $('record').disabled = page.state !== 'running';
  }
  // The show may have ended while the encoders were being set up.
  if (show !== recording || page.state !== 'running') { recorder.abandon(); return; }
  // The show went on meanwhile: the video begins with the screen it is at now, and from then on
  // the module keeps every new one for it.
  takeFrame(show.module);
  recordContext.drawImage(vga, 0, 0);
  recorder.video.addEventListener('dequeue', recordMeanwhile);
  show.module._web_keep_screens(1);
  show.recorder = recorder;
  recorder.begin(show.module._web_show_time_ms());
  page.recording = { state: 'recording', from: recorder.startMs };
  $('record').textContent = 'Stop recording';
}

async function stopRecording() {
  const recorder = show?.recorder;
  if (!recorder) return;
  show.recorder = null;
  $('record').textContent = 'Record a video';
  // The video ends with the screen the show is at, which the page may not have drawn yet. The
  // screens kept until then go in as the encoder has room for them (after a hidden tab, it may
  // still be working through them).
  const module = show.module;
  const until = module._web_show_time_ms();
  for (;;) {
    recordKeptScreens(module, recorder, until);
    if (module._web_kept_count() === 0 || module._web_kept_time_ms(0) > until) break;
    const dequeued = new Promise((resolve) => recorder.video.addEventListener('dequeue', resolve, { once: true }));
    await Promise.race([dequeued, new Promise((resolve) => setTimeout(resolve, 100))]);
  }
  const lost = module._web_kept_lost();
  module._web_keep_screens(0);
  try {
    const video = await recorder.stop(until);
    // missed: the screens the video lacks; lost: those of them the page did not take in time,
    // the others the encoder had no room for.
    page.recording = { state: 'saved', from: recorder.startMs, until, bytes: video.size, missed: lost + recorder.skipped, lost };
    if (lost) {
      const why = recorder.wasHidden ? 'the tab was hidden, and the browser ran the page too seldom to take them'
        : 'the computer was too busy to take them';
      pageMessage(`the video lacks ${lost} of the show's frames: ${why}`);
    }
    if (recorder.skipped) pageMessage(`the video lacks ${recorder.skipped} of the show's frames: the computer was too busy to encode them all`);
    save(video, `sndshow-${timestamp()}.webm`);
  } catch (error) {
    page.recording = { state: 'failed' };
    pageMessage(`the video could not be made: ${error.message}`);
  }
}

$('start').addEventListener('click', () => (page.state === 'running' ? stopShow() : start()));
$('sound').addEventListener('click', allowSound);
$('record').addEventListener('click', () => (show?.recorder ? stopRecording() : startRecording()));
$('fullscreen').addEventListener('click', () => $('monitor').requestFullscreen?.());
window.addEventListener('pagehide', stopShow);
// Any click or key is a gesture that allows the sound.
window.addEventListener('pointerdown', allowSound, true);

// Keys go to the keyboard controller as the PC keyboard's scan codes (the module's one table,
// the desktop window's too).
// A direct call, not ccall: while the show waits, ccall hands back a promise.
function keyMake(module, code) {
  const name = new TextEncoder().encode(`${code}\0`);
  const at = module._malloc(name.length);
  module.HEAPU8.set(name, at);
  const make = module._web_key_make(at);
  module._free(at);
  return make;
}

function key(event, down) {
  if (page.state !== 'running' || event.target.closest?.('input, select, button')) return;
  const make = keyMake(show.module, event.code);
  if (!make) return;
  if (event.code !== 'F11') event.preventDefault();
  if (down && event.repeat && make !== 1) return;
  show.module._web_key(make, down ? 1 : 0);
}
window.addEventListener('keydown', (event) => { allowSound(); key(event, true); });
window.addEventListener('keyup', (event) => key(event, false));

// Files dropped on the page: a music file, pictures, or a set of slides named 0.BMP to 9.BMP.
function takeFiles(files) {
  const list = [...files];
  const transfer = (input, chosenFiles) => { const data = new DataTransfer(); chosenFiles.forEach((f) => data.items.add(f)); $(input).files = data.files; };
  const music = list.find((f) => f.type.startsWith('audio/'));
  if (music) { transfer('music', [music]); document.querySelector('input[name=input][value=file]').checked = true; }
  const bmps = list.filter((f) => /^[0-9]\.bmp$/i.test(f.name));
  const pictures = list.filter((f) => f.type.startsWith('image/') && !bmps.includes(f));
  if (bmps.length) { transfer('bmps', bmps); document.querySelector('input[name=slides][value=bmp]').checked = true; }
  else if (pictures.length) { transfer('pictures', pictures); document.querySelector('input[name=slides][value=pictures]').checked = true; }
  say(`Chosen: ${list.map((f) => f.name).join(', ')}`);
  if (music && params.has('headless')) start();
}
document.body.addEventListener('dragover', (event) => { event.preventDefault(); document.body.classList.add('dropping'); });
document.body.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
document.body.addEventListener('drop', (event) => { event.preventDefault(); document.body.classList.remove('dropping'); takeFiles(event.dataTransfer.files); });
$('music').addEventListener('change', () => {
  document.querySelector('input[name=input][value=file]').checked = true;
  if (params.has('headless')) start();
});
$('pictures').addEventListener('change', () => { document.querySelector('input[name=slides][value=pictures]').checked = true; });
$('bmps').addEventListener('change', () => { document.querySelector('input[name=slides][value=bmp]').checked = true; });
$('device').addEventListener('focus', listDevices, { once: true });

// ---- for tests: the machine's screen and the canvas's pixels, as base64 ----

function base64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}
page.machineScreen = () => {
  const at = show?.module._web_machine_screen();
  return at ? base64(show.module.HEAPU8.subarray(at, at + screenColumns * screenRows + 768)) : null;
};
page.canvasPixels = () => base64(new Uint8Array(vgaContext.getImageData(0, 0, screenColumns, screenRows).data.buffer));
page.showTime = () => (show ? show.module._web_show_time_ms() : 0);
page.consoleText = () => $('console').textContent;
page.problem = () => ($('problem').hidden ? null : $('problem').textContent);
page.stop = stopShow;
page.soundLead = soundLead;

// Once visited, the page opens and runs without the server (a secure page only: localhost or HTTPS).
if ('serviceWorker' in navigator && window.isSecureContext && !window.sndshowCannotStart)
  page.offline = navigator.serviceWorker.register('sw.js').then(() => navigator.serviceWorker.ready).then(() => true, () => false);

if (startAtOnce) start();
