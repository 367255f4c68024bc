#!/usr/bin/python3
"""Takes the README's picture of the page: index.html?demo in headless Chromium, during the
circles, its sound allowed. Usage: docs/make-web-picture.py [SITE] (default build/web)."""
import base64
import os
import sys
import time

source = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
sys.path.insert(0, os.path.join(source, 'tests', 'web'))
from browser import Browser, Site  # noqa: E402
import web_test  # noqa: E402

site = Site(os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(source, 'build', 'web')),
            os.path.join(source, 'web', 'serve.py'))
browser = Browser(['--window-size=1200,700'])
try:
    browser.open(site.address + 'index.html?demo')
    browser.click('#sound')
    gradient = web_test.gradient_dac()
    deadline = time.time() + 30
    while time.time() < deadline:
        screen = browser.machine_screen()
        if screen and screen[web_test.PIXELS:] == gradient and sum(map(bool, screen[:web_test.PIXELS])) > 20000:
            break
        time.sleep(0.05)
    time.sleep(1.5)
    shot = browser.call('Page.captureScreenshot', format='png')['data']
    open(os.path.join(source, 'docs', 'pictures', 'web-page.png'), 'wb').write(base64.b64decode(shot))
finally:
    browser.close()
    site.close()
