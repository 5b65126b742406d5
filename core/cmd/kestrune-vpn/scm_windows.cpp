// The service's registration with the Windows service control manager and the event log.
#include "core/cmd/kestrune-vpn/scm_windows.h"

#include <windows.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/cmd/kestrune-vpn/escape_arg.h"
#include "core/cmd/kestrune-vpn/logger.h"
#include "core/service/protocol/transport_windows.h"

namespace kestrune::vpn {
namespace {

using service::Narrow;
using service::Widen;

// Shared by registering and removing the event source, so that uninstalling deletes the same key
// that installing creates.
constexpr const wchar_t* kEventSourceKey =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\KestruneVPN";

// unique_ptr does not call its deleter for a null pointer, so a failed open closes nothing.
struct HandleCloser {
  void operator()(SC_HANDLE h) const { CloseServiceHandle(h); }
};
using ScHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, HandleCloser>;

// Call this straight after the failing call: any other system call in between may overwrite the
// thread's error number.
Error lastError(const std::string& what) { return Error(what + ": " + SystemText(GetLastError())); }

// A handle opened through a call table, closed through it.
class ScmHandle {
 public:
  ScmHandle(const ScmCalls& scm, SC_HANDLE h) : scm_(scm), h_(h) {}
  ~ScmHandle() {
    if (h_) scm_.close(h_);
  }
  // A copy would close the same handle a second time.
  ScmHandle(const ScmHandle&) = delete;
  ScmHandle& operator=(const ScmHandle&) = delete;
  SC_HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  const ScmCalls& scm_;
  SC_HANDLE h_;
};

std::wstring binaryPath(const std::string& executablePath) {
  // The path is escaped on its own and the command word is added afterwards, so the word stays a
  // separate argument. Installing and updating both build the command line here and so register
  // the same form.
  return Widen(EscapeArg(executablePath) + " service");
}

Result<void> stopService(const ScmCalls& scm, SC_HANDLE service) {
  SERVICE_STATUS status{};
  if (!scm.queryStatus(service, &status)) return lastError("querying the service");
  // A stopped service refuses a stop control with an error, so this case has to return before the
  // control is sent.
  if (status.dwCurrentState == SERVICE_STOPPED) return ok();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // A service that is already stopping gets no second control; it is only waited for.
  if (status.dwCurrentState != SERVICE_STOP_PENDING) {
    if (!scm.control(service, SERVICE_CONTROL_STOP, &status)) {
      return lastError("stopping the service");
    }
  }
  // Asks every 300 ms for at most 30 seconds, about a hundred times. The steady clock keeps the
  // limit right when the system time is changed.
  while (std::chrono::steady_clock::now() < deadline) {
    if (!scm.queryStatus(service, &status)) return lastError("querying the service");
    if (status.dwCurrentState == SERVICE_STOPPED) return ok();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return Error("the service didn't stop");
}

Result<void> registerEventSource() {
  HKEY key = nullptr;
  DWORD disposition = 0;
  LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, nullptr,
                               REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, &disposition);
  if (rc != ERROR_SUCCESS) return Error("event log source: " + SystemText(rc));
  // RegCreateKeyExW also succeeds on a key that is already there, and only the disposition tells
  // the two apart. InstallService searches the error for "already exists", so the wording here and
  // the search there must change together.
  if (disposition == REG_OPENED_EXISTING_KEY) {
    RegCloseKey(key);
    return Error("event log source: the registry key " + Narrow(kEventSourceKey) +
                 " already exists");
  }
  const std::wstring file = L"%SystemRoot%\\System32\\EventCreate.exe";
  const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  // The size is in bytes and includes the terminating null. REG_EXPAND_SZ leaves %SystemRoot% in
  // the value for its reader to expand.
  rc = RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                      reinterpret_cast<const BYTE*>(file.c_str()),
                      DWORD((file.size() + 1) * sizeof(wchar_t)));
  if (rc == ERROR_SUCCESS) {
    rc = RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                        sizeof types);
  }
  // Closed before rc is examined, so success and failure both release the key.
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return Error("event log source: " + SystemText(rc));
  return ok();
}

Result<ScHandle> createService(SC_HANDLE manager, const std::string& executablePath) {
  const std::wstring name = Widen(kServiceName);
  const std::wstring display = Widen(kDisplayName);
  const std::wstring path = binaryPath(executablePath);
  // Asks for full access because InstallService goes on to use this same handle to set the failure
  // actions and start the service.
  ScHandle service(CreateServiceW(manager, name.c_str(), display.c_str(), SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                  SERVICE_ERROR_IGNORE, path.c_str(), nullptr, nullptr, nullptr,
                                  nullptr, nullptr));
  if (!service) return lastError("creating the service");
  // A mutable copy, because SERVICE_DESCRIPTIONW takes a non-const pointer.
  std::wstring description = Widen(kDescription);
  SERVICE_DESCRIPTIONW describe{description.data()};
  if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &describe)) {
    return lastError("describing the service");
  }
  // Delayed start applies to automatic services: Windows starts them some time after the other
  // automatic ones at boot.
  SERVICE_DELAYED_AUTO_START_INFO delayed{TRUE};
  if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed)) {
    return lastError("delaying the service's start");
  }
  return service;
}

