#!/usr/bin/python3
"""CPU of the show in a web page: headless Chromium on index.html?demo, its processes' user and
system time (all of them: browser, renderer, GPU) per second of wall time, over the seconds of
pictures at the start and over the circles (a new frame every 1/70 s).
Usage: bench/web_cpu.py [SITE] (default build/web, from ./web.sh --no-serve). The desktop
window's figure for the same phases: bench/live_cpu.sh."""
import os
import sys
import time

source = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
sys.path.insert(0, os.path.join(source, 'tests', 'web'))
from browser import Browser, Site  # noqa: E402
import web_test  # noqa: E402

TICKS = os.sysconf('SC_CLK_TCK')


def tree_cpu_seconds(root):
    parents = {}
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            try:
                fields = open(f'/proc/{entry}/stat').read().rsplit(')', 1)[1].split()
                parents[int(entry)] = (int(fields[1]), int(fields[11]) + int(fields[12]))
            except OSError:
                pass
    family, grew = {root}, True
    while grew:
        grew = False
        for pid, (parent, _) in parents.items():
            if parent in family and pid not in family:
                family.add(pid)
                grew = True
    return sum(parents[p][1] for p in family if p in parents) / TICKS


def measure(browser, seconds):
    start_cpu, start = tree_cpu_seconds(browser.process.pid), time.time()
    time.sleep(seconds)
    return 100 * (tree_cpu_seconds(browser.process.pid) - start_cpu) / (time.time() - start)


def main():
    site_folder = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(source, 'build', 'web'))
    site = Site(site_folder, os.path.join(source, 'web', 'serve.py'))
    browser = Browser()
    try:
        browser.open(site.address + 'index.html?demo')
        browser.click('#sound')  # the sound played aloud, as a user hears it
        time.sleep(1.5)
        pictures = measure(browser, 5)
        gradient = web_test.gradient_dac()
        deadline = time.time() + 30
        while time.time() < deadline:
            screen = browser.machine_screen()
            if screen and screen[web_test.PIXELS:] == gradient and any(screen[:web_test.PIXELS]):
                break
            time.sleep(0.05)
        circles = measure(browser, 5)
        print(f'page, pictures (a clap a second): {pictures:.1f} % of one core')
        print(f'page, circles (70 frames a second): {circles:.1f} % of one core')
        print(f'load average while measured: {os.getloadavg()[0]:.2f} on {os.cpu_count()} cores')
    finally:
        browser.close()
        site.close()


if __name__ == '__main__':
    main()
