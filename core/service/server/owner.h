#pragma once

#include <mutex>
#include <string>

namespace kestrune::service {

// The user who last asked to start: one per Serve, shared by all its connections. Empty until
// the first accepted "start"; never cleared.
struct Owner {
  std::mutex mu;
  std::string user;
};

}  // namespace kestrune::service
