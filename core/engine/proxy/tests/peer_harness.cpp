/*
 * Runs real server programs and their surroundings for the interop tests. A test makes
 * certificates, fills a config template, picks a port, starts the program as a child process and
 * polls the port until it answers. Targets is the far end of the proxied traffic: a thread with
 * its own io_context that serves a fixed blob, a TCP echo and a UDP echo on loopback. Directories
 * and child processes are tied to objects, so leaving a test stops the server and removes its
 * files.
 */
#include "core/engine/proxy/tests/peer_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/read_until.hpp>
#include <asio/redirect_error.hpp>
#include <asio/streambuf.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace kestrune::engine::testing {

TempDir::TempDir() {
  // mkdtemp overwrites the X's in place, so it needs a writable string. On failure the path stays
  // empty, and the destructor then removes nothing.
  std::string tmpl = (std::filesystem::temp_directory_path() / "kestrune-peers-XXXXXX").string();
  char* p = mkdtemp(tmpl.data());
  path_ = p ? p : "";
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

namespace {

// The command and the log path reach the shell as they are, so the directory must not contain
// spaces or other characters special to a shell. Output is appended, so one log collects all the
// openssl steps.
bool run(const std::string& cmd, const std::string& log) {
  return std::system((cmd + " >>" + log + " 2>&1").c_str()) == 0;
}

}  // namespace

// Makes a CA of its own, then a server key with a signing request, then the server certificate
// signed by that CA. Two calls give two CAs that do not vouch for each other. The certificates
// last two days, so they have to be made afresh for a test run.
bool make_certificates(const std::string& dir, std::string* log_text) {
  std::filesystem::create_directories(dir);
  std::string log = dir + "/openssl.log";
  std::string ext = dir + "/server.ext";
  write_file(ext,
             "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\nbasicConstraints=CA:FALSE\n"
             "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
  const std::string ec_key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
  // The steps depend on each other's files, and && stops at the first one that fails, which leaves
  // its error last in the log.
  bool ok =
      run("openssl req -x509 " + ec_key + "-days 2 -subj '/CN=Kestrune test CA'" +
              " -addext basicConstraints=critical,CA:TRUE" +
              " -addext keyUsage=critical,keyCertSign,cRLSign -keyout " + dir + "/ca.key -out " +
              dir + "/ca.crt",
          log) &&
      run("openssl req " + ec_key + "-subj /CN=localhost -keyout " + dir + "/server.key -out " +
              dir + "/server.csr",
          log) &&
      run("openssl x509 -req -days 2 -in " + dir + "/server.csr -CA " + dir + "/ca.crt -CAkey " +
              dir + "/ca.key -CAcreateserial -extfile " + ext + " -out " + dir + "/server.crt",
          log);
  if (!ok && log_text) *log_text = read_file(log);
  return ok;
}

Process::~Process() { stop(); }

// True means only that the fork worked. A program that cannot be executed ends the child with 127,
// which callers notice because wait_listening never succeeds.
bool Process::start(const std::vector<std::string>& argv, const std::string& log_path) {
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    // execvp wants a null-terminated array of pointers. They point into argv, which stays alive
    // until the child's image is replaced.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Not exit(): that would run the parent's static destructors inside the child and could delete
    // temporary directories the parent still uses.
    _exit(127);
  }
  return true;
}

// Also reaps a child that has ended. Setting pid_ to -1 keeps stop() from signalling a number the
// system may have given to another process.
bool Process::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void Process::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Allows 100 waits of 20 ms, about two seconds, for an orderly end. After that comes SIGKILL and
  // a blocking wait, so no zombie is left behind.
  for (int i = 0; i < 100; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

bool have_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':'))
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

