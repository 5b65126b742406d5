#pragma once

namespace kestrune::testing {

// A web server for tests of the way to the internet, run inside a namespace as
//   python3 <this script> ROOT ADDRESS
// It serves the files under ROOT on ADDRESS, port 80, answers "/generate_204" with an empty 204
// (what the connectivity probe asks for), and prints "ready" once it listens.
//
// Written as web_server.py next to a test's own server script, it is also the module that script
// takes FileHandler (the files under its first argument, "/generate_204") from:
//   from web_server import FileHandler
inline constexpr const char kWebServerScript[] = R"PY(
import http.server, sys
class FileHandler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=sys.argv[1], **k)
    def log_message(self, *a):
        pass
    def do_GET(self):
        if self.path == "/generate_204":
            self.send_response(204); self.send_header("Content-Length", "0"); self.end_headers()
        else:
            super().do_GET()
if __name__ == "__main__":
    server = http.server.ThreadingHTTPServer((sys.argv[2], 80), FileHandler)
    print("ready", flush=True)
    server.serve_forever()
)PY";

}  // namespace kestrune::testing
