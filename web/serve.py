#!/usr/bin/python3
"""Serves a folder with the types a browser insists on for modules, WebAssembly and the app
manifest, and prints its address once it listens: serve.py FOLDER [PORT] [ADDRESS]
(PORT 0: any free port; ADDRESS: the one to listen on, 127.0.0.1 unless given; 0.0.0.0: all).
Browsers give the microphone only to secure pages: over plain HTTP, that is localhost."""
import errno
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.js': 'text/javascript', '.mjs': 'text/javascript',
                      '.wasm': 'application/wasm', '.html': 'text/html; charset=utf-8',
                      '.webmanifest': 'application/manifest+json', '.svg': 'image/svg+xml'}

    def log_message(self, *args):
        pass


def main():
    folder = sys.argv[1]
    port = sys.argv[2] if len(sys.argv) > 2 else '8000'
    if not port.isdigit() or int(port) > 65535:
        sys.exit(f"serve.py: the port is a number from 0 to 65535 (0: any free one), not '{port}'")
    port = int(port)
    address = sys.argv[3] if len(sys.argv) > 3 else '127.0.0.1'
    handler = functools.partial(Handler, directory=folder)
    try:
        server = http.server.ThreadingHTTPServer((address, port), handler)
    except OSError as error:
        taken = ' (another server is there: give another port, such as ./web.sh --port 8001, or --port 0 for any free one)' \
            if error.errno == errno.EADDRINUSE else ''
        sys.exit(f'serve.py: cannot serve on {address}:{port}: {error.strerror}{taken}')
    with server:
        print(f'http://{address}:{server.server_address[1]}/', flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == '__main__':
    main()