// Lets the system pick a free TCP port and then tries the same number for UDP, because a peer may
// serve both on one port. If UDP is taken, the loop asks for another. Both sockets close on
// return, which frees the port for the server.
std::uint16_t free_port() {
  asio::io_context io;
  for (;;) {
    asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::uint16_t port = a.local_endpoint().port();
    asio::error_code ec;
    asio::ip::udp::socket u(io);
    u.open(asio::ip::udp::v4());
    u.bind(asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    if (!ec) return port;
  }
}

// Tries a fresh connection every 20 ms until one is accepted or the time is up. The server sees
// that probe as a client that leaves without sending anything.
bool wait_listening(std::uint16_t port, int timeout_ms) {
  asio::io_context io;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < until) {
    asio::ip::tcp::socket s(io);
    asio::error_code ec;
    s.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    if (!ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A missing file reads as an empty string, so a caller cannot tell it from an empty one.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return bool(out);
}

std::string fill(std::string text, const std::map<std::string, std::string>& vars) {
  for (const auto& [k, v] : vars) {
    std::string key = "@" + k + "@";
    // Searches from the start after each replacement, so a value must not contain its own key or
    // the loop would not end. The @ signs keep PORT from matching inside @FALLBACK_PORT@.
    for (std::size_t pos; (pos = text.find(key)) != std::string::npos;)
      text.replace(pos, key.size(), v);
  }
  return text;
}

struct Targets::Impl {
  // Declared first, so it is destroyed after the sockets that depend on it.
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io,
                                   asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  asio::ip::udp::socket udp{io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::thread thread;
  const std::string* blob = nullptr;

  asio::awaitable<void> serve(asio::ip::tcp::socket s) {
    asio::error_code ec;
    asio::streambuf head;
    // n covers the request up to and including the blank line. The buffer may already hold bytes
    // beyond it, which the echo branch has to send back first.
    std::size_t n = co_await asio::async_read_until(s, head, "\r\n\r\n",
                                                    asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    std::string request(asio::buffers_begin(head.data()),
                        asio::buffers_begin(head.data()) + std::ptrdiff_t(n));
    head.consume(n);
    if (request.rfind("GET /blob", 0) == 0) {
      std::string h =
          "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(blob->size()) + "\r\n\r\n";
      co_await asio::async_write(s, asio::buffer(h), asio::redirect_error(asio::use_awaitable, ec));
      co_await asio::async_write(s, asio::buffer(*blob),
                                 asio::redirect_error(asio::use_awaitable, ec));
      // Ends the sending side, then reads until the client closes too. Closing with unread input
      // could reset the connection and cost the client the tail of the blob.
      s.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
      char sink[256];
      while (!ec)
        co_await s.async_read_some(asio::buffer(sink),
                                   asio::redirect_error(asio::use_awaitable, ec));
    } else if (request.rfind("ECHO", 0) == 0) {
      std::vector<char> buf(64 * 1024);
      if (head.size() > 0) {
        std::string rest(asio::buffers_begin(head.data()), asio::buffers_end(head.data()));
        co_await asio::async_write(s, asio::buffer(rest),
                                   asio::redirect_error(asio::use_awaitable, ec));
      }
      // The client's end of data arrives as an error code and ends the loop. The shutdown after it
      // passes that end back, which the half-close test waits for.
      while (!ec) {
        std::size_t k = co_await s.async_read_some(asio::buffer(buf),
                                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
        co_await asio::async_write(s, asio::buffer(buf.data(), k),
                                   asio::redirect_error(asio::use_awaitable, ec));
      }
      s.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    }
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      asio::error_code ec;
      auto s = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      // Every connection gets its own coroutine, so a slow client does not hold up the accept
      // loop.
      asio::co_spawn(io, serve(std::move(s)), asio::detached);
    }
  }

  asio::awaitable<void> udp_loop() {
    std::vector<char> buf(65536);
    for (;;) {
      asio::ip::udp::endpoint from;
      asio::error_code ec;
      std::size_t n = co_await udp.async_receive_from(
          asio::buffer(buf), from, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      co_await udp.async_send_to(asio::buffer(buf.data(), n), from,
                                 asio::redirect_error(asio::use_awaitable, ec));
    }
  }
};

Targets::Targets(std::size_t blob_size) : impl_(new Impl) {
  // A fixed seed gives the same bytes in each run, so a failure can be repeated. Random content
  // makes lost, repeated or reordered pieces visible in a comparison.
  std::mt19937_64 rng(20261218);
  blob_.resize(blob_size);
  for (auto& c : blob_) c = char(rng());
  // Has to be set before the thread starts, since serve() reads the blob from there without a
  // lock.
  impl_->blob = &blob_;
  tcp_port_ = impl_->acceptor.local_endpoint().port();
  udp_port_ = impl_->udp.local_endpoint().port();
  // Both loops are queued before the thread starts; with no work waiting, io.run() would return at
  // once.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  asio::co_spawn(impl_->io, impl_->udp_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

Targets::~Targets() {
  // Stop, join, delete, in this order: the thread uses the context and the sockets until run()
  // returns, and destroying a joinable std::thread would terminate the program.
  impl_->io.stop();
  impl_->thread.join();
  delete impl_;
}

}  // namespace kestrune::engine::testing
