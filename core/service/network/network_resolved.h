#pragma once

#include "core/service/network/network_linux.h"

namespace kestrune::service {

// The adapter's DNS server in systemd-resolved, over the system D-Bus: SetLinkDNS, the routing
// domain "~." (every name is looked up there) and RevertLink. resolved serves the machine's
// initial network namespace only, so a thread in any other namespace (a test's) never talks to
// it.
class ResolvedDnsSetter : public DnsSetter {
 public:
  std::optional<std::string> Unavailable() override;
  Result<void> Set(int ifindex, const std::string& server) override;
  Result<void> Revert(int ifindex) override;
};

// Whether the calling thread is in the network namespace of the machine's init process; when it
// is not, or that cannot be told, why.
std::optional<std::string> OutsideInitialNetns();

}  // namespace kestrune::service
