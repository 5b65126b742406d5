// The named pipe under Windows (or Wine): bytes both ways, the caller's identity, the name
// claimed by one listener only, and the security descriptor the pipe was made with.
#include "core/service/protocol/transport_windows.h"

#include <windows.h>
// windows.h first: the headers below depend on it.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include "core/service/protocol/address.h"
#include "core/service/protocol/framing.h"
#include "core/service/protocol/tests/input_calls.h"
#include "core/service/protocol/transport.h"

namespace kestrune::service {
namespace {

std::string testPipe() {
  return R"(\\.\pipe\ProtectedPrefix\Administrators\Kestrune\test-)" +
         std::to_string(GetCurrentProcessId());
}

HANDLE dial(const std::string& name) {
  std::wstring wide = Widen(name);
  for (int i = 0; i < 500; ++i) {
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    if (GetLastError() != ERROR_PIPE_BUSY) return h;
    WaitNamedPipeW(wide.c_str(), 10);
  }
  return INVALID_HANDLE_VALUE;
}

// A client dialing name from another thread while listener accepts: the client's handle
// (INVALID_HANDLE_VALUE when the dial failed) and the accepted connection.
struct Connected {
  HANDLE client = INVALID_HANDLE_VALUE;
  Result<std::unique_ptr<Conn>> conn;
};
Connected dialAndAccept(Listener& listener, const std::string& name) {
  HANDLE client = INVALID_HANDLE_VALUE;
  std::thread dialer([&] { client = dial(name); });
  auto conn = listener.Accept();
  dialer.join();
  return {client, std::move(conn)};
}

bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The access entries of a list as (type, SID text, access mask with generic rights mapped to a
// pipe's specific rights), so lists written differently but granting the same compare equal.
std::vector<std::string> entries(PACL acl) {
  GENERIC_MAPPING files = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                           FILE_ALL_ACCESS};
  std::vector<std::string> out;
  for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(acl, i, &raw)) break;
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    wchar_t* sid = nullptr;
    ConvertSidToStringSidW(&ace->SidStart, &sid);
    DWORD mask = ace->Mask;
    MapGenericMask(&mask, &files);
    out.push_back(std::to_string(ace->Header.AceType) + " " + Narrow(sid) + " " +
                  std::to_string(mask));
    LocalFree(sid);
  }
  return out;
}

std::string readAll(HANDLE h) {
  std::string out;
  char buf[4096];
  DWORD n;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  return out;
}

TEST(Pipe, CarriesLinesAndNamesTheCaller) {
  const std::string name = testPipe();
  auto listener = Listen(name);
  ASSERT_TRUE(listener) << listener.error().text();

  auto [client, conn] = dialAndAccept(**listener, name);
  ASSERT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
  ASSERT_TRUE(conn && *conn) << (conn ? "" : conn.error().text());

  Result<Peer> who = PeerOf(**conn);
  ASSERT_TRUE(who) << who.error().text();
  EXPECT_EQ(who->User.rfind("S-1-5-", 0), 0u) << who->User;
  EXPECT_TRUE(who->Admin) << "Wine runs every process elevated";
  std::cout << "peer: " << who->User << " admin " << who->Admin << "\n";

  // A line larger than the pipe's buffers, read through the line reader.
  std::string big(1 << 20, 'x');
  std::thread writer([&] {
    std::string text = "short\r\n" + big + "\n";
    DWORD n;
    WriteFile(client, text.data(), DWORD(text.size()), &n, nullptr);
  });
  LineReader reader([&](char* data, std::size_t size) { return (*conn)->Read(data, size); });
  EXPECT_EQ(reader.Next(), "short");
  auto line = reader.Next();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->size(), big.size());
  writer.join();

  // What is written before Close still reaches the client, then the pipe ends.
  ASSERT_TRUE((*conn)->Write("bye\n"));
  (*conn)->Close();
  EXPECT_EQ(readAll(client), "bye\n");
  CloseHandle(client);

  // Close ends a waiting Accept.
  std::thread closer([&] {
    Sleep(50);
    (*listener)->Close();
  });
  auto after = (*listener)->Accept();
  closer.join();
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, nullptr);
}

TEST(Pipe, CloseWakesABlockedRead) {
  const std::string name = testPipe() + "-read";
  auto listener = Listen(name);
  ASSERT_TRUE(listener);
  auto [client, conn] = dialAndAccept(**listener, name);
  ASSERT_TRUE(conn && *conn);
  std::thread closer([&] {
    Sleep(50);
    (*conn)->Close();
  });
  char buf[16];
  auto n = (*conn)->Read(buf, sizeof buf);
  closer.join();
  EXPECT_TRUE(n && *n == 0);
  CloseHandle(client);
}

