#!/usr/bin/python3
"""How far the page's recorded frames are from the machine's screens: the codec's loss, against
how far a frame one step off would be. Runs web_record's recording (claps as a music file, 10 s
through slides, slides coming from the disk and the circles) RUNS times in headless Chromium and
prints, for each kind of screen, the distance (web_test.worst_band) of each frame from its own
screen and from the screens one step before and after: the figures web_record's bound rests on.
Usage: bench/web_record_loss.py [RUNS] [SITE] [SNDSHOW] (defaults 5, build/web, build/host/sndshow)."""
import os
import shutil
import sys
import tempfile

source = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
sys.path.insert(0, os.path.join(source, 'tests', 'web'))
from browser import Browser, Site  # noqa: E402
import web_test  # noqa: E402


def main():
    import numpy
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    site_folder = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(source, 'build', 'web'))
    program = os.path.abspath(sys.argv[3] if len(sys.argv) > 3 else os.path.join(source, 'build', 'host', 'sndshow'))
    own = {'slides': [], 'coming from the disk': [], 'circles': []}
    off = {kind: [] for kind in own}
    codecs = set()
    for run in range(runs):
        scratch = tempfile.mkdtemp(prefix='sndshow-record-loss-')
        site, browser = Site(site_folder, os.path.join(source, 'web', 'serve.py')), Browser()
        try:
            downloads = os.path.join(scratch, 'downloads')
            os.mkdir(downloads)
            browser.save_downloads_in(downloads)
            recording, streams, times, pictures, _, screens, firsts = web_test.record_claps_show(
                site, browser, program, scratch, downloads)
        finally:
            browser.close()
            site.close()
        codecs.add(next(s['codec_name'] for s in streams if s['codec_type'] == 'video'))
        held, circles = web_test.slides_held(screens, firsts)
        compared = web_test.frames_against_screens(recording, times, pictures, screens, firsts)
        shown = web_test.screens_shown(recording, screens, firsts)
        recorded = {frame['own'] for frame in compared}
        for frame in compared:
            if frame['own'] is None:
                print(f"run {run}: a frame at {frame['time']:.3f} s is at no frame's moment")
                continue
            kind = 'circles' if frame['own'] >= circles else 'slides' if frame['own'] in held else 'coming from the disk'
            own[kind].append(frame['distance'])
            off[kind] += frame['off'].values()
        print(f'run {run}: {len(pictures)} frames; of the {len(shown)} screens the machine showed, {len(shown - recorded)}'
              f' not in the video, {recording["missed"]} missed as the page says;'
              f' load {" ".join(open("/proc/loadavg").read().split()[:3])}', flush=True)
        shutil.rmtree(scratch)
    print(f"video {', '.join(sorted(codecs))}; worst ten-row band, mean luma difference (0 to 255):")
    for kind in own:
        mine, stepped = numpy.array(own[kind]), numpy.array(off[kind])
        if not len(mine):
            continue
        print(f'  {kind}: {len(mine)} frames, from their own screen {mine.min():.1f} to {mine.max():.1f}'
              f' (median {numpy.median(mine):.1f}); from the screen one step off {stepped.min():.1f} to'
              f' {stepped.max():.1f} (median {numpy.median(stepped):.1f})')


if __name__ == '__main__':
    main()
