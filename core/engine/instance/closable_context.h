#pragma once

#include <asio/io_context.hpp>

namespace kestrune::engine::instance {

// An io_context whose pending handlers (suspended coroutines among them) can be destroyed on
// their own, while its services live on: the objects holding its timers and sockets may then go
// before the context itself, as they must.
class ClosableContext final : public asio::io_context {
 public:
  using asio::io_context::io_context;
  void destroy_handlers() { shutdown(); }
};

}  // namespace kestrune::engine::instance