Result<void> updateService(SC_HANDLE service, const std::string& executablePath) {
  // The service has to be stopped first: a running process keeps its old binary, and the
  // StartServiceW call that ends the install fails on a running service.
  if (Result<void> stopped = stopService(SystemScm(), service); !stopped) return stopped;
  DWORD needed = 0;
  // This first call is expected to fail; it only reports the size needed. The structure is
  // followed by the strings it points to, so its own size is not enough.
  QueryServiceConfigW(service, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed > 0 ? needed : sizeof(QUERY_SERVICE_CONFIGW));
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!QueryServiceConfigW(service, config, DWORD(buffer.size()), &needed)) {
    return lastError("reading the service's configuration");
  }
  // Only the binary path changes; every other setting stays as read.
  const std::wstring path = binaryPath(executablePath);
  if (!ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                            path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
    return lastError("updating the service");
  }
  return ok();
}

}  // namespace

std::string SystemText(unsigned long code) {
  std::string text = service::WindowsError("", code).text();
  return text.size() > 2 ? text.substr(2) : text;  // without the ": " of an empty what
}

Result<void> InstallService(const std::string& executablePath) {
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return lastError("connecting to the service manager");
  const std::wstring name = Widen(kServiceName);
  ScHandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
  if (!service) {
    // Only a service that does not exist leads to creating one. Other failures, such as denied
    // access, are reported as they are.
    if (GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) return lastError("opening the service");
    Result<ScHandle> created = createService(manager.get(), executablePath);
    if (!created) return created.error();
    service = std::move(*created);
  } else if (Result<void> updated = updateService(service.get(), executablePath); !updated) {
    return updated;
  }

  // The delay is in milliseconds, so each restart comes 5 seconds after the failure.
  SC_ACTION restart{SC_ACTION_RESTART, 5000};
  SC_ACTION actions[3] = {restart, restart, restart};
  SERVICE_FAILURE_ACTIONSW failure{};
  // This one is in seconds: after 86400, one day, without a failure the count starts again from
  // zero. Failures beyond the third repeat the last action, which is also a restart.
  failure.dwResetPeriod = 86400;
  failure.cActions = 3;
  failure.lpsaActions = actions;
  if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &failure)) {
    return lastError("setting the failure actions");
  }

  // A key left by an earlier install is accepted, which lets an update pass. Any other registry
  // error ends the install before the service is started.
  if (Result<void> source = registerEventSource(); !source) {
    if (source.error().text().find("already exists") == std::string::npos) return source;
  }

  if (!StartServiceW(service.get(), 0, nullptr)) return lastError("starting the service");
  return ok();
}

const ScmCalls& SystemScm() {
  // Built on the first call and kept until the process exits, so the references that ScmHandle
  // holds stay valid.
  static const ScmCalls calls{
      [](DWORD access) { return OpenSCManagerW(nullptr, nullptr, access); },
      [](SC_HANDLE manager, const wchar_t* name, DWORD access) {
        return OpenServiceW(manager, name, access);
      },
      [](SC_HANDLE service, SERVICE_STATUS* status) { return QueryServiceStatus(service, status); },
      [](SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
        return ControlService(service, control, status);
      },
      [](SC_HANDLE service) { return DeleteService(service); },
      [](SC_HANDLE handle) { return CloseServiceHandle(handle); },
      [] { return RegDeleteKeyW(HKEY_LOCAL_MACHINE, kEventSourceKey); },
  };
  return calls;
}

Result<void> UninstallService(const ScmCalls& scm) {
  // Full access, as install asks for: with less, a process that may not remove the service
  // would fail only at opening it, and that must not read as "not installed".
  ScmHandle manager(scm, scm.openManager(SC_MANAGER_ALL_ACCESS));
  if (!manager) return lastError("connecting to the service manager");
  const std::wstring name = Widen(kServiceName);
  // Declared after the manager handle and therefore closed before it.
  ScmHandle service(scm, scm.openService(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
  if (!service) {
    // A service that is not there counts as removed, so uninstalling twice succeeds both times.
    if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return ok();
    return lastError("opening the service");
  }
  // DeleteService only marks a running service for deletion, and the entry would linger until it
  // stopped.
  if (Result<void> stopped = stopService(scm, service.get()); !stopped) return stopped;
  if (!scm.deleteService(service.get())) return lastError("deleting the service");
  (void)scm.deleteEventSource();
  // The result of removing the event source is dropped, so a key that is already gone does not
  // turn the uninstall into a failure.
  return ok();
}

}  // namespace kestrune::vpn
