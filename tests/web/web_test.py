#!/usr/bin/python3
"""The show in a web page, in real headless Chromium:
    web_test.py CASE SITE SNDSHOW DEMO_SLIDES_TOOL
CASE is one of: demo, file, microphone, messages, slides, problems, bare, offline, record. SITE is the built
site (./web.sh --no-serve)."""
import json
import math
import os
import random
import re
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
    """index.html?demo in a browser that allows no sound before a gesture: the show at once and
    silent, "Click for sound" starts the sound; the phases in order; Esc ends the show with status
    0 and the page offers another."""
    slides = demo_slides(tool, os.path.join(scratch, 'slides'))
    browser.open(site.address + 'index.html?demo')
    # 2 s from the navigation is what a user may wait; the module and its WebAssembly come from
    # this machine and the first picture is the show's first frame (about 0.25 s when idle).
    browser.wait_for('window.sndshowPage.firstFrameAt !== undefined', 10)
    first_frame = browser.evaluate('window.sndshowPage.firstFrameAt')
    if first_frame > 2000:
        fail(f'the first picture came {first_frame:.0f} ms after the page was opened')
    if browser.evaluate('window.sndshowPage.audioState') != 'suspended':
        fail('the browser allowed sound before a gesture: this test cannot see the silent start')
    if browser.evaluate("document.getElementById('sound').hidden"):
        fail('no control to start the sound')
    browser.click('#sound')
    browser.wait_for("window.sndshowPage.audioState === 'running' && document.getElementById('sound').hidden", 10)
    # The beat heard is the show's moment, not the beat's start: an audio render quantum is 3 ms,
    # and the page's clock and the audio's are read one after the other.
    time.sleep(0.5)
    lead = browser.evaluate('window.sndshowPage.soundLead()')
    if lead is None or abs(lead) > 30:
        fail(f'the sound heard is {lead} ms ahead of the show')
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
    width, height = browser.evaluate("(() => { const r = document.getElementById('screen').getBoundingClientRect(); return [r.width, r.height]; })()")
    if abs(width * 3 - height * 4) > 4:
        fail(f'the screen is {width} x {height}, not 4:3')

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
    browser.click('input[name=input][value=microphone]')
    browser.click('#start')
    browser.wait_for("window.sndshowPage.state === 'running' && window.sndshowPage.audioState === 'running'", 20)
    seen = from_second_slide(phases_seen(browser, slides, 20, lambda s: len(from_second_slide(s)) >= 6))
    order = [p for p, _ in seen]
    if order[:6] != [f'slide {n}' for n in range(1, 7)]:
        fail(f'phases seen: {order}')
    # Slide 1 comes at once (the first sample counts as a rise) and slide 2 with the first clap,
    # whenever the browser's stand-in microphone starts to play (about 2 s after it is opened):
    # from slide 2 on, each change is a clap's, a second after the one before. So each change
    # must come k seconds after the first, give or take how late the page draws it and this
    # test looks; a missed clap puts the changes after it a second later, a doubled one a
    # second earlier. Half a second is halfway between; the spread measured was 0.03-0.15 s
    # in 20 runs on 2 and 15 processors of a machine at a load of 65-78 (other work, and
    # stress-ng on every processor).
    late = [t - seen[1][1] - k for k, (_, t) in enumerate(seen[1:6])]
    if max(late) - min(late) >= 0.5:
        fail(f'slides did not change once a clap (1.0 s apart): each change after the first clap\'s, '
             f'less its whole seconds: {[round(x, 3) for x in late]}')


