// Splitting a byte stream into lines.
#include "core/service/protocol/framing.h"

#include <algorithm>
#include <cstring>

namespace kestrune::service {
namespace {

std::string_view dropCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

// The string's size serves as the capacity and end_ marks the bytes in use. initial must be above
// zero, since growth doubles it.
LineReader::LineReader(Read read, std::size_t initial, std::size_t max)
    : read_(std::move(read)), initial_(initial), max_(max), buf_(initial, '\0') {}

std::optional<std::string_view> LineReader::Next() {
  waiting_ = false;
  if (stop_ != Stop::none) return std::nullopt;
  // A large line is given out by now: go back to the small buffer.
  if (buf_.size() > initial_ && end_ - start_ <= initial_) {
    // Replacing the buffer invalidates the last line given out, which is allowed because a view
    // lasts only until the next call.
    std::string small(initial_, '\0');
    std::memcpy(small.data(), buf_.data() + start_, end_ - start_);
    end_ -= start_;
    scan_ -= start_;
    start_ = 0;
    buf_.swap(small);
  }
  for (;;) {
    if (scan_ < end_) {
      const void* lf = std::memchr(buf_.data() + scan_, '\n', end_ - scan_);
      if (lf != nullptr) {
        std::size_t at = static_cast<const char*>(lf) - buf_.data();
        std::string_view line(buf_.data() + start_, at - start_);
        start_ = scan_ = at + 1;
        return dropCR(line);
      }
      // Remembers the searched part, so a long line arriving in pieces is not scanned again from
      // its start.
      scan_ = end_;
    }
    if (eof_) {
      stop_ = Stop::input;
      if (start_ == end_) return std::nullopt;
      std::string_view line(buf_.data() + start_, end_ - start_);
      start_ = end_;
      return dropCR(line);
    }
    if (end_ == buf_.size()) {
      // Moves the unfinished line to the front first; the buffer grows only if that line alone
      // fills it.
      if (start_ > 0) {
        std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
        end_ -= start_;
        scan_ -= start_;
        start_ = 0;
      }
      if (end_ == buf_.size()) {
        // With max_ 256, 255 characters and a line feed fit, but 256 characters without one stop
        // here, even if the input ends right after.
        if (buf_.size() >= max_) {
          stop_ = Stop::tooLong;
          return std::nullopt;
        }
        buf_.resize(std::min(buf_.size() * 2, max_));
      }
    }
    Result<std::size_t> n = read_(buf_.data() + end_, buf_.size() - end_);
    if (!n && n.error().code() == kNothingYet) {
      waiting_ = true;
      return std::nullopt;
    }
    if (!n) {
      stop_ = Stop::error;
      error_ = n.error();
      return std::nullopt;
    }
    if (*n == 0) {
      // Goes round once more so that the branch above can give out an unfinished last line.
      eof_ = true;
    } else {
      end_ += *n;
    }
  }
}

}  // namespace kestrune::service
