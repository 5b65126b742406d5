#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/service/interfaces.h"

namespace kestrune::service {

// Sets the DNS server of one interface in the machine's resolver.
class DnsSetter {
 public:
  virtual ~DnsSetter() = default;
  // Why settings cannot be made from the calling thread (say, it is not in the namespace the
  // resolver serves), or nothing when they can.
  virtual std::optional<std::string> Unavailable() = 0;
  // Makes server the interface's DNS server for every name.
  virtual Result<void> Set(int ifindex, const std::string& server) = 0;
  // Takes the interface's settings back; an interface that no longer exists counts as done.
  virtual Result<void> Revert(int ifindex) = 0;
};

// The virtual adapter's configuration over rtnetlink. Every call works in the network namespace
// of the calling thread.
class LinuxNetwork : public Network {
 public:
  // log and dns may be null; without dns the adapter gets no DNS server.
  LinuxNetwork(Logger* log, DnsSetter* dns) : Log(log), dns_(dns) {}

  Result<std::string> DefaultInterface() override;
  Result<void> Up(const std::string& adapter) override;
  Result<void> Down(const std::string& adapter) override;
  Result<std::function<void()>> Watch(std::function<void()> callback) override;

  Logger* Log;

 private:
  Result<void> upIPv6(int index, const std::string& name);
  void info(const std::string& text);

  DnsSetter* dns_;
  std::mutex mu_;
  int index_ = 0;  // the adapter configured by the last Up; 0 when none
};

}  // namespace kestrune::service
