#!/usr/bin/python3
"""The show in a web page, in real headless Chromium:
    web_test.py CASE SITE SNDSHOW DEMO_SLIDES_TOOL
CASE is one of: demo, file, microphone, messages, slides. SITE is the built site (./web.sh --no-serve)."""
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, Site  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
PIXELS = 320 * 200


def fail(message):
    raise AssertionError(message)


# ---- screens computed from first principles ----

def read_slide(path):
    """A 320 x 200 8-bit BMP as the show puts it on the screen: pixels top row first, DAC."""
    data = open(path, 'rb').read()
    dac = bytearray()
    for n in range(256):
        blue, green, red = data[54 + n * 4: 57 + n * 4]
        dac += bytes((red // 4, green // 4, blue // 4))
    rows = [data[1078 + r * 320: 1078 + (r + 1) * 320] for r in range(200)]
    return b''.join(reversed(rows)), bytes(dac)


def gradient_dac():
    dac = bytearray(768)
    for i in range(64):
        for base, rgb in ((0, (i, 0, 0)), (64, (0, 0, i)), (128, (0, i, 0)), (192, (i, i, 0))):
            dac[(base + i) * 3:(base + i) * 3 + 3] = bytes(rgb)
    return bytes(dac)


def to_rgb(screen):
    pixels, dac = screen[:PIXELS], screen[PIXELS:]
    wide = bytes((c << 2) | (c >> 4) for c in dac)
    return b''.join(wide[p * 3:p * 3 + 3] for p in pixels)


def demo_slides(tool, folder):
    subprocess.run([tool, folder], check=True)
    return [read_slide(os.path.join(folder, f'{n}.BMP')) for n in range(10)]


def classify(screen, slides, gradient):
    pixels, dac = screen[:PIXELS], screen[PIXELS:]
    for n, (slide_pixels, slide_dac) in enumerate(slides):
        if dac == slide_dac and pixels == slide_pixels:
            return f'slide {n}'
    if dac == gradient:
        return 'circles'
    # Palette noise writes colours 1 to 254 and keeps the gradient's 0 and 255.
    if dac[:3] == gradient[:3] and dac[-3:] == gradient[-3:]:
        return 'noise'
    return None


def phases_seen(browser, slides, seconds, until):
    """The phases the machine's screen goes through, in order, each once per stretch."""
    gradient = gradient_dac()
    seen = []
    deadline = time.time() + seconds
    while time.time() < deadline:
        screen = browser.machine_screen()
        phase = classify(screen, slides, gradient) if screen else None
        if phase and (not seen or seen[-1][0] != phase):
            seen.append((phase, time.time()))
        if until(seen):
            break
        time.sleep(0.05)
    return seen


def from_second_slide(seen):
    """What the screen went through from the second picture on. Before the first picture comes
    the gradient on a black screen; and the show's first sample, 128 after none, counts as a
    rise, so the first picture goes at once."""
    phases = [p for p, _ in seen]
    return seen[phases.index('slide 1'):] if 'slide 1' in phases else []


# ---- sounds the tests make ----

def write_wav(path, rate, channels, frames):
    with wave.open(path, 'wb') as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(b''.join(struct.pack(f'<{channels}h', *frame) for frame in frames))


def claps(rate, seconds, clap_times, seed, stereo_skew=0):
    """Quiet noise with a sharp clap at each time, decaying in 60 ms; the right channel a little
    different from the left, so that their mean rounds."""
    generator = random.Random(seed)
    frames = []
    for i in range(int(rate * seconds)):
        t = i / rate
        level = generator.randint(-300, 300)
        for clap in clap_times:
            if 0 <= t - clap < 0.06:
                level += int(26000 * math.exp(-(t - clap) / 0.012) * (1 if generator.random() < 0.5 else -1))
        level = max(-32768, min(32767, level))
        frames.append((level, max(-32768, min(32767, level + stereo_skew + generator.randint(-3, 3)))))
    return frames


# ---- the cases ----

def case_demo(site, browser, program, tool, scratch):
    """index.html?demo: no click, the phases in order, Esc ends the show, the page offers another."""
    slides = demo_slides(tool, os.path.join(scratch, 'slides'))
    browser.open(site.address + 'index.html?demo')
    expected = [f'slide {n}' for n in range(1, 10)] + ['circles', 'noise', 'slide 0']

    seen = phases_seen(browser, slides, 60, lambda s: [p for p, _ in from_second_slide(s)][:len(expected)] == expected)
    seen = from_second_slide(seen)
    order = [p for p, _ in seen]
    if order[:len(expected)] != expected:
        fail(f'phases seen: {order}')
    # Past the demo's opening, a clap a second brings one picture each.
    times = [t for p, t in seen[1:9]]
    gaps = [b - a for a, b in zip(times, times[1:])]
    if min(gaps) < 0.6 or max(gaps) > 1.5:
        fail(f'slides did not change once a clap: {gaps}')
    if 'Sound Board INIT O.K.' not in browser.evaluate('window.sndshowPage.consoleText()'):
        fail('no board message in the console')
    level = browser.evaluate("document.getElementById('level').textContent")
    if 'gain auto' not in level:
        fail(f'level meter reads {level!r}')
    if browser.evaluate('window.sndshowPage.frames') < 100:
        fail('the canvas was hardly drawn')

    browser.key('Escape', 'Escape', 27, True)
    browser.wait_for("window.sndshowPage.state === 'ended'", 10)
    browser.key('Escape', 'Escape', 27, False)
    if browser.evaluate('window.sndshowPage.status') != 0:
        fail('Esc did not end the show with status 0')
    if browser.evaluate("document.getElementById('start').textContent") != 'Start again':
        fail('the page does not offer to start again')


def case_file(site, browser, program, tool, scratch):
    """A music file, headless with a fixed clock: the same screen as sndshow --headless, byte for
    byte, in the machine and on the canvas."""
    wav = os.path.join(scratch, 'claps.wav')
    write_wav(wav, 44100, 2, claps(44100, 6.3, [0.5 + 0.45 * k for k in range(12)], seed=16, stereo_skew=-1))
    slides_folder = os.path.join(scratch, 'slides')
    demo_slides(tool, slides_folder)
    shot = os.path.join(scratch, 'desktop.png')
    options = ['--clock', '1000000', '--disk-rate', '250000', '--gain', 'auto']
    subprocess.run([program, '--headless', '--input', wav, '--screenshot', shot, *options], cwd=slides_folder,
                   check=True, stdout=subprocess.DEVNULL)
    desktop_rgb = subprocess.run(['convert', shot, 'rgb:-'], check=True, capture_output=True).stdout

    browser.open(site.address + 'index.html?headless&clock=1000000&disk-rate=250000&gain=auto')
    browser.set_files('#music', [wav])
    browser.wait_for("window.sndshowPage.state === 'ended'", 60)
    if browser.evaluate('window.sndshowPage.status') != 0:
        fail(f"status {browser.evaluate('window.sndshowPage.status')}: {browser.evaluate('window.sndshowPage.consoleText()')}")
    screen = browser.machine_screen()
    slides = [read_slide(os.path.join(slides_folder, f'{n}.BMP')) for n in range(10)]
    if classify(screen, slides, gradient_dac()) in (None, 'slide 0'):
        fail(f'the show ended on {classify(screen, slides, gradient_dac())}: the file tests too little')
    if to_rgb(screen) != desktop_rgb:
        differ = sum(a != b for a, b in zip(to_rgb(screen), desktop_rgb))
        fail(f'the machine screen differs from the desktop screenshot in {differ} bytes')
    canvas = browser.canvas_pixels()
    canvas_rgb = b''.join(canvas[i * 4:i * 4 + 3] for i in range(PIXELS))
    if canvas_rgb != desktop_rgb:
        fail('the canvas differs from the desktop screenshot')


def case_microphone(site, browser, program, tool, scratch):
    """Claps as the microphone advance the slides clap by clap."""
    slides = demo_slides(tool, os.path.join(scratch, 'slides'))
    browser.open(site.address + 'index.html')
    browser.evaluate("document.querySelector('input[name=input][value=microphone]').click()")
    browser.evaluate("document.getElementById('start').click()")
    browser.wait_for("window.sndshowPage.state === 'running'", 20)
    seen = from_second_slide(phases_seen(browser, slides, 20, lambda s: len(from_second_slide(s)) >= 5))
    order = [p for p, _ in seen]
    if order[:5] != [f'slide {n}' for n in range(1, 6)]:
        fail(f'phases seen: {order}')
    # A missed clap leaves 2 s between changes, a doubled one next to none; the rest is how late
    # a busy machine's page and this test's looks may come.
    gaps = [b - a for (_, a), (_, b) in zip(seen, seen[1:5])]
    if min(gaps) < 0.6 or max(gaps) > 1.75:
        fail(f'slides did not change once a clap (1.0 s apart): {gaps}')


def case_slides(site, browser, program, tool, scratch):
    """The user's slides: a set of BMPs used byte for byte; pictures turned into slides in the page."""
    slides = demo_slides(tool, os.path.join(scratch, 'demo'))
    reversed_folder = os.path.join(scratch, 'reversed')
    os.mkdir(reversed_folder)
    for n in range(10):  # 0.BMP is demo slide 9, and so on
        shutil.copy(os.path.join(scratch, 'demo', f'{9 - n}.BMP'), os.path.join(reversed_folder, f'{n}.bmp'))
    browser.open(site.address + 'index.html')
    browser.set_files('#bmps', [os.path.join(reversed_folder, f'{n}.bmp') for n in range(10)])
    browser.evaluate("document.getElementById('start').click()")
    # The second and third slides given are demo slides 8 and 7.
    seen = phases_seen(browser, slides, 20, lambda s: 'slide 7' in [p for p, _ in s])
    order = [p for p, _ in seen if p.startswith('slide')]
    if 'slide 8' not in order or 'slide 7' not in order:
        fail(f'the BMP set was not shown as given: {order}')
    browser.evaluate('window.sndshowPage.stop()')
    browser.wait_for("window.sndshowPage.state === 'ended'", 10)

    # Three pictures: a red, a blue and a grey ramp. The show stops where 3.BMP is missing.
    pictures = []
    for n, pattern in enumerate(['xc:#ff0000', 'xc:#0000ff', 'gradient:white-black']):
        path = os.path.join(scratch, f'picture{n}.png')
        subprocess.run(['convert', '-size', '640x480', pattern, path], check=True)
        pictures.append(path)
    browser.open(site.address + 'index.html')
    browser.set_files('#pictures', pictures)
    browser.evaluate("document.getElementById('start').click()")
    blue = None
    deadline = time.time() + 20
    while time.time() < deadline and browser.evaluate("window.sndshowPage.state") != 'ended':
        screen = browser.machine_screen()
        if screen and len(set(screen[:PIXELS])) == 1 and screen[PIXELS + screen[0] * 3:PIXELS + screen[0] * 3 + 3] == bytes((0, 0, 63)):
            blue = True
        time.sleep(0.03)
    browser.wait_for("window.sndshowPage.state === 'ended'", 20)
    console = browser.evaluate('window.sndshowPage.consoleText()')
    if not blue:
        fail('the blue picture never filled the screen in blue')
    if browser.evaluate('window.sndshowPage.status') != 1 or 'ファイルは開けませんでした。:3.BMP' not in console:
        fail(f'after three pictures: {console!r}')


MESSAGES = [
    # (address, status, text in the console)
    ('index.html?demo&args=22', 1, 'サウンドボードのベースアドレスの指定が間違っています:22'),
    ('index.html?demo&args=240', 1, 'サウンドボードのベースアドレスの指定:240\nSound Board ERRROR(Can\'t INIT)'),
    ('index.html?demo&gain=loud', 2, 'sndshow: '),
]


def case_messages(site, browser, program, tool, scratch):
    """The console beside the screen: the show's Japanese messages readable, the machine's own."""
    for address, status, text in MESSAGES:
        browser.open(site.address + address)
        browser.wait_for("window.sndshowPage.state === 'ended'", 20)
        console = browser.evaluate('window.sndshowPage.consoleText()')
        if browser.evaluate('window.sndshowPage.status') != status or text not in console:
            fail(f'{address}: status {browser.evaluate("window.sndshowPage.status")}, console {console!r}')


CASES = {'demo': case_demo, 'file': case_file, 'microphone': case_microphone, 'messages': case_messages,
         'slides': case_slides}


def main():
    case, site_folder, program, tool = sys.argv[1], *map(os.path.abspath, sys.argv[2:5])
    if not os.path.exists(os.path.join(site_folder, 'sndshow.wasm')):
        fail(f'no site in {site_folder}: build it with ./web.sh --no-serve')
    with tempfile.TemporaryDirectory(prefix='sndshow-web-') as scratch:
        flags = []
        if case == 'microphone':
            wav = os.path.join(scratch, 'mic.wav')
            write_wav(wav, 44100, 2, claps(44100, 9.0, [2.0 + k for k in range(7)], seed=7))
            flags = ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
                     f'--use-file-for-fake-audio-capture={wav}']
        site = Site(site_folder, os.path.join(SOURCE, 'web', 'serve.py'))
        browser = Browser(flags)
        try:
            CASES[case](site, browser, program, tool, scratch)
            if browser.errors:
                fail(f'console errors: {browser.errors}')
        finally:
            browser.close()
            site.close()
    print(f'web {case}: ok')


if __name__ == '__main__':
    main()
