// The commands on Windows: the service control manager, the event log, and a console standing
// in for both with "run".
#include "core/cmd/kestrune-vpn/service_windows.h"

#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "core/cmd/kestrune-vpn/logger.h"
#include "core/cmd/kestrune-vpn/scm_windows.h"
#include "core/service/protocol/transport_windows.h"

namespace kestrune::vpn {
namespace {

using service::Widen;

// Control requests, handed from the system's callback to the handler's task.
class ControlQueue {
 public:
  // Runs on a thread of the system's, so it only queues the control and returns; the work is done
  // by whoever calls pop.
  void push(Control c) {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(c);
    }
    cv_.notify_one();
  }
  Control pop() {
    std::unique_lock lock(mu_);
    // Testing the queue in the predicate covers both a control pushed before the wait began and a
    // spurious wakeup.
    cv_.wait(lock, [&] { return !queue_.empty(); });
    Control c = queue_.front();
    queue_.pop_front();
    return c;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Control> queue_;
};

class EventLogSink : public LogSink {
 public:
  // The handle is borrowed: ScmCommands::Service registers it and deregisters it once the
  // dispatcher has returned.
  explicit EventLogSink(HANDLE source) : source_(source) {}
  void Write(Level level, const std::string& text) override {
    std::wstring wide = Widen(text);
    const wchar_t* strings[] = {wide.c_str()};
    // Every level other than Info is written as an error. The text travels as the event's single
    // insertion string, and wide has to outlive the call.
    ReportEventW(source_, level == Level::Info ? EVENTLOG_INFORMATION_TYPE : EVENTLOG_ERROR_TYPE, 0,
                 kEventId, nullptr, 1, 0, strings, nullptr);
  }

 private:
  HANDLE source_;
};

class ScmManager : public ServiceManager {
 public:
  ScmManager(SERVICE_STATUS_HANDLE handle, ControlQueue& queue) : handle_(handle), queue_(queue) {}

  void Report(ServiceState state) override {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    switch (state) {
      case ServiceState::StartPending:
        status.dwCurrentState = SERVICE_START_PENDING;
        break;
      case ServiceState::Running:
        status.dwCurrentState = SERVICE_RUNNING;
        // Stop and shutdown are accepted only while running. In the pending states the field stays
        // 0, so Windows does not deliver them then.
        status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
        break;
      case ServiceState::StopPending:
        status.dwCurrentState = SERVICE_STOP_PENDING;
        break;
    }
    // Tells the service manager to allow up to 30 seconds for the next report before it takes a
    // pending service for hung.
    if (state != ServiceState::Running) status.dwWaitHint = 30000;
    // Each pending report needs a higher checkpoint to count as progress, while a running service
    // reports 0. A normal run gives 1 for start-pending, 0 for running and 2 for stop-pending.
    status.dwCheckPoint = state == ServiceState::Running ? 0 : ++checkpoint_;
    SetServiceStatus(handle_, &status);
  }

  // The final report, made by serviceMain after Execute has returned. It is kept out of Report
  // because it also carries the exit code.
  void Stopped(DWORD exitCode) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = SERVICE_STOPPED;
    status.dwWin32ExitCode = exitCode;
    SetServiceStatus(handle_, &status);
  }

  Control Next() override { return queue_.pop(); }

