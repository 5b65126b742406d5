#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "core/common/result.h"
#include "core/service/protocol/transport.h"

namespace kestrune::service {

// A byte source (the bridge's standard input).
class Source {
 public:
  virtual ~Source() = default;
  // Up to size bytes; 0 at the end.
  virtual Result<std::size_t> Read(char* data, std::size_t size) = 0;
};

// A byte sink (the bridge's standard output).
class Sink {
 public:
  virtual ~Sink() = default;
  virtual Result<void> Write(std::string_view data) = 0;
};

// Copies input to connection and connection to output, bytes unchanged, until the first of the
// two directions ends; then closes the connection and gives that direction's result (no error
// for an end of input). The other copy is not waited for: it holds its own references and ends
// when its stream does.
Result<void> Bridge(std::shared_ptr<Conn> connection, std::shared_ptr<Source> input,
                    std::shared_ptr<Sink> output);

// This process's standard input and output.
std::shared_ptr<Source> StandardInput();
std::shared_ptr<Sink> StandardOutput();

}  // namespace kestrune::service
