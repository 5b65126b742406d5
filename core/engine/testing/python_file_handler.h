#pragma once

// The start of the Python web servers the namespace tests run in their test internets: a request
// handler, FileHandler, that serves the files under the directory given as the script's first
// argument over HTTP/1.1 without logging, and answers "/generate_204" with an empty 204 as
// connectivity probes expect. A test writes this and its own server code into one script; its
// handler subclasses FileHandler for paths of its own.

namespace kestrune::engine::testing {

inline constexpr const char* kPythonFileHandler = R"PY(
import http.server, sys
class FileHandler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def __init__(self, *a, **k):
        super().__init__(*a, directory=sys.argv[1], **k)
    def log_message(self, *a):
        pass
    def do_GET(self):
        if self.path == "/generate_204":
            self.send_response(204); self.send_header("Content-Length", "0"); self.end_headers()
        else:
            super().do_GET()
)PY";

}  // namespace kestrune::engine::testing