// Waiting for input on the system's thread pool: each wait is called back once, for input or
// for the end, the byte that ended it is read first, and the same connection may wait again.
TEST(Pipe, AwaitsInputWithoutAThreadAgainAndAgain) {
  const std::string name = testPipe() + "-await";
  auto listener = Listen(name);
  ASSERT_TRUE(listener);
  auto [client, accepted] = dialAndAccept(**listener, name);
  ASSERT_TRUE(accepted && *accepted);
  Conn& conn = **accepted;

  testing::InputCalls calls;
  auto await = [&] { return calls.await(conn); };
  auto calledTimes = [&](int n) { return calls.calledTimes(n); };
  char buf[16];
  auto nothing = conn.ReadNow(buf, sizeof buf);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().code(), LineReader::kNothingYet);

  for (int round = 1; round <= 3; ++round) {
    ASSERT_TRUE(await());
    DWORD n;
    ASSERT_TRUE(WriteFile(client, "ab", 2, &n, nullptr));
    ASSERT_TRUE(calledTimes(round)) << round;
    std::string got;
    while (got.size() < 2) {
      auto r = conn.ReadNow(buf, sizeof buf);
      ASSERT_TRUE(r && *r > 0) << round;
      got.append(buf, *r);
    }
    EXPECT_EQ(got, "ab") << round;
    auto empty = conn.ReadNow(buf, sizeof buf);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().code(), LineReader::kNothingYet);
  }
  // A wait outlives the thread that started it: the system cancels a thread's I/O when the
  // thread ends, which must not end the wait early.
  std::thread([&] { EXPECT_TRUE(await()); }).join();
  Sleep(200);  // time for a cancelled wait to call back, which it must not
  EXPECT_EQ(calls.count(), 3) << "called back without input";
  DWORD n;
  ASSERT_TRUE(WriteFile(client, "c", 1, &n, nullptr));
  ASSERT_TRUE(calledTimes(4));
  auto c = conn.ReadNow(buf, sizeof buf);
  ASSERT_TRUE(c && *c == 1);

  // Closing the connection here ends a wait, and so does the client going away.
  ASSERT_TRUE(await());
  conn.Close();
  ASSERT_TRUE(calledTimes(5));

  auto [client2, second] = dialAndAccept(**listener, name);
  ASSERT_TRUE(second && *second);
  ASSERT_TRUE(calls.await(**second));
  CloseHandle(client2);
  ASSERT_TRUE(calledTimes(6));
  auto end = (*second)->ReadNow(buf, sizeof buf);
  EXPECT_TRUE(end && *end == 0) << (end ? "" : end.error().text());
  CloseHandle(client);
}

TEST(Pipe, OneListenerPerName) {
  const std::string name = testPipe() + "-once";
  auto first = Listen(name);
  ASSERT_TRUE(first) << first.error().text();
  auto second = Listen(name);
  if (second && underWine()) GTEST_SKIP() << "Wine does not enforce FILE_FLAG_FIRST_PIPE_INSTANCE";
  ASSERT_FALSE(second) << "a second listener on a taken name";
  std::cout << "second listener: " << second.error().text() << "\n";
}

TEST(Pipe, IsMadeWithTheRequiredSecurityDescriptor) {
  const std::string name = testPipe() + "-sd";
  auto listener = Listen(name);
  ASSERT_TRUE(listener);
  auto [client, conn] = dialAndAccept(**listener, name);
  ASSERT_TRUE(conn && *conn);

  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD rc = GetSecurityInfo(*(*conn)->Handle(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION,
                             nullptr, nullptr, &dacl, nullptr, &sd);
  ASSERT_EQ(rc, DWORD(ERROR_SUCCESS));
  wchar_t* text = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
      sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
  std::string sddl = Narrow(text);
  LocalFree(text);
  std::cout << "pipe security descriptor: " << sddl << "\n";

  PSECURITY_DESCRIPTOR want = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(kPipeSecurity, SDDL_REVISION_1,
                                                                   &want, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL wantDacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(want, &present, &wantDacl, &defaulted));
  EXPECT_EQ(entries(dacl), entries(wantDacl));
  EXPECT_EQ(entries(dacl).size(), 3u);
  SECURITY_DESCRIPTOR_CONTROL control = 0, wantControl = 0;
  DWORD revision;
  GetSecurityDescriptorControl(sd, &control, &revision);
  GetSecurityDescriptorControl(want, &wantControl, &revision);
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "the list must not inherit entries";
  LocalFree(want);
  LocalFree(sd);
  CloseHandle(client);
}

TEST(Pipe, DefaultAddress) {
  SetEnvironmentVariableA("KESTRUNE_VPN_ADDRESS", nullptr);
  _putenv("KESTRUNE_VPN_ADDRESS=");
  EXPECT_EQ(Address(), R"(\\.\pipe\ProtectedPrefix\Administrators\Kestrune\vpn)");
}

}  // namespace
}  // namespace kestrune::service
