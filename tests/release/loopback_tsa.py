#!/usr/bin/env python3
"""A time-stamp authority on the loopback, for the release test: answers each
RFC 3161 request POSTed to it with `openssl ts -reply`, signed by the test's
own time-stamping certificate.
  tests/release/loopback_tsa.py OPENSSL_TS_CONFIG PORT_FILE LIFETIME_SECONDS
Listens on 127.0.0.1 at a port the system picks, written to PORT_FILE once
it listens; ends by itself after LIFETIME_SECONDS, or when stopped by its pid."""
import http.server
import subprocess
import sys
import tempfile
import threading

config, port_file, lifetime = sys.argv[1], sys.argv[2], float(sys.argv[3])


class TimeStampHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with tempfile.NamedTemporaryFile() as query_file, tempfile.NamedTemporaryFile() as reply_file:
            query_file.write(query)
            query_file.flush()
            made = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", query_file.name,
                                   "-out", reply_file.name], capture_output=True)
            reply = reply_file.read()
        if made.returncode != 0 or not reply:
            sys.stderr.write(made.stderr.decode(errors="replace"))
            self.send_error(500, "openssl ts -reply failed")
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, format, *args):
        sys.stderr.write("loopback_tsa: " + format % args + "\n")


server = http.server.HTTPServer(("127.0.0.1", 0), TimeStampHandler)
ending = threading.Timer(lifetime, server.shutdown)
ending.daemon = True
ending.start()
with open(port_file, "w") as port:
    port.write(str(server.server_address[1]))
server.serve_forever()