 private:
  SERVICE_STATUS_HANDLE handle_;
  ControlQueue& queue_;
  DWORD checkpoint_ = 0;
};

// What the dispatcher's service function needs; the dispatcher takes no context of its own.
struct ServiceRun {
  std::shared_ptr<LogSink> sink;
  std::function<ProgramParts()> parts;
  ControlQueue controls;
};
// Set by ScmCommands::Service before the dispatcher starts and cleared after it returns, so it is
// valid for as long as serviceMain can run.
ServiceRun* g_service = nullptr;

DWORD WINAPI serviceControl(DWORD control, DWORD, void*, void* context) {
  // The pointer that serviceMain passed when it registered this callback, so the global is not
  // needed here.
  auto* run = static_cast<ServiceRun*>(context);
  switch (control) {
    case SERVICE_CONTROL_STOP:
      run->controls.push(Control::Stop);
      break;
    case SERVICE_CONTROL_SHUTDOWN:
      run->controls.push(Control::Shutdown);
      break;
    case SERVICE_CONTROL_INTERROGATE:
      run->controls.push(Control::Interrogate);
      break;
    default:
      run->controls.push(Control::Other);
      break;
  }
  return NO_ERROR;
}

void WINAPI serviceMain(DWORD, wchar_t**) {
  ServiceRun* run = g_service;
  const std::wstring name = Widen(kServiceName);
  SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerExW(name.c_str(), serviceControl, run);
  // Without a status handle nothing can be reported to the service manager, so the handler is not
  // started.
  if (handle == nullptr) return;
  ScmManager manager(handle, run->controls);
  Program handler(std::make_shared<SinkLogger>(run->sink), run->parts());
  // Blocks for the service's whole life; the controls that end it arrive through the queue from
  // serviceControl.
  DWORD code = DWORD(handler.Execute(manager));
  manager.Stopped(code);
}

// Console interrupts (Ctrl+C, Ctrl+Break, closing the console) become a stop request.
ControlQueue* g_console = nullptr;
// Signaled by Run once the handler has finished; consoleControl waits on it.
HANDLE g_consoleDone = nullptr;

BOOL WINAPI consoleControl(DWORD event) {
  // FALSE passes the event on to the next handler, which by default ends the process.
  if (g_console == nullptr) return FALSE;
  g_console->push(Control::Stop);
  // The system ends the process when this returns from a close event: let the stop finish.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The wait is capped at 20 seconds, so a stop that hangs cannot hold this thread for good.
    WaitForSingleObject(g_consoleDone, 20000);
  }
  return TRUE;
}

class ConsoleManager : public ServiceManager {
 public:
  explicit ConsoleManager(ControlQueue& queue) : queue_(queue) {}
  // With no service manager behind a console there is nobody to tell about state changes.
  void Report(ServiceState) override {}
  Control Next() override { return queue_.pop(); }

 private:
  ControlQueue& queue_;
};

class ScmCommands : public Commands {
 public:
  explicit ScmCommands(std::function<ProgramParts()> parts) : parts_(std::move(parts)) {}

  Result<void> Install() override {
    std::wstring path(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    // On a buffer that is too small the call returns the buffer's size instead of 0, so a result
    // that fills the buffer also counts as a failure.
    if (n == 0 || n >= path.size()) {
      return Error("executable path: " + SystemText(GetLastError()));
    }
    // The returned length leaves out the terminating null; without the cut the path would carry
    // thousands of null characters.
    path.resize(n);
    return InstallService(service::Narrow(path));
  }

  Result<void> Uninstall() override { return UninstallService(); }

  Result<void> Service() override {
    const std::wstring name = Widen(kServiceName);
    HANDLE source = RegisterEventSourceW(nullptr, name.c_str());
    if (source == nullptr) return Error("event log: " + SystemText(GetLastError()));
    // Lives on this stack frame, which is enough because the dispatcher call below does not return
    // until the service has ended.
    ServiceRun run{std::make_shared<EventLogSink>(source), parts_, {}};
    g_service = &run;
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(name.c_str()), serviceMain},
                                    {nullptr, nullptr}};
    // Hands this thread to the service manager, which runs serviceMain on another one. It fails at
    // once when the process was started from a console instead of by the service manager.
    BOOL dispatched = StartServiceCtrlDispatcherW(table);
    // Read before the cleanup below, whose own system call could replace the error number.
    DWORD err = GetLastError();
    g_service = nullptr;
    DeregisterEventSource(source);
    if (!dispatched) return Error(SystemText(err));
    return ok();
  }

  Result<void> Run() override {
    ControlQueue queue;
    g_console = &queue;
    // A manual-reset event that starts unset. The queue and the event both have to exist before
    // the control handler is installed, because an interrupt can arrive on another thread right
    // after that.
    g_consoleDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(consoleControl, TRUE);
    ConsoleManager manager(queue);
    auto sink = std::make_shared<ConsoleSink>([](const std::string& line) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      // Flushed line by line, so the log appears at once even when the output goes to a pipe or a
      // file.
      std::fflush(stdout);
    });
    Program handler(std::make_shared<SinkLogger>(sink), parts_());
    int code = handler.Execute(manager);
    // Lets a waiting close, logoff or shutdown event return, after which Windows may end the
    // process, so it comes only after Execute has finished.
    SetEvent(g_consoleDone);
    if (code != 0) return Error(SystemText(DWORD(code)));
    return ok();
  }

 private:
  std::function<ProgramParts()> parts_;
};

}  // namespace

std::unique_ptr<Commands> WindowsCommands(std::function<ProgramParts()> parts) {
  return std::make_unique<ScmCommands>(std::move(parts));
}

}  // namespace kestrune::vpn
