#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/result.h"

namespace kestrune::service {

// Splits a byte stream into lines at line feeds, dropping one carriage return before the line
// feed; a last line without a line end is still given at the end of input. The buffer starts
// small and grows only while one line does not fit, up to the limit (line end included); after a
// large line it shrinks back.
//
// A read that fails with the code kNothingYet (nothing to read at the moment) is no stop: Next()
// gives nothing with Waiting() true, and a later call goes on where this one left off.
class LineReader {
 public:
  static constexpr std::size_t kInitialBuffer = 64 * 1024;
  static constexpr std::size_t kMaxLine = 32 * 1024 * 1024;
  static constexpr const char* kNothingYet = "NOTHING_YET";

  using Read = std::function<Result<std::size_t>(char* data, std::size_t size)>;
  enum class Stop { none, input, error, tooLong };

  explicit LineReader(Read read, std::size_t initial = kInitialBuffer, std::size_t max = kMaxLine);

  // The next line without its line end; valid until the next call. Nothing once the input
  // ended, failed or held an over-long line (see Stopped()).
  std::optional<std::string_view> Next();

  Stop Stopped() const { return stop_; }
  // The last Next() gave nothing because there was nothing to read yet.
  bool Waiting() const { return waiting_; }
  const kestrune::Error& Error() const { return error_; }
  std::size_t Capacity() const { return buf_.size(); }

 private:
  Read read_;
  std::size_t initial_;
  std::size_t max_;
  std::string buf_;
  std::size_t start_ = 0;  // first byte not yet given out
  std::size_t scan_ = 0;   // bytes before this hold no line feed
  std::size_t end_ = 0;    // end of the bytes read
  bool eof_ = false;
  bool waiting_ = false;
  Stop stop_ = Stop::none;
  kestrune::Error error_;
};

}  // namespace kestrune::service
