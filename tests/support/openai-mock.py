#!/usr/bin/env python3
"""A stand-in for the OpenAI Responses API inside the network test world.

Listens with TLS (the test world's server certificate) on 127.0.0.2:443, where api.openai.com resolves inside
netns-run, answers every request as scripted by the test and records what it received.

The control folder (--dir) holds:
  script.json     written by the test (atomically): {"generation": "<id>", "responses": [<response>, ...]}.
                  Each request takes the next response of the current generation; the last one repeats. A new
                  generation starts again at the first. Without a script every request gets a 500.
  requests.jsonl  one JSON object per request received, appended before the answer is sent:
                  {"generation", "method", "path", "version", "headers": [[name, value], ...],
                   "bodyBase64", "bodyLength", "receivedAt", "bodyIsJson", "inputCodePoints"}
                  (receivedAt: seconds since the epoch; bodyIsJson: the body is UTF-8 JSON that Python's strict
                  json module reads; inputCodePoints: the code points of its "input" string as read, or null)
  ready           created once the server listens.

A response is an object with any of:
  "status"            HTTP status (default 200)
  "headers"           [[name, value], ...], sent after the server's own Server and Date headers
  "body"              text, sent as UTF-8
  "fillBytes"         instead of "body": that many bytes of "fillText" (default "x") repeated
  "delayMs"           wait before answering
  "hang"              never answer (the connection stays open until the client goes)
  "stallAfterHeaders" send the status line and headers (Content-Length announcing the body), then nothing more
  "close"             close the connection without answering
Content-Length is always sent for the body that follows.

Python 3 standard library only.
"""

import argparse
import base64
import http.server
import json
import os
import select
import socket
import socketserver
import ssl
import sys
import threading
import time


class Script:
    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()
        self.generation = None
        self.index = 0

    def next_response(self):
        """The generation and the response for the next request."""
        with self.lock:
            try:
                with open(os.path.join(self.folder, "script.json"), "rb") as f:
                    script = json.loads(f.read().decode("utf-8"))
            except (OSError, ValueError):
                return None, {"status": 500, "body": "no script"}

            generation = script.get("generation")
            responses = script.get("responses") or [{"status": 500, "body": "empty script"}]
            if generation != self.generation:
                self.generation = generation
                self.index = 0
            response = responses[min(self.index, len(responses) - 1)]
            self.index += 1
            return generation, response

    def record(self, entry):
        with self.lock:
            with open(os.path.join(self.folder, "requests.jsonl"), "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")


def wait_until_peer_closes(sock, limit_seconds=600):
    """Blocks until the client closes the connection (or the limit passes)."""
    end = time.monotonic() + limit_seconds
    while time.monotonic() < end:
        readable, _, _ = select.select([sock], [], [], 0.2)
        if readable:
            try:
                if not sock.recv(4096):
                    return
            except (OSError, ssl.SSLError):
                return


def read_as_json(body):
    """Whether the body is JSON as a strict reader sees it, and the "input" text it carries."""
    try:
        document = json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return {"bodyIsJson": False, "inputCodePoints": None}
    text = document.get("input") if isinstance(document, dict) else None
    return {"bodyIsJson": True, "inputCodePoints": [ord(c) for c in text] if isinstance(text, str) else None}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # so that "Expect: 100-continue" is answered
    server_version = "openai-mock"
    sys_version = ""

    def setup(self):
        # TLS handshake here, on the connection's own thread, so one slow client cannot hold up the others.
        self.request = self.server.tls.wrap_socket(self.request, server_side=True)
        super().setup()

    def log_message(self, format, *args):
        pass

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, ssl.SSLError, socket.timeout):
            self.close_connection = True

    def _serve(self):
        received_at = time.time()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        generation, response = self.server.script.next_response()

        self.server.script.record({
            "generation": generation,
            "method": self.command,
            "path": self.path,
            "version": self.request_version,
            "headers": [[name, value] for name, value in self.headers.items()],
            "bodyBase64": base64.b64encode(body).decode("ascii"),
            "bodyLength": len(body),
            "receivedAt": received_at,
            **read_as_json(body),
        })

        self.close_connection = True

        delay = response.get("delayMs", 0)
        if delay:
            time.sleep(delay / 1000.0)

        if response.get("close"):
            return
        if response.get("hang"):
            wait_until_peer_closes(self.connection)
            return

        if "fillBytes" in response:
            unit = response.get("fillText", "x").encode("utf-8")
            count = int(response["fillBytes"])
            payload = (unit * (count // len(unit) + 1))[:count]
        else:
            payload = response.get("body", "").encode("utf-8")

        self.send_response(int(response.get("status", 200)))
        for name, value in response.get("headers", []):
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()

        if response.get("stallAfterHeaders"):
            wait_until_peer_closes(self.connection)
            return

        try:
            self.wfile.write(payload)
            self.wfile.flush()
        except (ConnectionError, ssl.SSLError):
            pass

    do_POST = _serve
    do_GET = _serve
    do_PUT = _serve
    do_DELETE = _serve


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--address", default="127.0.0.2")
    parser.add_argument("--port", type=int, default=443)
    args = parser.parse_args()

    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args.cert, args.key)

    server = Server((args.address, args.port), Handler)
    server.tls = tls
    server.script = Script(args.dir)

    with open(os.path.join(args.dir, "ready"), "w") as f:
        f.write(str(os.getpid()))

    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
