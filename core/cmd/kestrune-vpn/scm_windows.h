#pragma once

#include <string>

#include "core/common/result.h"

// The service's registration with the Windows service control manager and the event log.
namespace kestrune::vpn {

// Creates or updates the service for executablePath and starts it.
Result<void> installService(const std::string& executablePath);

// Stops and deletes the service and its event-log source; no service is nothing to do.
Result<void> uninstallService();

// The system's text for a Windows error number.
std::string systemText(unsigned long code);

}  // namespace kestrune::vpn
