#pragma once

// Control channel addresses for tests that listen on a real channel.
#include <atomic>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace kestrune::service::testing {

// A channel of this process's own, new on every call, so runs in parallel never meet: the pipe
// \\.\pipe\<prefix>-<pid>-<n> on Windows, a socket of that name in the temporary directory
// elsewhere.
inline std::string TestChannelAddress(const std::string& prefix) {
  static std::atomic<int> next{0};
#ifdef _WIN32
  const int pid = _getpid();
#else
  const int pid = static_cast<int>(::getpid());
#endif
  const std::string name = prefix + "-" + std::to_string(pid) + "-" + std::to_string(next++);
#ifdef _WIN32
  return R"(\\.\pipe\)" + name;
#else
  return (std::filesystem::temp_directory_path() / name).string();
#endif
}

}  // namespace kestrune::service::testing
