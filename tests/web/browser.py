"""A real headless Chromium for the page's tests: started with its profile in a temporary folder,
driven over the DevTools protocol, with every console error and uncaught exception recorded."""
import base64
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import urllib.request

import websocket  # Debian's python3-websocket


class Site:
    """build/web served at a free port, on 127.0.0.1 unless another address is given."""

    def __init__(self, folder, serve_script, address='127.0.0.1'):
        self.folder, self.script = folder, serve_script
        self.process = subprocess.Popen([serve_script, folder, '0', address], stdout=subprocess.PIPE, text=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address.startswith('http://'):
            raise RuntimeError('the web server did not start')

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)


class Browser:
    """Chromium as a user runs it: its default autoplay policy (no sound before a gesture), its
    own permissions; --no-sandbox only because the tests may run as root."""

    def __init__(self, extra_flags=()):
        self.profile = tempfile.mkdtemp(prefix='sndshow-chromium-')
        sandbox = ['--no-sandbox'] if os.geteuid() == 0 else []
        flags = ['--headless=new', *sandbox, f'--user-data-dir={self.profile}', '--remote-debugging-port=0',
                 '--no-first-run', '--no-default-browser-check', '--disable-gpu', '--mute-audio',
                 '--window-size=1280,800', *extra_flags, 'about:blank']
        self.process = subprocess.Popen(['chromium', *flags], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        env={**os.environ, 'HOME': self.profile})
        port_file = os.path.join(self.profile, 'DevToolsActivePort')
        for _ in range(300):
            if os.path.exists(port_file) and open(port_file).read().count('\n') >= 1:
                break
            time.sleep(0.05)
        else:
            raise RuntimeError('Chromium did not open its DevTools port')
        port = open(port_file).read().split('\n')[0]
        pages = json.load(urllib.request.urlopen(f'http://127.0.0.1:{port}/json/list'))
        target = next(p for p in pages if p['type'] == 'page')
        self.socket = websocket.create_connection(target['webSocketDebuggerUrl'], timeout=60, suppress_origin=True)
        self.next_id = 0
        self.errors = []
        self.messages = []
        self.lock = threading.Lock()
        self.replies = {}
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        for domain in ('Runtime', 'Log', 'Page'):
            self.call(f'{domain}.enable')

    def _read(self):
        while True:
            try:
                message = json.loads(self.socket.recv())
            except Exception:
                return
            method = message.get('method')
            if 'id' in message:
                with self.lock:
                    self.replies[message['id']] = message
            elif method == 'Runtime.consoleAPICalled':
                text = ' '.join(str(a.get('value', a.get('description', ''))) for a in message['params']['args'])
                self.messages.append((message['params']['type'], text))
                if message['params']['type'] in ('error', 'assert'):
                    self.errors.append(text)
            elif method == 'Runtime.exceptionThrown':
                details = message['params']['exceptionDetails']
                self.errors.append(details.get('exception', {}).get('description', details.get('text')))
            elif method == 'Log.entryAdded' and message['params']['entry']['level'] == 'error':
                self.errors.append(message['params']['entry']['text'])

    def call(self, method, **params):
        with self.lock:
            self.next_id += 1
            ident = self.next_id
        self.socket.send(json.dumps({'id': ident, 'method': method, 'params': params}))
        deadline = time.time() + 60
        while time.time() < deadline:
            with self.lock:
                if ident in self.replies:
                    reply = self.replies.pop(ident)
                    break
            time.sleep(0.002)
        else:
            raise TimeoutError(method)
        if 'error' in reply:
            raise RuntimeError(f"{method}: {reply['error']}")
        return reply['result']

    def evaluate(self, expression, gesture=False):
        """The expression's value; with gesture, run as a user's click would run it."""
        result = self.call('Runtime.evaluate', expression=expression, returnByValue=True, awaitPromise=True,
                           userGesture=gesture)
        if 'exceptionDetails' in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result['result'].get('value')

    def open(self, address, page_script=True):
        self.call('Page.navigate', url=address)
        self.wait_for("document.readyState === 'complete'" + (" && window.sndshowPage !== undefined" if page_script else ''), 30)

    def screenshot(self):
        """The view as PNG bytes."""
        return base64.b64decode(self.call('Page.captureScreenshot', format='png')['data'])

    def wait_for(self, expression, seconds):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if self.evaluate(expression):
                return
            time.sleep(0.05)
        raise TimeoutError(f'waited {seconds} s for {expression}')

    def machine_screen(self):
        """The machine's screen: 64,000 pixels and 768 DAC components, or None."""
        data = self.evaluate('window.sndshowPage.machineScreen()')
        return base64.b64decode(data) if data else None

    def canvas_pixels(self):
        return base64.b64decode(self.evaluate('window.sndshowPage.canvasPixels()'))

    def set_files(self, selector, paths):
        document = self.call('DOM.getDocument')
        node = self.call('DOM.querySelector', nodeId=document['root']['nodeId'], selector=selector)
        self.call('DOM.setFileInputFiles', nodeId=node['nodeId'], files=list(paths))

    def click(self, selector):
        """A real click (pointer down and up over the element), a user's gesture as a mouse gives it."""
        box = self.evaluate(f"(() => {{ const r = document.querySelector('{selector}').getBoundingClientRect();"
                            " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
        for kind in ('mousePressed', 'mouseReleased'):
            self.call('Input.dispatchMouseEvent', type=kind, x=box[0], y=box[1], button='left', clickCount=1)

    def drop(self, paths, x=600, y=400):
        """Files dragged from the desktop and dropped on the page at (x, y)."""
        data = {'items': [], 'files': list(paths), 'dragOperationsMask': 1}
        for kind in ('dragEnter', 'dragOver', 'drop'):
            self.call('Input.dispatchDragEvent', type=kind, x=x, y=y, data=data)

    def save_downloads_in(self, folder):
        self.call('Browser.setDownloadBehavior', behavior='allow', downloadPath=folder)

    def key(self, code, key, key_code, down):
        self.call('Input.dispatchKeyEvent', type='keyDown' if down else 'keyUp', code=code, key=key,
                  windowsVirtualKeyCode=key_code)

    def close(self):
        try:
            self.call('Browser.close')
        except Exception:
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)
