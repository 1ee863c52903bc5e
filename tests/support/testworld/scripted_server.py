#!/usr/bin/env python3
"""A vendor download server that misbehaves on request, for the network test world.

Serves the files under its docroot over HTTPS (the world's server certificate) on 127.0.0.3:443, which the world's
hosts file calls scripted.orven.example. The first path segment chooses how the file at the rest of the path is sent:

  /full/<path>       as a correct server would: Content-Length and the whole body
  /truncated/<path>  Content-Length of the whole file, the body one byte short, then the connection is closed
  /no-length/<path>  no Content-Length: the whole body, then a clean TLS close ends it
  /stall/<path>      Content-Length of the whole file, half the body, then nothing until the client goes away
  /slow/<path>       the whole body in 64 KiB pieces 50 ms apart
  /trickle/<path>    Content-Length of the whole file, then 100 bytes a second (under 1 KiB/s) until it is sent or the
                     client goes away
  /ranged/<path>     as "full", with a strong ETag (from the content); a range request ("Range: bytes=N-") gets a
                     206 with the rest of the file and its Content-Range, whatever If-Range says
  /cut/<path>        as "ranged", but a request without a range gets 40 % of the body, then the connection closes
  /hold/<path>       as "ranged", but a request without a range gets 40 % of the body, then nothing until the
                     client goes away
  /redirect/<path>   a 302 to https://scripted.orven.example/full/<path>
  /redirect-http/<path>  a 302 to http://scripted.orven.example/full/<path>
  /status/<code>[/<anything>]  that status with a small HTML body

A missing file answers 404 with an HTML body. Every request's Range header (or "-") is logged as
"range <value> <path>". Port 8443 on the same address accepts connections and never says a word, so a TLS
handshake there never completes. Standard library only. Prints "ready" once it listens; requests are logged to
$ORVEN_TESTWORLD/logs/scripted-server.log.

Usage: scripted_server.py [--docroot DIR] [--address 127.0.0.3] [--port 443]
       (DIR defaults to $ORVEN_TESTWORLD/www/scripted.orven.example; the certificate is $ORVEN_TESTWORLD/ca/server.*)
"""

import argparse
import hashlib
import http.server
import os
import re
import socket
import ssl
import sys
import threading
import time
import urllib.parse

PIECE = 64 * 1024
RANGED_MODES = ("ranged", "cut", "hold")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ScriptedVendor/1"

    def log_message(self, format, *args):
        self.server.log.write("%s %s\n" % (self.address_string(), format % args))
        self.server.log.flush()

    def send_html(self, status):
        body = ("<!DOCTYPE html>\n<html><body><h1>%d</h1></body></html>\n" % status).encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        parts = path.lstrip("/").split("/", 1)
        mode = parts[0]
        rest = parts[1] if len(parts) > 1 else ""

        self.log_message("range %s %s", self.headers.get("Range", "-"), path)

        if mode == "status":
            code = rest.split("/", 1)[0]
            self.send_html(int(code) if code.isdigit() else 500)
            return

        if mode in ("redirect", "redirect-http"):
            scheme = "https" if mode == "redirect" else "http"
            self.send_response(302)
            self.send_header("Location", "%s://scripted.orven.example/full/%s" % (scheme, rest))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return

        docroot = os.path.realpath(self.server.docroot)
        file = os.path.realpath(os.path.join(docroot, rest))
        if not file.startswith(docroot + os.sep) or not os.path.isfile(file):
            self.send_html(404)
            return

        with open(file, "rb") as f:
            data = f.read()

        if mode in RANGED_MODES:
            self.send_ranged(mode, data)
            return

        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode == "no-length":
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()

        if mode in ("full", "no-length"):
            self.wfile.write(data)
        elif mode == "truncated":
            self.wfile.write(data[:-1])
            self.wfile.flush()
            self.close_connection = True
        elif mode == "stall":
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.wait_for_client_to_leave()
        elif mode == "slow":
            for start in range(0, len(data), PIECE):
                self.wfile.write(data[start : start + PIECE])
                self.wfile.flush()
                time.sleep(0.05)
        elif mode == "trickle":
            try:
                for start in range(0, len(data), 100):
                    self.wfile.write(data[start : start + 100])
                    self.wfile.flush()
                    time.sleep(1)
            except OSError:
                pass
            self.close_connection = True
        else:
            self.close_connection = True

    def send_ranged(self, mode, data):
        etag = '"%s"' % hashlib.sha256(data).hexdigest()[:16]
        wanted = re.fullmatch(r"bytes=(\d+)-", self.headers.get("Range", "").strip())
        if wanted:
            start = int(wanted.group(1))
            if start >= len(data):
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % len(data))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(206)
            self.send_header("ETag", etag)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
            self.send_header("Content-Length", str(len(data) - start))
            self.end_headers()
            self.wfile.write(data[start:])
            return

        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("ETag", etag)
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if mode == "ranged":
            self.wfile.write(data)
            return

        self.wfile.write(data[: len(data) * 2 // 5])
        self.wfile.flush()
        if mode == "hold":
            self.wait_for_client_to_leave()
        else:
            self.close_connection = True

    def wait_for_client_to_leave(self):
        self.close_connection = True
        self.connection.settimeout(300)
        try:
            while self.connection.recv(1024):
                pass
        except (OSError, ssl.SSLError):
            pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def shutdown_request(self, request):
        # A clean TLS close (close_notify) is how a body without a length ends; a bare close would be a truncation.
        try:
            request.unwrap()
        except (OSError, ssl.SSLError, ValueError):
            pass
        super().shutdown_request(request)


def accept_and_keep_silent(listener):
    """Takes every connection and never answers: a TLS client waits for the server's hello until its timeout."""
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)


def main():
    world = os.environ.get("ORVEN_TESTWORLD", "")
    parser = argparse.ArgumentParser()
    parser.add_argument("--docroot", default=os.path.join(world, "www", "scripted.orven.example"))
    parser.add_argument("--address", default="127.0.0.3")
    parser.add_argument("--port", type=int, default=443)
    args = parser.parse_args()

    os.makedirs(args.docroot, exist_ok=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(world, "ca", "server.crt"), os.path.join(world, "ca", "server.key"))

    server = Server((args.address, args.port), Handler)
    server.docroot = args.docroot
    server.log = open(os.path.join(world, "logs", "scripted-server.log"), "a")
    server.socket = context.wrap_socket(server.socket, server_side=True)
    silent = socket.create_server((args.address, 8443))
    threading.Thread(target=accept_and_keep_silent, args=(silent,), daemon=True).start()
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