def case_slides(site, browser, program, tool, scratch):
    """The user's slides: a set of BMPs used byte for byte; pictures dropped on the page with a
    music file turned into slides, the show on the music."""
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
    # Dropped together with a music file: slides 0 and 1 at once, its first clap brings the third,
    # its second the missing fourth.
    music = os.path.join(scratch, 'two-claps.wav')
    write_wav(music, 44100, 2, claps(44100, 3, [1.0, 2.0], seed=5))
    browser.open(site.address + 'index.html')
    browser.drop([*pictures, music])
    taken = browser.evaluate("[document.getElementById('pictures').files.length, document.querySelector('input[name=slides]:checked').value,"
                             " document.getElementById('music').files[0]?.name, document.querySelector('input[name=input]:checked').value]")
    if taken != [3, 'pictures', 'two-claps.wav', 'file']:
        fail(f'the pictures and the music file dropped on the page were taken as {taken}')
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

    # Two "pictures" that are no pictures: the page says which cannot be read, and not what the
    # show would do with two slides.
    broken = os.path.join(scratch, 'notes.png')
    with open(broken, 'w') as text:
        text.write('not a picture\n')
    browser.open(site.address + 'index.html')
    browser.drop([broken, pictures[0], music])
    browser.evaluate("document.getElementById('start').click()")
    browser.wait_for("window.sndshowPage.consoleText().includes('notes.png')", 20)
    console = browser.evaluate('window.sndshowPage.consoleText()')
    if "cannot decode 'notes.png'" not in console or 'of ten pictures' in console:
        fail(f'after a picture that cannot be read: {console!r}')


def outside_address():
    """An IPv4 address of this machine's that is not loopback, or None."""
    listing = subprocess.run(['ip', '-4', '-o', 'addr', 'show', 'scope', 'global'], capture_output=True, text=True)
    found = re.findall(r'inet ([0-9.]+)/', listing.stdout) if listing.returncode == 0 else []
    return found[0] if found else None


# A name for this machine that is not localhost, for a machine with no other address.
OUTSIDE_NAME = 'sndshow-page.example'


def case_problems(site, browser, program, tool, scratch):
    """Every way the page cannot start says why, on the page: the microphone over plain HTTP from
    another address, a refused microphone, a site without its WebAssembly, the page opened as a
    file, a browser without WebAssembly."""
    def problem_after(address, within=20):
        browser.open(address)
        browser.wait_for("window.sndshowPage.problem() !== null", within)
        return browser.evaluate('window.sndshowPage.problem()')

    # Over plain HTTP from an address other than localhost.
    address = outside_address()
    outside = Site(site.folder, site.script, address or '127.0.0.1')
    try:
        port = outside.address.rsplit(':', 1)[1].strip('/')
        page = f'http://{address or OUTSIDE_NAME}:{port}/index.html?mic'
        text = problem_after(page)
        if 'only to secure pages' not in text or f'http://localhost:{port}/index.html' not in text:
            fail(f'{page}: {text!r}')
        # The demo runs there; recording does not, and its button says why.
        browser.open(page.replace('?mic', '?demo'))
        browser.wait_for("window.sndshowPage.state === 'running' && document.getElementById('record').title !== ''", 20)
        record_title = browser.evaluate("document.getElementById('record').title")
        if not browser.evaluate("document.getElementById('record').disabled") or 'needs a secure page' not in record_title:
            fail(f'over plain HTTP the Record button says {record_title!r}')
    finally:
        outside.close()

    # The microphone refused, as a user refuses it in the browser's prompt or settings.
    browser.call('Browser.setPermission', permission={'name': 'microphone'}, setting='denied',
                 origin=site.address.rstrip('/'))
    text = problem_after(site.address + 'index.html?mic')
    if 'The microphone was refused' not in text:
        fail(f'a refused microphone: {text!r}')
    if browser.evaluate('window.sndshowPage.state') != 'ended':
        fail('the show did not end after the refusal')

    # A site copied without its WebAssembly.
    partial = os.path.join(scratch, 'partial')
    shutil.copytree(site.folder, partial, ignore=shutil.ignore_patterns('sndshow.wasm'))
    incomplete = Site(partial, site.script)
    try:
        text = problem_after(incomplete.address + 'index.html?demo')
        if 'sndshow.wasm, is not on the server (it answered 404' not in text or 'Copy every file' not in text:
            fail(f'without sndshow.wasm: {text!r}')
        browser.errors.clear()  # the browser's own report of the missing file
    finally:
        incomplete.close()

    # Opened as a file: the browser runs no module from file://, so the page's first script says it.
    files = Browser()
    try:
        files.open('file://' + os.path.join(site.folder, 'index.html') + '?demo', page_script=False)
        text = files.evaluate("document.getElementById('problem').hidden ? null : document.getElementById('problem').textContent")
        if not text or 'opened as a file' not in text or 'python3 -m http.server' not in text:
            fail(f'opened as a file: {text!r}')
    finally:
        files.close()

    # JavaScript turned off for the page, as a user may in the site's settings.
    browser.call('Emulation.setScriptExecutionDisabled', value=True)
    browser.open(site.address + 'index.html?demo', page_script=False)
    text = browser.evaluate("document.querySelector('.problem')?.innerText ?? ''")
    browser.call('Emulation.setScriptExecutionDisabled', value=False)
    if 'turn JavaScript on' not in text:
        fail(f'without JavaScript: {text!r}')

    # The server asked for a port that is taken (a second ./web.sh), or one that is no port:
    # one line that says so and what to do, not a traceback.
    taken = site.address.rsplit(':', 1)[1].strip('/')
    for port, says in ((taken, 'Address already in use (another server is there: give another port'),
                       ('eighty', "the port is a number from 0 to 65535 (0: any free one), not 'eighty'")):
        second = subprocess.run([site.script, site.folder, port], capture_output=True, text=True, timeout=10)
        if second.returncode != 1 or says not in second.stderr or second.stderr.count('\n') != 1:
            fail(f'serving on port {port}: status {second.returncode}, {second.stderr!r}')

    # No WebAssembly: V8 without its compilers, as browsers' locked-down modes run it.
    without = Browser(['--js-flags=--jitless'])
    try:
        without.open(site.address + 'index.html?demo', page_script=False)
        text = without.evaluate("document.getElementById('problem').hidden ? null : document.getElementById('problem').textContent")
        if not text or 'runs no WebAssembly' not in text:
            fail(f'without WebAssembly: {text!r}')
        if without.errors:
            fail(f'without WebAssembly, console errors: {without.errors}')
    finally:
        without.close()


