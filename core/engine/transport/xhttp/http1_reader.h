#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/result.h"

namespace kestrune::engine::transport {

// The head of an HTTP/1.1 message: a request line or a status line, then header fields.
struct HttpHead {
  // Request: method and target; response: status and reason.
  std::string method, target;
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  // The value of the first field of that name (compared without letter case).
  const std::string* find(std::string_view name) const;
};

constexpr std::size_t kMaxHttpHead = 64 * 1024;

// Parses a head at the start of data. Gives the bytes it took (through the empty line), 0 when
// the head is not complete yet, an error when it is malformed or longer than kMaxHttpHead.
Result<std::size_t> parse_response_head(std::string_view data, HttpHead& out);
Result<std::size_t> parse_request_head(std::string_view data, HttpHead& out);

// How the body after a head is delimited.
struct BodyFraming {
  enum Kind { none, sized, chunked, until_close } kind = none;
  std::uint64_t length = 0;
};
// For a response to a request with that method; for a request when method is empty.
Result<BodyFraming> body_framing(const HttpHead& head, std::string_view request_method);

// Undoes "Transfer-Encoding: chunked" in place: the caller alternates skip_framing() (which
// takes size lines, chunk ends and trailers) with taking up to data_left() body bytes.
class ChunkedDecoder {
 public:
  // Takes framing bytes from the start of in until body bytes, the end or the end of in; gives
  // how many it took.
  Result<std::size_t> skip_framing(std::string_view in);
  std::uint64_t data_left() const { return state_ == State::data ? left_ : 0; }
  void took(std::uint64_t n) {
    left_ -= n;
    if (left_ == 0) state_ = State::data_end;
  }
  bool done() const { return state_ == State::done; }

 private:
  enum class State { size, data, data_end, trailer, done } state_ = State::size;
  std::uint64_t left_ = 0;
  std::string line_;  // a size or trailer line not yet complete
};

// The chunk-size line of n bytes ("1a2b\r\n").
std::string chunk_size_line(std::size_t n);

}  // namespace kestrune::engine::transport
