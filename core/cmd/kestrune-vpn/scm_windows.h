#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "core/common/result.h"

// The service's registration with the Windows service control manager and the event log.
namespace kestrune::vpn {

// The calls to the service control manager (and the registry) that removing and stopping the
// service make: the system's own, or a test's. Each fails as the system's does, with the error
// number left for GetLastError (deleteEventSource gives it as its result).
struct ScmCalls {
  std::function<SC_HANDLE(DWORD access)> openManager;
  std::function<SC_HANDLE(SC_HANDLE manager, const wchar_t* name, DWORD access)> openService;
  std::function<BOOL(SC_HANDLE service, SERVICE_STATUS* status)> queryStatus;
  std::function<BOOL(SC_HANDLE service, DWORD control, SERVICE_STATUS* status)> control;
  std::function<BOOL(SC_HANDLE service)> deleteService;
  std::function<BOOL(SC_HANDLE handle)> close;
  std::function<LSTATUS()> deleteEventSource;
};

// The system's service control manager.
const ScmCalls& SystemScm();

// Creates or updates the service for executablePath and starts it.
Result<void> InstallService(const std::string& executablePath);

// Stops and deletes the service and its event-log source; no service is nothing to do. Like
// install it needs full access to the service control manager, so a process that is not
// elevated fails there.
Result<void> UninstallService(const ScmCalls& scm = SystemScm());

// The system's text for a Windows error number.
std::string SystemText(unsigned long code);

}  // namespace kestrune::vpn
