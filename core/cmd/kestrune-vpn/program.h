#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/service/interfaces.h"

namespace kestrune::vpn {

// What the program handler reports to the service manager.
enum class ServiceState { StartPending, Running, StopPending };

// A control request from the service manager.
enum class Control { Stop, Shutdown, Interrogate, Other };

// The service manager as the handler sees it: the Windows service control manager, systemd, or
// a console standing in for either.
class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  virtual void Report(ServiceState state) = 0;
  // Waits for the next control request.
  virtual Control Next() = 0;
};

// The platform parts the handler builds the service from.
struct ProgramParts {
  std::function<std::unique_ptr<service::Network>(service::Logger*)> Network;
  std::function<std::shared_ptr<service::Engine>()> Engine;
  service::Resolver Resolve;
  // The control channel's address, read when the handler starts.
  std::function<std::string()> Address;
};

// The service handler: builds the controller on the platform's parts, serves the control
// channel and shuts everything down in order on stop or shutdown.
class Program {
 public:
  Program(std::shared_ptr<service::Logger> log, ProgramParts parts)
      : log_(std::move(log)), parts_(std::move(parts)) {}

  // Runs until a stop or shutdown request; gives the exit code (0, or 1 when the control
  // channel can't be opened).
  int Execute(ServiceManager& manager);

 private:
  std::shared_ptr<service::Logger> log_;
  ProgramParts parts_;
};

}  // namespace kestrune::vpn
