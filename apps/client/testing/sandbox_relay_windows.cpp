// The sandbox provider is a Linux program. Under Wine a Windows process can start it, but the
// Linux process does not get the Windows pipes as its standard streams. This relay stands in for
// the sandbox in the Windows test build: it starts the Linux sandbox through bash with its
// standard input and output on a loopback TCP connection back to the relay, and copies between
// that connection and its own standard streams, so a test drives it exactly as on Linux.
// Arguments that are Windows paths are handed on as the Linux paths Wine maps them to.
//   kestrune_sandbox_relay SANDBOX-ARGUMENTS...
#include <windows.h>
#include <winsock2.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using UnixFileName = char*(CDECL*)(const wchar_t*);

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "sandbox relay: %s\n", why.c_str());
  std::exit(2);
}

std::wstring widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

bool isWindowsPath(const std::string& s) {
  return s.size() > 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' &&
         (s[2] == '\\' || s[2] == '/');
}

// Quoted for a Windows command line (the rules CommandLineToArgvW and Wine's loader undo).
std::string quoted(const std::string& arg) {
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') slashes = slashes * 2 + 1;
    out.append(slashes, '\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, '\\');
  return out + "\"";
}

void copyInput(SOCKET sock) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(in, buf, sizeof buf, &n, nullptr) && n > 0) {
    if (send(sock, buf, static_cast<int>(n), 0) != static_cast<int>(n)) break;
  }
  // The end of our input is the end of the sandbox's input (it stops with --exit-with-stdin).
  shutdown(sock, SD_SEND);
}

}  // namespace

int main(int argc, char** argv) {
  auto toUnix = reinterpret_cast<UnixFileName>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  if (!toUnix) fail("the sandbox is a Linux program: run this test under Wine");

  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) fail("WSAStartup failed");
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  if (listener == INVALID_SOCKET || bind(listener, (sockaddr*)&addr, sizeof addr) != 0 ||
      listen(listener, 1) != 0 || getsockname(listener, (sockaddr*)&addr, &len) != 0) {
    fail("cannot listen on loopback");
  }
  int port = ntohs(addr.sin_port);

  std::string command = quoted(KESTRUNE_RELAY_BASH) + " -c " +
                        quoted("exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) +
                               " || exit 3; exec \"$0\" \"$@\" <&3 >&3 3>&-") +
                        " " + quoted(KESTRUNE_LINUX_SANDBOX);
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (isWindowsPath(arg)) {
      char* unixPath = toUnix(widen(arg).c_str());
      if (!unixPath) fail("no Linux path for " + arg);
      arg = unixPath;
      HeapFree(GetProcessHeap(), 0, unixPath);
    }
    command += " " + quoted(arg);
  }

  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring line = widen(command);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    fail("cannot start " + command);
  }
  CloseHandle(pi.hThread);

  // Bounded wait for the sandbox's connection: a sandbox that cannot start never connects.
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(listener, &ready);
  timeval limit{15, 0};
  if (select(0, &ready, nullptr, nullptr, &limit) != 1) fail("the sandbox did not connect");
  SOCKET sock = accept(listener, nullptr, nullptr);
  closesocket(listener);
  if (sock == INVALID_SOCKET) fail("accept failed");

  std::thread(copyInput, sock).detach();
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  char buf[4096];
  int n;
  while ((n = recv(sock, buf, sizeof buf, 0)) > 0) {
    DWORD written = 0;
    if (!WriteFile(out, buf, static_cast<DWORD>(n), &written, nullptr)) break;
  }
  WaitForSingleObject(pi.hProcess, 5000);
  CloseHandle(pi.hProcess);
  return 0;
}
