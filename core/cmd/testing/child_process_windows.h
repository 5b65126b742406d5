#pragma once

// A program run as a child with three pipes under Windows, as the app starts its children: the
// same use as the Linux ChildProcess, for the tests that run on both systems.
#include <gtest/gtest.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/cmd/testing/captured_output.h"
#include "core/service/protocol/transport_windows.h"

namespace kestrune::cmd::testing {

class ChildProcess : public CapturedOutput {
 public:
  // Runs argv with this process's environment and the NAME=value entries of env on top (a
  // Windows program needs the system's variables to start at all).
  ChildProcess(std::vector<std::string> argv, std::vector<std::string> env) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE inRead = nullptr, outWrite = nullptr, errWrite = nullptr;
    EXPECT_TRUE(CreatePipe(&inRead, &stdin_, &inherit, 0));
    EXPECT_TRUE(CreatePipe(&outRead_, &outWrite, &inherit, 0));
    EXPECT_TRUE(CreatePipe(&errRead_, &errWrite, &inherit, 0));
    SetHandleInformation(stdin_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    for (const std::string& e : env) {
      const std::size_t eq = e.find('=');
      SetEnvironmentVariableW(service::Widen(e.substr(0, eq)).c_str(),
                              service::Widen(e.substr(eq + 1)).c_str());
    }
    std::wstring command;
    for (const std::string& a : argv) {
      command += (command.empty() ? L"\"" : L" \"") + service::Widen(a) + L"\"";
    }
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                              &si, &process_);
    EXPECT_TRUE(started_) << GetLastError();
    CloseHandle(inRead);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    startReaders([this](Stream s) { drain(s == Stream::out ? outRead_ : errRead_, s); });
  }
  ~ChildProcess() {
    closeInput();
    if (started_) {
      TerminateProcess(process_.hProcess, 137);
      (void)wait();
    }
    joinReaders();
  }

  bool write(const std::string& bytes) {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      DWORD n = 0;
      DWORD size = rest.size() > (1u << 20) ? (1u << 20) : DWORD(rest.size());
      if (!WriteFile(stdin_, rest.data(), size, &n, nullptr) || n == 0) return false;
      rest.remove_prefix(n);
    }
    return true;
  }
  void closeInput() {
    if (stdin_ != nullptr) CloseHandle(stdin_);
    stdin_ = nullptr;
  }
  // The exit code, once the program has ended and both outputs are read to their end. The input
  // stays as it is: a program that ends by itself is not given an end of input to end on.
  int wait() {
    DWORD code = 999;
    if (started_) {
      WaitForSingleObject(process_.hProcess, INFINITE);
      GetExitCodeProcess(process_.hProcess, &code);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
      started_ = false;
    }
    joinReaders();
    return int(code);
  }

 private:
  void drain(HANDLE h, Stream stream) {
    char chunk[65536];
    DWORD n = 0;
    while (ReadFile(h, chunk, sizeof chunk, &n, nullptr) && n > 0) append(stream, chunk, n);
    CloseHandle(h);
  }

  HANDLE stdin_ = nullptr, outRead_ = nullptr, errRead_ = nullptr;
  bool started_ = false;
  PROCESS_INFORMATION process_{};
};

}  // namespace kestrune::cmd::testing
