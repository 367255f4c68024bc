// The page's side of the machine: it starts one instance of the module per show, hands it the
// sound (the demo beat, a music file, the microphone), the pictures and the keys, plays the
// sound aloud, and draws the VGA's frames sharply at any size.
import createSndshow from './sndshow.mjs';

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);
const screenColumns = 320, screenRows = 200;

// The machine's options the address may carry, as sndshow's command line has them:
// index.html?demo&gain=6 runs `sndshow --demo --gain 6`; args=220 is the show's own argument.
const addressOptions = ['demo', 'loop', 'gain', 'pace', 'rate', 'card-base', 'disk-rate', 'clock', 'headless'];

// KeyboardEvent.code to the PC keyboard's scan code set 1 (make codes; E0-prefixed keys give
// their second byte, as the controller's port shows it).
const set1 = {
  Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06, Digit6: 0x07,
  Digit7: 0x08, Digit8: 0x09, Digit9: 0x0A, Digit0: 0x0B, Minus: 0x0C, Equal: 0x0D, Backspace: 0x0E,
  Tab: 0x0F, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13, KeyT: 0x14, KeyY: 0x15, KeyU: 0x16,
  KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1A, BracketRight: 0x1B, Enter: 0x1C,
  ControlLeft: 0x1D, KeyA: 0x1E, KeyS: 0x1F, KeyD: 0x20, KeyF: 0x21, KeyG: 0x22, KeyH: 0x23,
  KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27, Quote: 0x28, Backquote: 0x29, ShiftLeft: 0x2A,
  Backslash: 0x2B, KeyZ: 0x2C, KeyX: 0x2D, KeyC: 0x2E, KeyV: 0x2F, KeyB: 0x30, KeyN: 0x31,
  KeyM: 0x32, Comma: 0x33, Period: 0x34, Slash: 0x35, ShiftRight: 0x36, NumpadMultiply: 0x37,
  AltLeft: 0x38, Space: 0x39, CapsLock: 0x3A, F1: 0x3B, F2: 0x3C, F3: 0x3D, F4: 0x3E, F5: 0x3F,
  F6: 0x40, F7: 0x41, F8: 0x42, F9: 0x43, F10: 0x44, NumLock: 0x45, ScrollLock: 0x46,
  Numpad7: 0x47, Numpad8: 0x48, Numpad9: 0x49, NumpadSubtract: 0x4A, Numpad4: 0x4B, Numpad5: 0x4C,
  Numpad6: 0x4D, NumpadAdd: 0x4E, Numpad1: 0x4F, Numpad2: 0x50, Numpad3: 0x51, Numpad0: 0x52,
  NumpadDecimal: 0x53, IntlBackslash: 0x56, F11: 0x57, F12: 0x58,
  NumpadEnter: 0x1C, ControlRight: 0x1D, NumpadDivide: 0x35, PrintScreen: 0x37, AltRight: 0x38,
  Home: 0x47, ArrowUp: 0x48, PageUp: 0x49, ArrowLeft: 0x4B, ArrowRight: 0x4D, End: 0x4F,
  ArrowDown: 0x50, PageDown: 0x51, Insert: 0x52, Delete: 0x53, MetaLeft: 0x5B, MetaRight: 0x5C,
  ContextMenu: 0x5D,
};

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

// ---- the screen: the VGA's 320 x 200 frame, scaled sharply into the 4:3 canvas ----

const vga = document.createElement('canvas');
vga.width = screenColumns; vga.height = screenRows;
const vgaContext = vga.getContext('2d');
const vgaImage = vgaContext.createImageData(screenColumns, screenRows);
const blocky = document.createElement('canvas');  // the frame at a whole multiple, unsmoothed
const screen = $('screen');

// Each pixel is first made a block of k x k (nearest neighbour, k the smallest whole multiple
// at least as big as the canvas needs), then that is smoothed down to the canvas: edges stay
// sharp, and pixels of one size never shimmer into widths of one and two.
function present() {
  const box = screen.getBoundingClientRect();
  const width = Math.max(1, Math.round(box.width * devicePixelRatio));
  const height = Math.max(1, Math.round(box.height * devicePixelRatio));
  if (screen.width !== width || screen.height !== height) { screen.width = width; screen.height = height; }
  const k = Math.max(1, Math.ceil(Math.max(width / screenColumns, height / screenRows)));
  if (blocky.width !== screenColumns * k) { blocky.width = screenColumns * k; blocky.height = screenRows * k; }
  const blockyContext = blocky.getContext('2d');
  blockyContext.imageSmoothingEnabled = false;
  blockyContext.drawImage(vga, 0, 0, blocky.width, blocky.height);
  const context = screen.getContext('2d');
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  context.drawImage(blocky, 0, 0, width, height);
}
new ResizeObserver(present).observe(screen);

// ---- one show ----

let show = null;  // { module, audio, stop() } while a show runs
const page = { state: 'idle', status: null, frames: 0 };
window.sndshowPage = page;  // for tests and the curious

