#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What the interop tests need around the independent servers: scratch folders, certificates,
// child processes, free ports and loopback targets.
namespace kestrune::engine::testing {

// A fresh scratch directory, removed with its contents at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Generates in dir with the openssl command a CA (ca.crt, ca.key) and a server certificate
// signed by it (server.crt, server.key; SAN localhost, 127.0.0.1, ::1).
bool make_certificates(const std::string& dir, std::string* log);

// A child process, ended (SIGTERM, then SIGKILL) and reaped at destruction.
class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();
  bool start(const std::vector<std::string>& argv, const std::string& log_path);
  bool running();
  void stop();

 private:
  pid_t pid_ = -1;
};

// True when the program is found on PATH.
bool have_program(const std::string& name);
// A TCP port on 127.0.0.1 that nothing listens on right now (also free for UDP).
std::uint16_t free_port();
// Waits until something accepts TCP connections on 127.0.0.1:port.
bool wait_listening(std::uint16_t port, int timeout_ms = 5000);
std::string read_file(const std::string& path);
bool write_file(const std::string& path, const std::string& text);
// Replaces every "@KEY@" of vars in text.
std::string fill(std::string text, const std::map<std::string, std::string>& vars);

// Loopback targets in a thread of their own: an HTTP-like download server ("GET /blob" gets
// blob bytes then the connection closes; "ECHO" echoes every byte after the request line), and
// a UDP echo.
class Targets {
 public:
  explicit Targets(std::size_t blob_size);
  ~Targets();
  std::uint16_t tcp_port() const { return tcp_port_; }
  std::uint16_t udp_port() const { return udp_port_; }
  const std::string& blob() const { return blob_; }

 private:
  struct Impl;
  Impl* impl_;
  std::string blob_;
  std::uint16_t tcp_port_ = 0, udp_port_ = 0;
};

}  // namespace kestrune::engine::testing
