#pragma once

// A control-protocol client over the Unix socket, for the server's tests only. A client may
// bind its socket to an abstract name that carries a tag, so a test's peer lookup can give each
// client an identity of its own without real users.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/service/protocol/peer.h"
#include "core/service/protocol/transport.h"
#include "core/service/server/tests/line_buffer.h"

namespace kestrune::service::testing {

using json = nlohmann::json;
using namespace std::chrono_literals;

inline std::string abstractPrefix() { return "kestrune-test-" + std::to_string(::getpid()) + "-"; }

// A peer lookup that gives clients bound to a tagged name the identity listed for the tag.
inline PeerLookup identities(std::map<std::string, Peer> byTag) {
  return [byTag](Conn& conn) -> Result<Peer> {
    sockaddr_un addr{};
    socklen_t size = sizeof addr;
    if (::getpeername(*conn.Handle(), reinterpret_cast<sockaddr*>(&addr), &size) != 0 ||
        size <= offsetof(sockaddr_un, sun_path) + 1 || addr.sun_path[0] != '\0') {
      return PeerOf(conn);
    }
    std::string name(addr.sun_path + 1, size - offsetof(sockaddr_un, sun_path) - 1);
    std::string prefix = abstractPrefix();
    if (name.rfind(prefix, 0) != 0) return Error("unknown client");
    std::string tag = name.substr(prefix.size(), name.find('/', prefix.size()) - prefix.size());
    auto it = byTag.find(tag);
    if (it == byTag.end()) return Error("unknown client");
    return it->second;
  };
}

class Client {
 public:
  explicit Client(const std::string& path, const std::string& tag = "") {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!tag.empty()) {
      static std::atomic<int> counter{0};
      std::string name = abstractPrefix() + tag + "/" + std::to_string(counter++);
      sockaddr_un local{};
      local.sun_family = AF_UNIX;
      std::memcpy(local.sun_path + 1, name.data(), name.size());
      socklen_t len = offsetof(sockaddr_un, sun_path) + 1 + name.size();
      EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&local), len), 0);
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    EXPECT_TRUE(connected_) << std::strerror(errno);
  }
  ~Client() { ::close(fd_); }

  int fd() const { return fd_; }

  // Writes all of text; false once the server has gone.
  bool send(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // The next line as received (without its line feed); nothing at the end or after timeout.
  std::optional<std::string> line(std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (std::optional<std::string> out = takeLine(buffer_)) return *out;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[65536];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        ended_ = true;
        return std::nullopt;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // True when the server ends the connection with nothing more sent.
  bool endsQuietly() {
    std::optional<std::string> more = line();
    EXPECT_FALSE(more) << *more;
    return !more && ended_;
  }

  // The response with this id; events that come before it are kept for event().
  json response(std::int64_t id) {
    for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
      if (it->contains("id") && (*it)["id"] == id) {
        json out = *it;
        inbox_.erase(it);
        return out;
      }
    }
    for (;;) {
      json j = receive();
      if (j.is_null()) return j;
      if (j.contains("id") && j["id"] == id) return j;
      inbox_.push_back(j);
    }
  }

  // The next status event (its "status" member); responses before it are kept for response().
  json event() {
    for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
      if (it->contains("event")) {
        json out = (*it)["status"];
        inbox_.erase(it);
        return out;
      }
    }
    for (;;) {
      json j = receive();
      if (j.is_null()) return j;
      if (j.contains("event")) return j["status"];
      inbox_.push_back(j);
    }
  }

  // Status events until one in the given state; that one.
  json eventIn(const std::string& state) {
    for (;;) {
      json s = event();
      if (s.is_null() || s["state"] == state) return s;
    }
  }

  // One request line; gives its response.
  json call(std::int64_t id, const std::string& method, const json& params = json()) {
    json req = {{"id", id}, {"method", method}};
    if (!params.is_null()) req["params"] = params;
    EXPECT_TRUE(send(req.dump() + "\n"));
    return response(id);
  }

 private:
  json receive() {
    std::optional<std::string> l = line();
    if (!l) {
      ADD_FAILURE() << "no line from the server";
      return json();
    }
    return json::parse(*l);
  }

  int fd_ = -1;
  bool connected_ = false;
  bool ended_ = false;
  std::string buffer_;
  std::deque<json> inbox_;
};

}  // namespace kestrune::service::testing
