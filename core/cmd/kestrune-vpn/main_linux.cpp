// The commands on Linux: systemd stands in for the Windows service control manager and the
// journal for the event log.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cmd/kestrune-vpn/commands.h"
#include "core/cmd/kestrune-vpn/logger.h"
#include "core/cmd/kestrune-vpn/parts.h"
#include "core/cmd/kestrune-vpn/program.h"
#include "core/cmd/kestrune-vpn/systemd.h"

extern char** environ;

namespace kestrune::vpn {
namespace {

// Text made up of only line ends and blanks becomes empty, which lets Run fall back to the exit
// status.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// systemctl as a child process; its standard error becomes the error text.
class SystemSystemctl : public Systemctl {
 public:
  Result<void> Run(const std::vector<std::string>& args) override {
    std::vector<std::string> argv{"systemctl"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string command;
    for (const std::string& a : argv) command += (command.empty() ? "" : " ") + a;

    int errPipe[2];
    // Close-on-exec keeps both pipe ends out of the child. The copy that dup2 makes as descriptor
    // 2 doesn't carry the flag and stays open.
    if (::pipe2(errPipe, O_CLOEXEC) != 0) return Error(command + ": " + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<char*> raw;
    // These pointers lead into the strings of argv, which must stay unchanged until the spawn; the
    // null pointer ends the list.
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, "systemctl", &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errPipe[1]);
    // posix_spawnp returns the error number instead of setting errno, so rc is what strerror gets.
    if (rc != 0) {
      ::close(errPipe[0]);
      return Error(command + ": " + std::strerror(rc));
    }
    std::string err;
    char buffer[4096];
    // The end of the pipe comes only because the parent's write end is already closed. Reading
    // goes before waitpid, as a child with much to say would otherwise block on a full pipe and
    // never exit. An interrupted read is repeated; another error ends the loop.
    for (;;) {
      ssize_t n = ::read(errPipe[0], buffer, sizeof buffer);
      if (n > 0) {
        err.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    ::close(errPipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ok();
    err = trimmed(err);
    // With nothing on standard error, an exit code of 5 gives "systemctl ...: exit status 5".
    if (err.empty()) {
      err = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                              : "ended by signal " + std::to_string(WTERMSIG(status));
    }
    return Error(command + ": " + err);
  }
};

// Stop requests arrive as SIGTERM (systemd's stop) or SIGINT (Ctrl+C). Both are blocked in
// every thread and taken by Next.
class SignalManager : public ServiceManager {
 public:
  explicit SignalManager(bool notify) : notify_(notify) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    // Threads inherit the mask of the thread that creates them, so this has to happen before
    // others start. A thread without it could receive SIGTERM and end the process at once,
    // skipping the orderly stop.
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  }

  void Report(ServiceState state) override {
    // Without notify, reports are dropped. With it, StartPending still sends nothing, as systemd
    // regards the service as starting until READY=1.
    if (!notify_) return;
    if (state == ServiceState::Running) sd_notify(0, "READY=1");
    if (state == ServiceState::StopPending) sd_notify(0, "STOPPING=1");
  }

  // A signal that came before this call stays pending and is taken here. Both signals give Stop,
  // so the first one ends the handler's loop.
  Control Next() override {
    int signal = 0;
    while (sigwait(&signals_, &signal) != 0) {
    }
    return Control::Stop;
  }

 private:
  bool notify_;
  sigset_t signals_;
};

void writeStream(FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  // Flushed per entry: standard output to a pipe is buffered, and a reader would otherwise see
  // "started" much later.
  std::fflush(stream);
}

Result<void> runHandler(std::shared_ptr<LogSink> sink, bool notify) {
  // A log reader that goes away must not take the tunnel down with the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Built before Execute starts the serving thread, so that this thread inherits the blocked
  // signals.
  SignalManager manager(notify);
  Program handler(std::make_shared<SinkLogger>(std::move(sink)), SystemParts());
  int code = handler.Execute(manager);
  // The handler has already logged the cause; this error makes CommandLine print a line of its own
  // and exit with 1.
  if (code != 0) return Error("the service ended with exit code " + std::to_string(code));
  return ok();
}

class LinuxCommands : public Commands {
 public:
  Result<void> Install() override {
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n < 0) return Error(std::string("executable path: ") + std::strerror(errno));
    SystemSystemctl systemctl;
    // readlink writes no terminating zero, so the length n bounds the string.
    return InstallUnit(systemctl, kUnitDirectory, std::string(path, static_cast<std::size_t>(n)));
  }

  Result<void> Uninstall() override {
    SystemSystemctl systemctl;
    return UninstallUnit(systemctl, kUnitDirectory);
  }

  Result<void> Service() override {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    // systemd sets this variable for notify services, so unset or empty means that someone else
    // started the process.
    if (socket == nullptr || *socket == '\0') {
      return Error("not started by systemd: NOTIFY_SOCKET is not set");
    }
    return runHandler(
        std::make_shared<JournalSink>([](const std::string& lines) { writeStream(stderr, lines); }),
        true);
  }

  Result<void> Run() override {
    return runHandler(
        std::make_shared<ConsoleSink>([](const std::string& line) { writeStream(stdout, line); }),
        false);
  }
};

}  // namespace

std::unique_ptr<Commands> SystemCommands() { return std::make_unique<LinuxCommands>(); }

}  // namespace kestrune::vpn
