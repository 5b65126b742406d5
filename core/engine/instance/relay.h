#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "core/engine/common/stream.h"
#include "core/engine/instance/event.h"

namespace kestrune::engine::instance {

// A read from the client that started before the relay did (while sniffing waited for the
// first bytes); the relay's uplink takes it over.
struct PendingRead {
  explicit PendingRead(asio::any_io_executor executor) : ready(std::move(executor)) {}
  Event ready;
  std::vector<std::uint8_t> data;
  Result<std::size_t> result = std::size_t{0};
};

// Copies client → server and server → client until both directions have ended. An end of one
// direction is passed on as a half-close; an error on either side, or no byte either way for
// `idle`, closes both. Runs on the current executor, which must be the one both streams use.
asio::awaitable<void> relay(Stream& client, Stream& server, std::chrono::milliseconds idle,
                            std::shared_ptr<PendingRead> first = nullptr);

}  // namespace kestrune::engine::instance
