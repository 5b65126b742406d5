// The service handler: the controller on the platform's parts, served on the control channel
// until the service manager stops it.
#include "core/cmd/kestrune-vpn/program.h"

#include <thread>

#include "core/service/controller/controller.h"
#include "core/service/protocol/transport.h"
#include "core/service/server/server.h"

namespace kestrune::vpn {

int Program::Execute(ServiceManager& manager) {
  manager.Report(ServiceState::StartPending);

  std::shared_ptr<service::Network> network = parts_.Network(log_.get());
  service::Controller controller;
  controller.Engine = parts_.Engine();
  controller.Network = network;
  controller.Resolve = parts_.Resolve;
  controller.Log = log_;
  controller.Adapter = "Kestrune";

  const std::string address = parts_.Address();
  Result<std::unique_ptr<service::Listener>> listener = service::Listen(address);
  if (!listener) {
    log_->Error("listening on " + address + ": " + listener.error().text());
    return 1;
  }

  std::function<void()> stopWatching = [] {};
  Result<std::function<void()>> watch =
      network->Watch([&controller] { controller.NetworkChanged(); });
  if (watch) {
    stopWatching = std::move(*watch);
  } else {
    log_->Error("watching the network: " + watch.error().text());
  }

  std::thread serving([&] {
    Result<void> served = service::Serve(**listener, controller);
    if (!served) log_->Error("serving: " + served.error().text());
  });

  manager.Report(ServiceState::Running);
  log_->Info("started");

  for (;;) {
    Control control = manager.Next();
    if (control == Control::Interrogate) {
      manager.Report(ServiceState::Running);
      continue;
    }
    if (control == Control::Stop || control == Control::Shutdown) break;
  }

  manager.Report(ServiceState::StopPending);
  (*listener)->Close();
  stopWatching();
  // Serve closes every connection and waits for the requests in flight, so no start can slip in
  // after the controller has stopped.
  serving.join();
  controller.Stop();
  log_->Info("stopped");
  return 0;
}

}  // namespace kestrune::vpn
