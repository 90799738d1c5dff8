#!/usr/bin/env python3
"""Serves the web page's folder on this machine only (make web-serve): web_serve.py FOLDER [PORT].

Static files, each with its type; .wasm as application/wasm, which browsers need to compile it
while it downloads. The tests and the benchmark serve the page with serve() on a port of
their own.
"""

import functools
import http.server
import sys
import threading

TYPES = {".wasm": "application/wasm", ".js": "text/javascript", ".html": "text/html",
         ".dat": "application/octet-stream"}


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES)

    def log_message(self, *args):  # quiet: the page's requests are no news
        pass


def make_server(folder, port):
    return http.server.ThreadingHTTPServer(("127.0.0.1", port),
                                           functools.partial(Handler, directory=folder))


def serve(folder, port=0):
    """A server of `folder` on 127.0.0.1 in a thread of its own; its port is server.server_port."""
    server = make_server(folder, port)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    if len(sys.argv) not in (2, 3):
        print("usage: web_serve.py FOLDER [PORT]", file=sys.stderr)
        return 64
    port = int(sys.argv[2]) if len(sys.argv) == 3 else 8034
    try:
        server = make_server(sys.argv[1], port)
    except OSError as error:
        print(f"web_serve.py: cannot serve on port {port}: {error.strerror}", file=sys.stderr)
        return 1
    print(f"The show is at http://127.0.0.1:{port}/ (Ctrl-C stops the server)")
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
