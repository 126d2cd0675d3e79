#!/usr/bin/env python3
"""The update tests' web server: serves the files of one folder on 127.0.0.1 and
answers a few addresses with the faulty or slow behaviour the tests need.

  update_server.py ROOT [--tls CERT KEY]

Prints "PORT <n>" once it listens. Addresses:
  /<path>                  the file ROOT/<path>, or 404
  /slow/<path>             the file: its first 4096 bytes at once, then 512 bytes every 50 ms
  /nolength/<path>         the file without Content-Length, ended by closing the connection
  /truncated/<path>        announces the file's length but sends only its first half
  /stall                   announces 100000 bytes, sends 10, then nothing for 30 s
  /silent                  reads the request and answers nothing for 30 s
  /redirect/<n>/<path>     <n> redirects, then the file
  /to-ftp                  a redirect to an ftp address
  /status/<code>           that status with a short body
"""
import os
import ssl
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = os.path.abspath(sys.argv[1])


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def file_bytes(self, path):
        full = os.path.abspath(os.path.join(ROOT, path))
        if not full.startswith(ROOT + os.sep) or not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            return f.read()

    def start(self, code, length=None, extra=()):
        self.send_response(code)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not None:
            self.send_header("Content-Length", str(length))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()

    def not_found(self):
        body = b"<html><body>not here</body></html>"
        self.start(404, len(body))
        self.wfile.write(body)

    def do_GET(self):
        parts = self.path.lstrip("/").split("/")
        try:
            self.route(parts)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def route(self, parts):
        head, rest = parts[0], "/".join(parts[1:])
        if head == "slow":
            data = self.file_bytes(rest)
            if data is None:
                return self.not_found()
            self.start(200, len(data))
            self.wfile.write(data[:4096])
            self.wfile.flush()
            for i in range(4096, len(data), 512):
                time.sleep(0.05)
                self.wfile.write(data[i:i + 512])
                self.wfile.flush()
        elif head == "nolength":
            data = self.file_bytes(rest)
            if data is None:
                return self.not_found()
            self.start(200)
            self.wfile.write(data)
        elif head == "truncated":
            data = self.file_bytes(rest)
            if data is None:
                return self.not_found()
            self.start(200, len(data))
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
        elif head == "stall":
            self.start(200, 100000)
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            time.sleep(30)
        elif head == "silent":
            time.sleep(30)
            self.close_connection = True
        elif head == "redirect":
            count = int(parts[1])
            target = "/".join(parts[2:])
            location = f"/redirect/{count - 1}/{target}" if count > 1 else f"/{target}"
            self.start(302, 0, [("Location", location)])
        elif head == "to-ftp":
            self.start(302, 0, [("Location", "ftp://127.0.0.1/fetchling")])
        elif head == "status":
            body = b"status page"
            self.start(int(parts[1]), len(body))
            self.wfile.write(body)
        else:
            data = self.file_bytes(self.path.lstrip("/"))
            if data is None:
                return self.not_found()
            self.start(200, len(data))
            self.wfile.write(data)


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) == 5 and sys.argv[2] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
