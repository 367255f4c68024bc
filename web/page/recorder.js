// The show recorded as a video the browser saves: the show's own frames, drawn sharply at
// 960 x 720 (4:3 with square pixels, as a VGA monitor shows 320 x 200), and the show's sound,
// encoded by the browser's MediaRecorder into WebM (VP8 or VP9, with Opus).
import { sharpDrawer } from './sharp.js';

export const recordingSize = { width: 960, height: 720 };
const framesPerSecond = 30;
const types = ['video/webm;codecs=vp8,opus', 'video/webm;codecs=vp9,opus'];

// The WebM type this browser records, or null.
export function recordingType() {
  return window.MediaRecorder ? types.find((type) => MediaRecorder.isTypeSupported(type)) ?? null : null;
}

export class Recorder {
  // `source` is the canvas the VGA's frames are put into; `audio` the show's AudioContext.
  constructor(source, audio) {
    this.source = source;
    this.canvas = document.createElement('canvas');
    this.canvas.width = recordingSize.width;
    this.canvas.height = recordingSize.height;
    this.draw = sharpDrawer();
    this.draw(source, this.canvas);
    this.sound = audio.createMediaStreamDestination();
    const tracks = [...this.canvas.captureStream(framesPerSecond).getVideoTracks(), ...this.sound.stream.getAudioTracks()];
    this.recorder = new MediaRecorder(new MediaStream(tracks),
      { mimeType: recordingType(), videoBitsPerSecond: 8_000_000, audioBitsPerSecond: 128_000 });
    this.pieces = [];
    this.recorder.ondataavailable = ({ data }) => { if (data.size) this.pieces.push(data); };
    this.recorder.start(1000);
    this.startedAt = performance.now();
  }

  // A node whose sound the video takes (the music played aloud, the microphone).
  hear(node) { node.connect(this.sound); }

  // Called once a displayed frame: the newest screen, drawn again so that the video's frames keep
  // coming while a picture is held.
  frame() {
    const now = performance.now();
    if (now - (this.drawnAt ?? 0) < 1000 / framesPerSecond - 4) return;
    this.drawnAt = now;
    this.draw(this.source, this.canvas);
  }

  // Ends the recording: the WebM file as a Blob.
  stop() {
    return new Promise((resolve) => {
      this.recorder.onstop = () => {
        this.stoppedAt = performance.now();
        this.recorder.stream.getTracks().forEach((track) => track.stop());
        resolve(new Blob(this.pieces, { type: this.recorder.mimeType.split(';')[0] }));
      };
      this.recorder.stop();
    });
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
