#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <string>

#include "core/common/result.h"
#include "core/engine/common/destination.h"
#include "core/engine/common/stream.h"

namespace kestrune::tunnel {

struct FetchOptions {
  std::chrono::milliseconds timeout{10000};  // the whole exchange, redirects and body included
  std::size_t bodyLimit = 65536;             // read no more than this of a body
  int maxRedirects = 10;
  std::string caFile;  // an extra trusted CA for https; empty: the system store only
};

struct FetchResult {
  int status = 0;
  std::string body;  // at most bodyLimit bytes
};

// Opens a connection to a destination (through the engine, for the probe).
using Dial = std::function<asio::awaitable<Result<engine::StreamPtr>>(engine::Destination)>;

// GET over HTTP/1.1, one connection per request (no keep-alive), redirects followed. Must run
// on a strand or another executor that runs one handler at a time.
asio::awaitable<Result<FetchResult>> Fetch(Dial dial, std::string url, FetchOptions options);

}  // namespace kestrune::tunnel
