// The windowless bridge program under Windows (or Wine): a child with three pipes, as the app
// starts it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "core/service/transport.h"
#include "core/service/transport_windows.h"

namespace kestrune::service {
namespace {

// Reads until ReadFile fails or returns no bytes, as it does once the last write end of the pipe
// is closed. It also closes h, so the caller must not use or close the handle afterwards.
std::string drain(HANDLE h) {
  std::string out;
  char chunk[65536];
  DWORD n = 0;
  while (ReadFile(h, chunk, sizeof chunk, &n, nullptr) && n > 0) out.append(chunk, n);
  CloseHandle(h);
  return out;
}

// The constructor starts the program and two reader threads, and wait() ends them. Call wait()
// once, before the object goes: destroying a joinable std::thread terminates the test program. The
// readers fill stdout_ and stderr_, so look at these only after wait() has joined them.
struct Child {
  Child(const std::string& address) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE inRead, outWrite, errWrite;
    CreatePipe(&inRead, &in, &inherit, 0);
    CreatePipe(&out, &outWrite, &inherit, 0);
    CreatePipe(&err, &errWrite, &inherit, 0);
    // The child must not inherit the parent's ends. With its own copy of the write end of its
    // input, it would not see that input end when wait() closes in.
    SetHandleInformation(in, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    // Set in this process, since the null environment passed to CreateProcessW gives the child a
    // copy of the parent's.
    SetEnvironmentVariableW(L"KESTRUNE_VPN_ADDRESS", widen(address).c_str());
    // CreateProcessW may write into the command line, hence a mutable string. The quotes keep a
    // path with blanks in one piece.
    std::wstring command = L"\"" + widen(std::getenv("KESTRUNE_BRIDGE")) + L"\"";
    EXPECT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &si, &process));
    // The parent's copies have to go before the readers start: with outWrite still open here,
    // drain(out) would not end and wait() would hang in join.
    CloseHandle(inRead);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    outReader = std::thread([this] { stdout_ = drain(out); });
    errReader = std::thread([this] { stderr_ = drain(err); });
  }
  DWORD wait() {
    if (in) CloseHandle(in);
    in = nullptr;
    // If the child still runs after 20 seconds, the code read below is STILL_ACTIVE (259), which
    // no test expects.
    WaitForSingleObject(process.hProcess, 20000);
    DWORD code = 999;
    GetExitCodeProcess(process.hProcess, &code);
    outReader.join();
    errReader.join();
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code;
  }
  HANDLE in = nullptr, out = nullptr, err = nullptr;
  PROCESS_INFORMATION process{};
  std::thread outReader, errReader;
  std::string stdout_, stderr_;
};

TEST(BridgeProgramWindowsTest, WithoutAServiceExits3WithOneLine) {
  Child bridge(R"(\\.\pipe\kestrune-bridge-missing)");
  EXPECT_EQ(bridge.wait(), 3u);
  EXPECT_EQ(bridge.stdout_, "");
  EXPECT_EQ(bridge.stderr_.rfind("The VPN service isn't running: ", 0), 0u) << bridge.stderr_;
  // The first line end is also the last character, so the message is exactly one line.
  EXPECT_EQ(bridge.stderr_.find('\n'), bridge.stderr_.size() - 1);
}

TEST(BridgeProgramWindowsTest, RelaysBothWaysAndEndsWithItsInput) {
  const std::string address = R"(\\.\pipe\kestrune-bridge-program-test)";
  auto listener = Listen(address);
  ASSERT_TRUE(listener) << listener.error().text();
  Child bridge(address);
  auto conn = (*listener)->Accept();
  ASSERT_TRUE(conn && *conn);
  // 2 MiB go to the bridge while 1 MiB and a line end come from it, each written by its own
  // thread, so that neither direction waits for the other.
  const std::string event(2 << 20, 'e');
  const std::string request = std::string(1 << 20, 'r') + "\n";
  std::thread service([&] { EXPECT_TRUE((*conn)->Write(event + "\n")); });
  std::thread app([&] {
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(bridge.in, request.data(), DWORD(request.size()), &written, nullptr));
  });
  std::string got;
  char chunk[65536];
  while (got.size() < request.size()) {
    auto n = (*conn)->Read(chunk, sizeof chunk);
    ASSERT_TRUE(n && *n > 0);
    got.append(chunk, *n);
  }
  service.join();
  app.join();
  EXPECT_TRUE(got == request);
  // The service ends the connection: the bridge ends with 0 after passing on all it got.
  (*conn)->Close();
  EXPECT_EQ(bridge.wait(), 0u) << bridge.stderr_;
  EXPECT_TRUE(bridge.stdout_ == event + "\n") << bridge.stdout_.size();
  EXPECT_EQ(bridge.stderr_, "");
}

}  // namespace
}  // namespace kestrune::service