def case_bare(site, browser, program, tool, scratch):
    """?bare&demo: the picture alone, as large as the view allows at 4:3, black around it; ?bare&mic
    runs the show on the microphone, with nothing to click."""
    slides = demo_slides(tool, os.path.join(scratch, 'slides'))
    browser.open(site.address + 'index.html?bare&demo')
    phases_seen(browser, slides, 20, lambda s: any(p == 'slide 2' for p, _ in s))
    view = browser.evaluate('[innerWidth, innerHeight]')
    box = browser.evaluate("(() => { const r = document.getElementById('screen').getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()")
    width, height = min(view[0], view[1] * 4 / 3), min(view[1], view[0] * 3 / 4)
    wanted = [(view[0] - width) / 2, (view[1] - height) / 2, width, height]
    if any(abs(a - b) > 1 for a, b in zip(box, wanted)):
        fail(f'the canvas is at {box} in a view of {view}, not {wanted}')
    shown = browser.evaluate("[...document.querySelectorAll('button, input, select, h1, pre')].filter((e) => e.getClientRects().length).map((e) => e.id || e.tagName)")
    if shown:
        fail(f'controls shown in ?bare: {shown}')
    # The view: black beside the picture, the slide in it.
    shot = os.path.join(scratch, 'bare.png')
    with open(shot, 'wb') as out:
        out.write(browser.screenshot())
    rgb = subprocess.run(['convert', shot, '-depth', '8', 'rgb:-'], check=True, capture_output=True).stdout
    columns = view[0]
    left = int(box[0]) - 1
    margin = [rgb[(y * columns + x) * 3:(y * columns + x) * 3 + 3] for y in range(0, view[1], 7) for x in range(0, left, 7)]
    if set(margin) != {b'\0\0\0'}:
        fail('the view beside the picture is not black')
    middle = rgb[((view[1] // 2) * columns + columns // 2) * 3:][:3]
    if middle == b'\0\0\0':
        fail('no picture in the middle of the view')

    browser.open(site.address + 'index.html?bare&mic')
    browser.wait_for("window.sndshowPage.state === 'running' && window.sndshowPage.audioState === 'running'", 20)
    seen = phases_seen(browser, slides, 20, lambda s: 'slide 2' in [p for p, _ in s])
    if 'slide 2' not in [p for p, _ in seen]:
        fail(f'?bare&mic: the claps did not change the pictures: {seen}')

    # An input named in the address that is not there: the page names those that are.
    browser.open(site.address + 'index.html?bare&mic=NoSuchInput')
    browser.wait_for('window.sndshowPage.problem() !== null', 20)
    text = browser.evaluate('window.sndshowPage.problem()')
    if 'No input is named like "NoSuchInput"' not in text or 'Fake' not in text:
        fail(f'?mic=NoSuchInput: {text!r}')


def case_offline(site, browser, program, tool, scratch):
    """After one visit, the page is installable and opens and runs with the server gone."""
    browser.open(site.address + 'index.html')
    if not browser.evaluate('window.sndshowPage.offline'):
        fail('the page was not kept for offline use')
    errors = browser.call('Page.getInstallabilityErrors')['installabilityErrors']
    if errors:
        fail(f'not installable: {errors}')
    # Every file of the site is kept, also those a first visit does not fetch (the worklet, the
    # picture converter); the browser keeps the service worker's own script itself.
    kept = browser.evaluate("caches.open('sndshow-site').then((c) => c.keys()).then((k) => k.map((r) => new URL(r.url).pathname.slice(1)))")
    missing = sorted(set(os.listdir(site.folder)) - set(kept) - {'sw.js'})
    if missing:
        fail(f'not kept for offline use: {missing}')
    site.close()
    browser.open(site.address + 'index.html?demo')
    browser.wait_for("window.sndshowPage.state === 'running' && window.sndshowPage.frames > 10", 20)


# BT.709's weights: luma as a player shows it, from the RGB it decodes. Frames are compared in
# luma, since 4:2:0 chroma blurs the pixel art's one-pixel colour edges whatever the encoder does.
LUMA = (0.2126, 0.7152, 0.0722)


def luma_frames(command, width, height):
    """The RGB frames a command writes, one at a time, each as 320 x 200 luma: each pixel's centre
    in the picture."""
    import numpy
    rows = ((numpy.arange(200) + 0.5) * height / 200).astype(int)
    columns = ((numpy.arange(320) + 0.5) * width / 320).astype(int)
    weights = numpy.array(LUMA, numpy.float32)
    size = width * height * 3
    with subprocess.Popen(command, stdout=subprocess.PIPE) as process:
        while len(data := process.stdout.read(size)) == size:
            picture = numpy.frombuffer(data, numpy.uint8).reshape(height, width, 3)[rows][:, columns]
            yield picture.astype(numpy.float32) @ weights
    if process.returncode != 0:
        fail(f'{command[0]} failed: {command}')


def decoded_video(path):
    """A video file's streams, its frames' times in seconds and their luma (as luma_frames), and
    its sound as mono 48 kHz samples."""
    import numpy
    probe = json.loads(subprocess.run(['ffprobe', '-v', 'error', '-show_streams', '-show_frames', '-of', 'json', path],
                                      check=True, capture_output=True, text=True).stdout)
    video = next(s for s in probe['streams'] if s['codec_type'] == 'video')
    times = [float(f['best_effort_timestamp_time']) for f in probe['frames'] if f['media_type'] == 'video']
    # Decoded as a player decodes it: in the colours the stream says it has. Every frame once, in
    # the file's own time base (a guessed frame rate would make some times the same).
    pictures = list(luma_frames(['ffmpeg', '-v', 'error', '-i', path, '-map', '0:v', '-vsync', 'passthrough',
                                 '-enc_time_base', '-1', '-pix_fmt', 'rgb24', '-f', 'rawvideo', '-'],
                                video['width'], video['height']))
    if len(pictures) != len(times):
        fail(f'{path}: {len(times)} frames, {len(pictures)} decoded')
    sound = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-map', '0:a', '-ac', '1', '-ar', '48000', '-f', 's16le', '-'],
                           check=True, capture_output=True).stdout
    return probe['streams'], times, pictures, numpy.frombuffer(sound, numpy.int16).astype(float)


def machine_screens(program, wav, options, scratch):
    """Every screen the machine shows on an input, in order, as luma, and the frame each first
    came in (70 a second): from the desktop program run headless on it, the same show frame for
    frame as the page's."""
    import numpy
    folder = os.path.join(scratch, 'machine-frames')
    os.mkdir(folder)
    run = subprocess.run([program, '--headless', '--input', wav, '--slides', 'demo', '--frames', folder, *options],
                         capture_output=True, text=True)
    if run.returncode != 0:
        fail(f'sndshow --headless --frames: status {run.returncode}: {run.stderr}')
    screens, firsts = [], []
    for number, luma in enumerate(luma_frames(['ffmpeg', '-v', 'error', '-i', os.path.join(folder, '%06d.png'),
                                               '-pix_fmt', 'rgb24', '-f', 'rawvideo', '-'], 320, 200)):
        if not screens or not numpy.array_equal(screens[-1], luma):
            screens.append(luma)
            firsts.append(number)
    shutil.rmtree(folder)
    return screens, numpy.array(firsts)


def worst_band(picture, screen):
    """How far a decoded picture is from a screen: the mean luma difference over its worst band
    of ten rows (a slide coming from the disk changes some 45 rows a frame)."""
    import numpy
    return float(numpy.abs(picture - screen).reshape(20, 10 * 320).mean(axis=1).max())


def envelope(samples, rate, step):
    """The sound's loudness every `step` seconds: the peak of each stretch."""
    import numpy
    size = int(rate * step)
    count = len(samples) // size
    return numpy.abs(samples[:count * size]).reshape(count, size).max(axis=1)


def record(browser, downloads, seconds, hide=None):
    """Records the running show for `seconds` of the page's clock: what the page says of the
    recording, and the video file the browser saved. With hide (show time in ms, seconds), the
    tab is hidden behind another from that moment for so long; the recording then says from and
    until which show time it was ('hidden')."""
    # A click starts it; the page's own timer ends it.
    browser.wait_for("!document.getElementById('record').disabled", 10)
    browser.evaluate("document.getElementById('record').click();"
                     f"setTimeout(() => document.getElementById('record').click(), {seconds * 1000})", gesture=True)
    if hide:
        browser.wait_for(f"window.sndshowPage.showTime() > {hide[0]}", seconds)
        hidden = [browser.evaluate('window.sndshowPage.showTime()')]
        other = browser.call('Target.createTarget', url='about:blank')['targetId']
        time.sleep(hide[1])
        if browser.evaluate('document.visibilityState') != 'hidden':
            fail('the tab was not hidden behind another')
        browser.call('Target.closeTarget', targetId=other)
        browser.call('Page.bringToFront')
        hidden.append(browser.evaluate('window.sndshowPage.showTime()'))
    browser.wait_for("window.sndshowPage.recording?.state === 'saved'", seconds + 20)
    recording = browser.evaluate('window.sndshowPage.recording')
    if hide:
        recording['hidden'] = hidden
    deadline = time.time() + 20
    while time.time() < deadline:
        files = [os.path.join(downloads, f) for f in os.listdir(downloads) if f.endswith('.webm')]
        done = [f for f in files if os.path.getsize(f) == recording['bytes']]
        if done:
            os.rename(done[0], done[0] + '.seen')
            return recording, done[0] + '.seen'
        time.sleep(0.1)
    fail(f'no video saved: {os.listdir(downloads)}')


# The recording's show: slides 0 and 1 at once (the show's first sample counts as a rise), the
# next eight a clap each, and the ninth clap brings the circles, 7.4 s in: a recording from
# about 0.5 s sees all three. The clap in the circles changes no picture of its own.
RECORD_CLAPS = [1.0 + 0.8 * k for k in range(10)]
RECORD_CLOCK = 1000000


def record_claps_show(site, browser, program, scratch, downloads):
    """The claps dropped on the page as a music file, and 10 s of its show recorded, the tab hidden
    for 2 s of its circles: the page's account of the recording, the video's streams, frames'
    times, pictures and sound, and the machine's screens on the same input (as machine_screens)."""
    wav = os.path.join(scratch, 'claps.wav')
    write_wav(wav, 44100, 2, claps(44100, 14, RECORD_CLAPS, seed=3))
    screens, firsts = machine_screens(program, wav, ['--clock', str(RECORD_CLOCK)], scratch)
    browser.open(site.address + f'index.html?clock={RECORD_CLOCK}')
    browser.drop([wav])
    browser.click('#start')
    browser.wait_for("window.sndshowPage.state === 'running' && window.sndshowPage.showTime() > 500", 20)
    recording, video_file = record(browser, downloads, 10, hide=(7700, 2))
    return (recording, *decoded_video(video_file), screens, firsts)


def slides_held(screens, firsts):
    """The screens the machine held (the slides), and the first of the circles after the ninth."""
    held = [n for n in range(len(screens) - 1) if firsts[n + 1] - firsts[n] >= 5]
    if len(held) < 9:
        fail(f'the machine held {len(held)} slides on the claps, not nine and then the circles')
    return held, held[8] + 1


def screens_shown(recording, screens, firsts):
    """The screens (indexes into screens) the machine showed from a recording's start to its end."""
    import numpy
    first = int(numpy.searchsorted(firsts, math.floor(recording['from'] * 70 / 1000 + 1e-6), 'right')) - 1
    last = int(numpy.searchsorted(firsts, math.floor(recording['until'] * 70 / 1000 + 1e-6), 'right')) - 1
    return set(range(first, last + 1))


def frames_against_screens(recording, times, pictures, screens, firsts):
    """Each frame of a recording against the screen the machine showed at its moment of show
    time: the recording's start plus its time in the file (from 0, where the sound begins too).
    Between the first and the last, that moment is a VGA frame's, to the file's whole
    millisecond; the first and the last are the screen at the recording's start and end, any
    moment. For each frame: its time, moment, own screen (None for a frame at no frame's moment)
    and distance from it (worst_band), and its distances from the screens one step before and
    after."""
    import numpy
    frame_ms = 1000 / 70
    rounding_ms = 0.51  # the file's milliseconds, and the recorder's microseconds before them

    def shown_at(ms):
        return int(numpy.searchsorted(firsts, math.floor(ms / frame_ms + 1e-6), 'right')) - 1

    compared = []
    for k, (picture, t) in enumerate(zip(pictures, times)):
        moment = recording['from'] + t * 1000
        frame = round(moment / frame_ms)
        if 0 < k < len(pictures) - 1:
            if abs(moment - frame * frame_ms) > rounding_ms:
                compared.append({'time': t, 'moment': moment, 'own': None})
                continue
            own = range(shown_at(frame * frame_ms), shown_at(frame * frame_ms) + 1)
        else:
            own = range(shown_at(moment - rounding_ms), shown_at(moment + rounding_ms) + 1)
        around = range(max(0, own[0] - 1), min(len(screens), own[-1] + 2))
        distance = {n: worst_band(picture, screens[n]) for n in around}
        best = min(own, key=distance.get)
        compared.append({'time': t, 'moment': moment, 'own': best, 'distance': distance[best],
                         'off': {n: d for n, d in distance.items() if n not in own}})
    return compared


def case_record(site, browser, program, tool, scratch):
    """A music file dropped on the page, and a 10 s recording of its show: a WebM file (VP8 or VP9,
    Opus) of 10 s at 960 x 720 with square pixels, every frame of it the machine's screen at its
    moment (slides, slides coming from the disk, circles), its sound the music the card hears,
    the claps heard as the pictures change; then the microphone's sound in a recording."""
    import numpy
    downloads = os.path.join(scratch, 'downloads')
    os.mkdir(downloads)
    browser.save_downloads_in(downloads)
    recording, streams, times, pictures, sound, screens, firsts = record_claps_show(site, browser, program, scratch, downloads)

    codecs = sorted(s['codec_name'] for s in streams)
    if codecs not in (['opus', 'vp8'], ['opus', 'vp9']):
        fail(f'streams {codecs}')
    video = next(s for s in streams if s['codec_type'] == 'video')
    if (video['width'], video['height']) != (960, 720) or video.get('sample_aspect_ratio', '1:1') not in ('1:1', '0:1'):
        fail(f"picture {video['width']} x {video['height']}, pixels {video.get('sample_aspect_ratio')}")
    # The page's timer is 10 s of the page's clock, which the show's keeps to within a few ms.
    video_length, sound_length = times[-1] - times[0], len(sound) / 48000
    if not (9.5 <= video_length <= 10.5 and 9.5 <= sound_length <= 10.5):
        fail(f'{video_length:.2f} s of pictures and {sound_length:.2f} s of sound from a 10 s recording')

    # Each frame is nearer to the screen of its moment than to the one before or after, and
    # within the codec's loss of it: worst ten-row band, mean luma difference, as
    # bench/web_record_loss.py measures it in Chromium 156 (VP9 at 6 Mbit/s, 960 x 720; 31 runs,
    # 6 of them with every processor the test had busy): frames of their own screen 1.0 to 6.0
    # on slides and slides coming from the disk, 0.4 to 9.6 in the circles; the same frames
    # against the screen one step before or after 42 to 230 on slides, 21.7 to 196 in the
    # circles. The bound lies between.
    loss_bound = 15
    held, circles = slides_held(screens, firsts)
    compared = frames_against_screens(recording, times, pictures, screens, firsts)
    wrong = []
    for frame in compared:
        at = f"{frame['time']:.3f} s (show time {frame['moment'] / 1000:.4f} s)"
        if frame['own'] is None:
            wrong.append(f"{at} is no frame's moment")
        elif frame['off'] and min(frame['off'].values()) < frame['distance']:
            nearest = min(frame['off'], key=frame['off'].get)
            wrong.append(f"{at} is the screen of {firsts[nearest] / 70:.3f} s ({frame['off'][nearest]:.1f};"
                         f" {frame['distance']:.1f} from its own)")
        elif frame['distance'] > loss_bound:
            wrong.append(f"{at} is {frame['distance']:.1f} from its screen")
    if wrong:
        fail(f'{len(wrong)} of {len(pictures)} frames are not the screen of their moment: {wrong[:8]}')
    matched = [frame['own'] for frame in compared]
    # Every screen the machine showed meanwhile is in the video, but those the page says it
    # missed (a computer too busy to encode them all: about a quarter with every processor the
    # test has busy, none here otherwise).
    lacking = screens_shown(recording, screens, firsts) - set(matched)
    if len(lacking) > recording['missed']:
        fail(f"{len(lacking)} of the machine's screens are not in the video, {recording['missed']} missed as the page says:"
             f" those of {', '.join(f'{firsts[n] / 70:.3f}' for n in sorted(lacking)[:8])} s")
    # A hidden tab is never drawn, and its timers run about once a second: the page takes the
    # screens then, and as the encoder finishes each frame. When it took them only as it drew,
    # it lost all but the first half second of them (106 of 144 here); with every processor busy
    # about a quarter are missed.
    hidden = screens_shown({'from': recording['hidden'][0], 'until': recording['hidden'][1]}, screens, firsts)
    missing = hidden - set(matched)
    if len(missing) * 2 > len(hidden):
        fail(f"{len(missing)} of the {len(hidden)} screens shown while the tab was hidden are not in the video")
    changing = sum(1 for n in matched if n not in held and n < circles)
    in_circles = sum(1 for n in matched if n >= circles)
    if changing < 15 or in_circles < 100:
        fail(f'{changing} frames of slides coming from the disk and {in_circles} of the circles: the test sees too little')

    # The sound is the music from the moment the recording began, loud where it is loud (Opus
    # keeps the claps and the noise's level, not its waveform), and each picture comes with its
    # clap: one or two frames later (14 ms each, of show time: the card's conversion that hears the
    # clap, the slide's first bytes from the disk, the next frame), the loudness's step 5 ms.
    rate = 44100
    frames = claps(rate, 14, RECORD_CLAPS, seed=3)
    music = numpy.array([(left + right) // 2 for left, right in frames], float)
    begin = recording['from'] / 1000
    heard = music[numpy.minimum((begin + numpy.arange(len(sound)) / 48000) * rate, len(music) - 1).astype(int)]
    recorded, expected = envelope(sound, 48000, 0.005), envelope(heard, 48000, 0.005)
    likeness = numpy.corrcoef(recorded, expected)[0, 1]
    if likeness < 0.9:
        fail(f"the video's sound is not the music's from {begin:.3f} s: correlation {likeness:.2f}")
    loud = recorded > 8000
    onsets = [i * 0.005 for i in range(1, len(loud)) if loud[i] and not loud[max(0, i - 40):i].any()]
    # A change: the first frame past a slide, the next one coming from the disk (or the circles).
    changes = [t for t, n, before in zip(times[1:], matched[1:], matched) if before in held and n > before]
    late = [min((t - onset for onset in onsets), key=abs) for t in changes]
    if len(changes) < 8 or not all(0 <= delay <= 0.05 for delay in late):
        fail(f'the pictures change away from the claps heard: {late}')

    # The microphone's sound in a video, placed where the card hears it: its claps a second apart,
    # each picture changing with its clap as with the music's.
    browser.open(site.address + 'index.html?mic')
    browser.wait_for("window.sndshowPage.state === 'running' && window.sndshowPage.audioState === 'running'", 20)
    _, video_file = record(browser, downloads, 5)
    _, times, pictures, sound = decoded_video(video_file)
    onsets = [i * 0.005 for i, loud in enumerate(envelope(sound, 48000, 0.005) > 8000) if loud]
    onsets = [t for k, t in enumerate(onsets) if k == 0 or t - onsets[k - 1] > 0.2]
    gaps = numpy.diff(onsets)
    if not (4.5 <= len(sound) / 48000 <= 5.5 and 4.5 <= times[-1] - times[0] <= 5.5):
        fail(f'{times[-1] - times[0]:.2f} s of pictures and {len(sound) / 48000:.2f} s of sound from a 5 s recording')
    # The browser's stand-in microphone plays the claps a second apart, in blocks of 10 ms.
    if len(onsets) < 3 or numpy.abs(gaps - 1).max() > 0.03:
        fail(f"the microphone's claps in the video: {onsets}")
    # A change: a new screen after a held one (the video has a frame for each new screen only;
    # its last is the screen at the end).
    changes = [t for t, before in zip(times[1:-1], times) if t - before > 0.1]
    late = [min((t - onset for onset in onsets), key=abs) for t in changes]
    if len(changes) < 3 or not all(0 <= delay <= 0.05 for delay in late):
        fail(f"the microphone's pictures change away from its claps in the video: {late}")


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
         'slides': case_slides, 'problems': case_problems, 'bare': case_bare, 'offline': case_offline,
         'record': case_record}


def main():
    case, site_folder, program, tool = sys.argv[1], *map(os.path.abspath, sys.argv[2:5])
    if not os.path.exists(os.path.join(site_folder, 'sndshow.wasm')):
        fail(f'no site in {site_folder}: build it with ./web.sh --no-serve')
    with tempfile.TemporaryDirectory(prefix='sndshow-web-') as scratch:
        flags = []
        if case in ('microphone', 'bare', 'record'):
            wav = os.path.join(scratch, 'mic.wav')
            write_wav(wav, 44100, 2, claps(44100, 9.0, [2.0 + k for k in range(7)], seed=7))
            flags = ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
                     f'--use-file-for-fake-audio-capture={wav}']
        if case == 'problems':
            # A microphone to refuse: the browser's stand-in for one.
            flags = ['--use-fake-device-for-media-stream']
            if not outside_address():
                flags.append(f'--host-resolver-rules=MAP {OUTSIDE_NAME} 127.0.0.1')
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
