/*
 * Runs a program with pipes on its standard streams so a test can feed its input, read its output
 * and get its exit code. Outside Windows the constructor forks, the child execs, and two reader
 * threads pass what they read to CapturedOutput. wait reaps the child and then joins the readers;
 * the destructor first kills a child that was not waited for.
 */
#pragma once

// A program run as a child with three pipes, for the programs' tests.
#ifdef _WIN32
#include "core/cmd/testing/child_process_windows.h"
#else
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/cmd/testing/captured_output.h"

namespace kestrune::cmd::testing {

class ChildProcess : public CapturedOutput {
 public:
  // Runs argv with exactly the environment env; as the user uid (and group gid) when given.
  ChildProcess(std::vector<std::string> argv, std::vector<std::string> env, int uid = -1,
               int gid = -1) {
    int in[2], out[2], err[2];
    // O_CLOEXEC closes these ends at execve; the copies dup2 makes as 0, 1 and 2 don't carry the
    // flag and stay open.
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      // Groups go first, since after setuid the process may no longer be allowed to change them.
      if (gid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(gid)) != 0)) ::_exit(126);
      if (uid >= 0 && ::setuid(uid_t(uid)) != 0) ::_exit(126);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    // The parent must close the child's ends: while it held out[1] or err[1], the readers would
    // never see end of file.
    EXPECT_GT(pid_, 0);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    stdin_ = in[1];
    startReaders([this, o = out[0], e = err[0]](Stream s) { drain(s == Stream::out ? o : e, s); });
  }
  ~ChildProcess() {
    closeInput();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      (void)wait();
    }
    joinReaders();
  }

  bool write(const std::string& bytes) {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      ssize_t n = ::write(stdin_, rest.data(), rest.size());
      if (n <= 0) return false;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void closeInput() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  void signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  // The exit code, once the program has ended and both outputs are read to their end.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Clears the id so that signal and the destructor don't act on a reaped process.
    pid_ = -1;
    joinReaders();
    // Death by a signal gives 128 plus its number: SIGKILL, 9, becomes 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  void drain(int fd, Stream stream) {
    char chunk[65536];
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      append(stream, chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
};

}  // namespace kestrune::cmd::testing

#endif
