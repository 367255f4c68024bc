// The show recorded as a video the browser saves: the show's own frames, drawn sharply at
// 960 x 720 (4:3 with square pixels, as a VGA monitor shows 320 x 200), each at its moment of
// show time, and the show's sound at the same moments, encoded by the browser (WebCodecs: VP8
// or VP9, and Opus) into a WebM file. Frames and sound are timed by the show, not by when the
// page got to them, so the video is in step however busy the computer is.
import { sharpDrawer } from './sharp.js';
import { webmFile } from './webm.js';

export const recordingSize = { width: 960, height: 720 };
// VP9 first: its stream itself says its colours (a canvas is encoded as BT.709 at full range).
// A VP8 stream cannot, and players that decode VP8 with FFmpeg take it as BT.601 at studio
// range whatever the file says.
const videoCodecs = ['vp09.00.10.08', 'vp8'];
const keyFrameEvery = 2_000_000;  // microseconds
const soundRate = 48000;
const maxQueuedFrames = 30;

async function firstSupported(kind, configs) {
  for (const config of configs) {
    try {
      if ((await kind.isConfigSupported(config)).supported) return config;
    } catch (_) { /* not this one */ }
  }
  return null;
}

function videoConfig(codec) {
  return { codec, ...recordingSize, bitrate: 6_000_000, framerate: 70, latencyMode: 'quality' };
}
function soundConfig() {
  return { codec: 'opus', sampleRate: soundRate, numberOfChannels: 1, bitrate: 128_000 };
}

// Whether this browser can record (WebCodecs with VP8 or VP9, and Opus).
export async function canRecord() {
  if (!window.VideoEncoder || !window.AudioEncoder) return false;
  return !!(await firstSupported(VideoEncoder, videoCodecs.map(videoConfig))) && !!(await firstSupported(AudioEncoder, [soundConfig()]));
}

// The sound at 48 kHz mono, as the encoder takes it.
async function resampled(buffer) {
  if (buffer.sampleRate === soundRate && buffer.numberOfChannels === 1) return buffer.getChannelData(0);
  const length = Math.ceil(buffer.duration * soundRate);
  const context = new OfflineAudioContext(1, length, soundRate);
  const source = context.createBufferSource();
  source.buffer = buffer;
  source.connect(context.destination);
  source.start();
  return (await context.startRendering()).getChannelData(0);
}

export class Recorder {
  // `source`: the canvas the VGA's frames are put into. `sound`: { buffer, loop } for a sound
  // the show plays (its samples are recorded at show time), or null for the microphone (its
  // blocks are placed where the card hears them, through hear()). Setting up takes a while,
  // during which the show goes on: the recording begins with begin().
  static async open(source, sound) {
    const recorder = new Recorder();
    await recorder.prepare(source, sound);
    return recorder;
  }

  async prepare(source, sound) {
    this.source = source;
    this.canvas = document.createElement('canvas');
    Object.assign(this.canvas, recordingSize);
    this.draw = sharpDrawer();
    this.chunks = [];
    this.failure = null;
    const video = await firstSupported(VideoEncoder, videoCodecs.map(videoConfig));
    this.videoCodec = video.codec;
    this.video = new VideoEncoder({
      output: (chunk, metadata) => {
        if (metadata?.decoderConfig?.colorSpace) this.colorSpace = metadata.decoderConfig.colorSpace;
        this.keep('video', chunk);
      },
      error: (error) => { this.failure = error; },
    });
    this.video.configure(video);
    this.sound = new AudioEncoder({
      output: (chunk, metadata) => {
        if (metadata?.decoderConfig?.description) this.description = new Uint8Array(metadata.decoderConfig.description);
        this.keep('audio', chunk);
      },
      error: (error) => { this.failure = error; },
    });
    this.sound.configure(soundConfig());
    this.samples = sound ? await resampled(sound.buffer) : null;
    this.loop = sound?.loop ?? false;
  }

  // The recording begins at show time `showTimeMs`, with the screen `source` holds then: the
  // newest the show made by that moment.
  begin(showTimeMs) {
    this.startMs = showTimeMs;
    this.soundAt = Math.max(0, Math.round(showTimeMs / 1000 * soundRate));  // the next sample to record
    this.soundCount = 0;  // samples recorded
    this.lastKey = -Infinity;
    this.lastFrame = null;
    this.skipped = 0;  // frames the encoder had no room for
    this.frame(showTimeMs);
  }