function drawLoop() {
  if (show) {
    const module = show.module;
    const rgba = module._web_frame_rgba();
    if (rgba) {
      vgaImage.data.set(module.HEAPU8.subarray(rgba, rgba + screenColumns * screenRows * 4));
      vgaContext.putImageData(vgaImage, 0, 0);
      present();
      ++page.frames;
    }
  }
  requestAnimationFrame(drawLoop);
}
requestAnimationFrame(drawLoop);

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
    if (pictures.length < 10) pageMessage(`${pictures.length} of ten pictures: as on a PC, the show stops where ${pictures.length}.BMP is missing`);
    for (let n = 0; n < pictures.length; ++n) module.FS.writeFile(`/slides/${n}.BMP`, await pictureToSlide(pictures[n]));
  }
}

async function openMicrophone(module, audio) {
  const deviceId = $('device').value;
  const stream = await navigator.mediaDevices.getUserMedia({
    audio: {
      deviceId: deviceId ? { exact: deviceId } : undefined,
      // The card's own mixer sets the gain; the browser's processing would fight it.
      echoCancellation: false, noiseSuppression: false, autoGainControl: false,
    },
  });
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
    module._web_capture_deliver(block, data.samples.length, data.rate);
  };
  module._web_use_microphone();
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

async function start() {
  if (page.state === 'starting' || page.state === 'running') return;
  $('start').disabled = true;
  say('Starting…');
  $('console').replaceChildren();
  page.state = 'starting';
  page.status = null;
  const args = machineArguments();
  const headless = params.has('headless');
  const input = params.has('demo') ? 'demo' : chosen('input');
  const stops = [];
  try {
    const module = await createSndshow({ onConsole: writeConsole });
    show = { module };
    const audio = headless ? null : new AudioContext();
    if (audio) { stops.push(() => audio.close()); await audio.resume().catch(() => {}); }
    await writeSlides(module, chosen('slides') === 'bmp' ? $('bmps').files : $('pictures').files, chosen('slides'));

    let aloud = null;
    if (input === 'demo') {
      if (!args.includes('--demo')) args.push('--demo');
      const samples = module._web_demo_beat();
      const count = module._web_sound_count(), rate = module._web_sound_rate();
      if (audio) {
        aloud = audio.createBuffer(1, count, rate);
        const heard = aloud.getChannelData(0);
        for (let i = 0; i < count; ++i) heard[i] = module.HEAP16[samples / 2 + i] / 32768;
      }
    } else if (input === 'file') {
      const file = $('music').files[0];
      if (!file) throw new Error('choose a music file first');
      const music = await decodeMusic(file, audio);
      module.HEAP16.set(music.samples, module._web_sound_buffer(music.samples.length, music.rate) / 2);
      args.push(`--input=${file.name}`);
      aloud = music.aloud;
    } else {
      if (!audio) throw new Error('a headless show needs the demo beat or a music file');
      stops.push(await openMicrophone(module, audio));
    }
    if (aloud) {
      const player = audio.createBufferSource();
      player.buffer = aloud;
      player.loop = args.includes('--loop');
      player.connect(audio.destination);
      player.start();
      stops.push(() => player.stop());
      if (audio.state !== 'running') pageMessage('the browser keeps the sound off until you click the page; the show goes on silently');
      // What the card hears now is what the speakers play now.
      module._web_set_audio_delay(((audio.outputLatency || 0) + (audio.baseLatency || 0)) * 1000);
    }
    const extra = params.get('args');
    for (const argument of [...args, ...(extra ? ['--', ...extra.split(',')] : [])])
      module.ccall('web_add_argument', null, ['string'], [argument]);

    page.state = 'running';
    say('Running. Hold Esc to end the show.');
    $('start').textContent = 'Stop the show';
    $('start').disabled = false;
    const status = await module.ccall('web_run', 'number', [], [], { async: true });
    page.status = status;
    say(`The show ended (status ${status}).`);
  } catch (error) {
    pageMessage(error.message);
    say('The show could not start.');
  } finally {
    for (const stop of stops.reverse()) { try { stop(); } catch (_) { /* already stopped */ } }
    // The last frame stays in view; the module's memory goes with it.
    const module = show?.module;
    if (module) { const rgba = module._web_frame_rgba(); if (rgba) { vgaImage.data.set(module.HEAPU8.subarray(rgba, rgba + screenColumns * screenRows * 4)); vgaContext.putImageData(vgaImage, 0, 0); present(); } }
    page.state = 'ended';
    $('start').textContent = 'Start again';
    $('start').disabled = false;
  }
}

function stopShow() { if (show && page.state === 'running') show.module._web_stop(); }

$('start').addEventListener('click', () => (page.state === 'running' ? stopShow() : start()));
$('fullscreen').addEventListener('click', () => $('monitor').requestFullscreen?.());
window.addEventListener('pagehide', stopShow);

function key(event, down) {
  if (page.state !== 'running' || event.target.closest?.('input, select, button')) return;
  const make = set1[event.code];
  if (make === undefined) return;
  if (event.code !== 'F11') event.preventDefault();
  if (down && event.repeat && make !== 1) return;
  show.module._web_key(make, down ? 1 : 0);
}
window.addEventListener('keydown', (event) => key(event, true));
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
page.stop = stopShow;

if (params.has('demo')) start();
