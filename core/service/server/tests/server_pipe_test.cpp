// The server over the Windows named pipe (run under Wine here), with the real controller on
// test doubles: the identity comes from the client's token.
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: the headers below depend on it.
#include <tlhelp32.h>

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "core/service/protocol/transport_windows.h"
#include "core/service/server/connection_limit.h"
#include "core/service/server/server.h"
#include "core/service/server/tests/line_buffer.h"
#include "core/service/server/tests/test_controller.h"

namespace kestrune::service {
namespace {

using json = nlohmann::json;

class PipeClient {
 public:
  explicit PipeClient(const std::string& name) {
    std::wstring wide = Widen(name);
    for (int i = 0; i < 500 && h_ == INVALID_HANDLE_VALUE; ++i) {
      h_ = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
      if (h_ == INVALID_HANDLE_VALUE) WaitNamedPipeW(wide.c_str(), 10);
    }
  }
  ~PipeClient() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  void send(const std::string& text) {
    DWORD n;
    ASSERT_TRUE(WriteFile(h_, text.data(), DWORD(text.size()), &n, nullptr));
  }
  // The next line, or nothing when the pipe ended.
  std::optional<std::string> line() {
    for (;;) {
      if (std::optional<std::string> out = testing::takeLine(buf_)) return *out;
      char chunk[4096];
      DWORD n = 0;
      if (!ReadFile(h_, chunk, sizeof chunk, &n, nullptr) || n == 0) return std::nullopt;
      buf_.append(chunk, n);
    }
  }
  std::string response(int id) {
    const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
    for (;;) {
      std::optional<std::string> l = line();
      if (!l || l->rfind(prefix, 0) == 0) return l.value_or("");
    }
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
  std::string buf_;
};

// The server on a pipe of its own, with the real controller on test doubles; it stops at the
// end of the test and must have served without a fault.
class ServerOverPipe : public ::testing::Test {
 protected:
  void serve(const std::string& tag) {
    name = R"(\\.\pipe\ProtectedPrefix\Administrators\Kestrune\)" + tag + "-" +
           std::to_string(GetCurrentProcessId());
    auto made = Listen(name);
    ASSERT_TRUE(made) << made.error().text();
    listener = std::move(made).value();
    server = std::thread([this] { served = Serve(*listener, t.controller); });
  }
  void TearDown() override {
    if (!server.joinable()) return;
    listener->Close();
    server.join();
    EXPECT_TRUE(served) << served.error().text();
  }

  testing::TestController t;
  std::string name;
  std::unique_ptr<Listener> listener;
  Result<void> served;
  std::thread server;
};

TEST_F(ServerOverPipe, ServesRequestsWithTheCallersIdentity) {
  serve("serve");

  {
    PipeClient c(name);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.line(), R"({"event":"status","status":{"state":"disconnected"}})");
    c.send(R"({"id":7,"method":"status"})"
           "\n");
    EXPECT_EQ(c.line(), R"({"id":7,"result":{"state":"disconnected"}})");

    json start = {
        {"id", 8},
        {"method", "start"},
        {"params", {{"config", testing::kConfig}, {"session", "wine"}, {"geoip", "AAEC"}}}};
    c.send(start.dump() + "\n");
    EXPECT_EQ(c.response(8), R"({"id":8,"result":null})");
    // Wine's processes are elevated, so the session is shown.
    c.send(R"({"id":9,"method":"status"})"
           "\n");
    json status = json::parse(c.response(9))["result"];
    EXPECT_EQ(status["state"], "connected");
    EXPECT_EQ(status["session"], "wine");
    c.send(R"({"id":10,"method":"traffic"})"
           "\n");
    EXPECT_EQ(c.response(10), R"({"id":10,"result":{"down":22,"up":11}})");

    c.send("[]\n");
    EXPECT_EQ(c.response(0),
              R"({"id":0,"result":null,"error":{"code":"BAD_REQUEST","message":"not a request"}})");
    EXPECT_FALSE(c.line()) << "the connection ends after a line that is not a request";
  }
}

int threadCount() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 t{};
  t.dwSize = sizeof t;
  int n = 0;
  for (BOOL more = Thread32First(snap, &t); more; more = Thread32Next(snap, &t)) {
    if (t.th32OwnerProcessID == GetCurrentProcessId()) ++n;
  }
  CloseHandle(snap);
  return n;
}

// Every client here runs as the same user: past the limit, a new connection ends at once.
TEST_F(ServerOverPipe, EndsConnectionsOfAUserOverTheLimit) {
  serve("limit");

  const std::string status = R"({"event":"status","status":{"state":"disconnected"}})";
  const int before = threadCount();
  {
    std::vector<std::unique_ptr<PipeClient>> open;
    for (std::size_t i = 0; i < kConnectionsPerUser; ++i) {
      open.push_back(std::make_unique<PipeClient>(name));
      ASSERT_TRUE(open.back()->ok());
      ASSERT_EQ(open.back()->line(), status) << i;
    }
    // Idle connections hold no thread: once the server's threads kept for a while after use
    // have ended, the process has about as many as before (the system's pool waits for them).
    int threads = threadCount();
    for (int i = 0; i < 300 && threads > before + 3; ++i) {
      Sleep(100);
      threads = threadCount();
    }
    std::cout << "threads: " << before << " before, " << threads << " with " << kConnectionsPerUser
              << " idle connections\n";
    EXPECT_LE(threads, before + 3);
    PipeClient over(name);
    ASSERT_TRUE(over.ok());
    EXPECT_FALSE(over.line()) << "ended with nothing sent";

    // One ends: a new one may come in, once the server has seen the end.
    open.front().reset();
    bool admitted = false;
    for (int i = 0; i < 200 && !admitted; ++i) {
      PipeClient next(name);
      ASSERT_TRUE(next.ok());
      admitted = next.line() == status;
    }
    EXPECT_TRUE(admitted);
  }
}

}  // namespace
}  // namespace kestrune::service