  keep(track, chunk) {
    const data = new Uint8Array(chunk.byteLength);
    chunk.copyTo(data);
    this.chunks.push({ track, ms: chunk.timestamp / 1000, key: chunk.type === 'key', data });
  }

  // Whether the video encoder takes another frame now.
  hasRoom() { return this.video.encodeQueueSize <= maxQueuedFrames; }

  // A new screen in `source`, first shown at show time `showTimeMs`.
  frame(showTimeMs, last = false) {
    // An encoder that cannot keep up (the circles change every frame) skips a frame rather than
    // hold ever more of them: the one before is shown a frame longer. The last one ends the video.
    if (!last && !this.hasRoom()) { ++this.skipped; return; }
    this.draw(this.source, this.canvas);
    const timestamp = Math.max(this.lastFrame ?? 0, Math.round((showTimeMs - this.startMs) * 1000));
    const frame = new VideoFrame(this.canvas, { timestamp });
    const key = timestamp - this.lastKey >= keyFrameEvery;
    if (key) this.lastKey = timestamp;
    this.video.encode(frame, { keyFrame: key });
    frame.close();
    this.lastFrame = timestamp;
  }

  // The played sound's samples from where the recording got to, up to show time `showTimeMs`.
  recordSound(showTimeMs) {
    if (!this.samples) return;
    const until = Math.round(showTimeMs / 1000 * soundRate);
    const count = until - this.soundAt;
    if (count <= 0) return;
    const block = new Float32Array(count);
    for (let i = 0; i < count; ++i) {
      let at = this.soundAt + i;
      if (this.loop) at %= this.samples.length;
      block[i] = at < this.samples.length ? this.samples[at] : 0;
    }
    this.encodeSound(block);
    this.soundAt = until;
  }

  // A block of the microphone's samples at `rate`, placed where the card hears its first sample
  // (show time `heardMs`), as the show's pictures are: a block that comes late, or a stream
  // placed anew, leaves silence or overlaps, rather than moving the rest of the sound off its
  // pictures. Without a time (NaN), the block follows the one before.
  hear(samples, rate, heardMs) {
    if (rate !== soundRate) {
      // The page's audio runs at the device's rate; nearest neighbour is enough for a record.
      const count = Math.floor(samples.length * soundRate / rate);
      const block = new Float32Array(count);
      for (let i = 0; i < count; ++i) block[i] = samples[Math.floor(i * rate / soundRate)];
      samples = block;
    }
    if (Number.isFinite(heardMs)) {
      const at = Math.round((heardMs - this.startMs) / 1000 * soundRate);
      // Silence a second at a time: a tab hidden for long leaves a long gap.
      while (at > this.soundCount) this.encodeSound(new Float32Array(Math.min(soundRate, at - this.soundCount)));
      if (at < this.soundCount) samples = samples.subarray(Math.min(samples.length, this.soundCount - at));
    }
    if (samples.length > 0) this.encodeSound(samples);
  }

  encodeSound(block) {
    const data = new AudioData({ format: 'f32-planar', sampleRate: soundRate, numberOfFrames: block.length,
      numberOfChannels: 1, timestamp: Math.round(this.soundCount / soundRate * 1e6), data: block });
    this.sound.encode(data);
    data.close();
    this.soundCount += block.length;
  }

  // Ends the recording at show time `showTimeMs`, with the screen `source` holds then (the
  // newest by that moment, given to frame() first): the WebM file as a Blob.
  async stop(showTimeMs) {
    this.recordSound(showTimeMs);
    this.frame(showTimeMs, true);
    await Promise.all([this.video.flush(), this.sound.flush()]);
    this.video.close();
    this.sound.close();
    if (this.failure) throw this.failure;
    return webmFile({
      ...recordingSize, videoCodec: this.videoCodec, colorSpace: this.colorSpace,
      audio: { rate: soundRate, channels: 1, description: this.description },
      durationMs: showTimeMs - this.startMs,
    }, this.chunks);
  }

  // A recording that never began: its encoders go.
  abandon() {
    this.video.close();
    this.sound.close();
  }
}

// Hands a file to the browser to save, as a download.
export function save(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
}
