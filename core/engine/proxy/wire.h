#pragma once

#include <algorithm>
#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/common/result.h"
#include "core/engine/common/destination.h"
#include "core/engine/common/stream.h"

// Byte-level helpers the proxy protocols share.
namespace kestrune::engine::proxy {

// Appends big-endian integers and bytes to a reused vector.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) {
    out_.push_back(std::uint8_t(v >> 8));
    out_.push_back(std::uint8_t(v));
  }
  void u32(std::uint32_t v) {
    u16(std::uint16_t(v >> 16));
    u16(std::uint16_t(v));
  }
  void u64(std::uint64_t v) {
    u32(std::uint32_t(v >> 32));
    u32(std::uint32_t(v));
  }
  void bytes(const void* p, std::size_t n) {
    auto b = static_cast<const std::uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  void text(const std::string& s) { bytes(s.data(), s.size()); }

 private:
  std::vector<std::uint8_t>& out_;
};

// A receive buffer over a Stream: asks for exactly as many bytes as a frame needs, keeping what
// arrived beyond it. The storage is allocated when bytes are awaited and may be let go while
// nothing is kept, so an idle connection holds none.
class InputBuffer {
 public:
  explicit InputBuffer(std::size_t capacity) : capacity_(capacity) {}
  // Makes at least n bytes available; false when the stream ended before any byte of them
  // arrived; an error when it ended inside them.
  asio::awaitable<Result<bool>> fill(Stream& in, std::size_t n);
  // Reads whatever the stream gives (at least one byte) unless bytes are already waiting.
  asio::awaitable<Result<bool>> fill_some(Stream& in) { co_return co_await fill(in, 1); }
  std::uint8_t* data() { return buf_.get() + begin_; }
  std::size_t size() const { return end_ - begin_; }
  void consume(std::size_t n) {
    begin_ += n;
    if (begin_ == end_) begin_ = end_ = 0;
  }
  std::size_t capacity() const { return capacity_; }
  // Frees the storage when no bytes are kept; the next fill allocates it again.
  void release() {
    if (size() == 0) buf_.reset();
  }
  bool holds_storage() const { return buf_ != nullptr; }

 private:
  std::size_t capacity_;
  std::unique_ptr<std::uint8_t[]> buf_;  // capacity_ bytes, left uninitialised
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Storage for sealed records on their way to a stream. While writes are large (data streams) it
// is kept, at its full size, for the next one; after a small write it is let go, so a connection
// that trickles or idles holds none.
class OutputBuffer {
 public:
  static constexpr std::size_t keep_from = 2048;
  explicit OutputBuffer(std::size_t full) : full_(full) {}
  // Space for n bytes, valid until done().
  std::uint8_t* get(std::size_t n) {
    if (n > size_) {
      size_ = n >= keep_from ? std::max(n, full_) : n;
      buf_.reset(new std::uint8_t[size_]);
    }
    return buf_.get();
  }
  // The n bytes taken from get() were written.
  void done(std::size_t n) {
    if (n < keep_from) {
      buf_.reset();
      size_ = 0;
    }
  }
  bool holds_storage() const { return buf_ != nullptr; }

 private:
  std::size_t full_;
  std::size_t size_ = 0;
  std::unique_ptr<std::uint8_t[]> buf_;  // left uninitialised
};

// Address forms: SOCKS style (type 1 IPv4, 3 domain, 4 IPv6; address, then port) as Trojan and
// Shadowsocks use it, and port-first with types 1 IPv4, 2 domain, 3 IPv6 as VLESS and VMess do.
Result<void> write_socks_address(std::vector<std::uint8_t>& out, const Address& a,
                                 std::uint16_t port);
Result<void> write_port_address(std::vector<std::uint8_t>& out, const Address& a,
                                std::uint16_t port);

// Parses a SOCKS-style address and port at the start of data. Gives the number of bytes read, 0
// when data is too short, or an error for an unknown type.
Result<std::size_t> parse_socks_address(const std::uint8_t* data, std::size_t size,
                                        Destination& out);

// Copies from a datagram buffer into a caller's buffer, cut to its size.
inline std::size_t copy_out(asio::mutable_buffer to, const std::uint8_t* from, std::size_t n) {
  std::size_t k = std::min(n, to.size());
  std::memcpy(to.data(), from, k);
  return k;
}

}  // namespace kestrune::engine::proxy
