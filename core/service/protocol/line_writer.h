#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/common/result.h"
#include "core/service/protocol/transport.h"

namespace kestrune::service {

// Writes whole lines to one connection, one at a time, so that responses and events written by
// different tasks never interleave.
struct LineWriter {
  std::mutex Mu;
  std::shared_ptr<Conn> Out;

  // Writes line with a single write; nothing (and no error) for a record that could not be
  // marshalled.
  Result<void> Write(const std::optional<std::string>& line);
};

}  // namespace kestrune::service
