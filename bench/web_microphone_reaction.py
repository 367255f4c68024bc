#!/usr/bin/python3
"""Reaction of the show in a web page to its microphone: headless Chromium with its stand-in
microphone playing claps a second apart (quiet noise between them), the page's Start with the
microphone. For each clap: from the page's receipt of the block that holds its first loud sample
to the first picture the page draws after it (the slides change clap by clap), and from that
sample's capture (its block's last frame taken as captured when the block came) to the picture.
Claps with no new picture within half a second after them are left out.
Usage: bench/web_microphone_reaction.py [SITE] (default build/web, from ./web.sh --no-serve);
RUNS=3 runs of 8 claps by default."""
import os
import statistics
import sys
import tempfile
import time

source = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
sys.path.insert(0, os.path.join(source, 'tests', 'web'))
from browser import Browser, Site  # noqa: E402
import web_test  # noqa: E402

# Pictures 2 to 9, a clap each; a ninth would begin the circles.
CLAPS = 8

# Before the page's own script: the microphone's blocks as the page receives them, and each
# picture the page puts on its 320 x 200 canvas, by the page's clock.
PROBE = """
window.reactionProbe = { onsets: [], pictures: [] };
(() => {
  const probe = window.reactionProbe;
  let quietSince = -Infinity, frames = 0;
  const Original = window.AudioWorkletNode;
  window.AudioWorkletNode = class extends Original {
    constructor(...args) {
      super(...args);
      const port = this.port;
      const setter = Object.getOwnPropertyDescriptor(MessagePort.prototype, 'onmessage').set;
      Object.defineProperty(port, 'onmessage', { set(handler) {
        setter.call(port, handler && ((event) => {
          const now = performance.now(), { samples, rate } = event.data;
          for (let i = 0; i < samples.length; ++i) {
            const loud = Math.abs(samples[i]) > 0.3;
            if (loud && frames + i - quietSince > 0.3 * rate)
              probe.onsets.push({ arrival: now, captured: now - 1000 * (samples.length - i) / rate });
            if (loud) quietSince = frames + i;
          }
          frames += samples.length;
          handler(event);
        }));
      } });
    }
  };
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    if (image.width === 320 && image.height === 200) probe.pictures.push(performance.now());
    return put.call(this, image, ...rest);
  };
})();
"""


def one_run(site_folder, wav):
    site = Site(site_folder, os.path.join(source, 'web', 'serve.py'))
    browser = Browser(['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
                       f'--use-file-for-fake-audio-capture={wav}'])
    try:
        browser.call('Page.addScriptToEvaluateOnNewDocument', source=PROBE)
        browser.open(site.address + 'index.html')
        browser.click('input[name=input][value=microphone]')
        browser.click('#start')
        browser.wait_for("window.sndshowPage.state === 'running' && window.sndshowPage.audioState === 'running'", 20)
        time.sleep(CLAPS + 3)
        probe = browser.evaluate('window.reactionProbe')
    finally:
        browser.close()
        site.close()
    from_arrival, from_capture = [], []
    for onset in probe['onsets']:
        after = [t for t in probe['pictures'] if t >= onset['arrival']]
        if after and after[0] - onset['arrival'] < 500:
            from_arrival.append(after[0] - onset['arrival'])
            from_capture.append(after[0] - onset['captured'])
    return from_arrival, from_capture


def summary(name, figures):
    if not figures:
        return f'{name}: none'
    return (f'{name}: median {statistics.median(figures):.1f} ms, min {min(figures):.1f}, '
            f'max {max(figures):.1f} ({len(figures)} claps)')


def main():
    site_folder = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(source, 'build', 'web'))
    runs = int(os.environ.get('RUNS', '3'))
    with tempfile.TemporaryDirectory(prefix='sndshow-reaction-') as scratch:
        wav = os.path.join(scratch, 'mic.wav')
        web_test.write_wav(wav, 44100, 2, web_test.claps(44100, CLAPS + 4.0, [2.0 + k for k in range(CLAPS)], seed=7))
        from_arrival, from_capture = [], []
        for run in range(runs):
            arrival, capture = one_run(site_folder, wav)
            print(f'run {run + 1}: ' + summary('from the block', arrival), flush=True)
            from_arrival += arrival
            from_capture += capture
    print(summary('from the block to the picture', from_arrival))
    print(summary('from the capture to the picture', from_capture))
    print(f'load average: {os.getloadavg()[0]:.1f}')


if __name__ == '__main__':
    main()
