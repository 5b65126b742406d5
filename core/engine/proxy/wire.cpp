/*
 * Keeps stream input together until a whole frame is present, and turns destination addresses into
 * wire bytes and back. A reader calls fill, uses data() and then consume(), and surplus bytes
 * serve the next fill. Both public writers append through write_address, differing in type numbers
 * and in the place of the port, while parse_socks_address reads the layout write_socks_address
 * makes.
 */
#include "core/engine/proxy/wire.h"

namespace kestrune::engine::proxy {

// Moves kept bytes and may allocate, so a pointer taken from data() earlier must be fetched again
// afterwards.
asio::awaitable<Result<bool>> InputBuffer::fill(Stream& in, std::size_t n) {
  if (n > capacity_) co_return Error("frame larger than the buffer");
  if (size() >= n) co_return true;
  if (!buf_) buf_.reset(new std::uint8_t[capacity_]);
  // The bytes kept are less than one frame: moving them to the front lets each read fill
  // the whole buffer, instead of the little space left at its end.
  if (begin_ > 0) {
    std::memmove(buf_.get(), buf_.get() + begin_, size());
    end_ -= begin_;
    begin_ = 0;
  }
  // Kept bytes already belong to a frame: with 3 kept and n = 5, an ended stream is an error,
  // while with none kept it is a plain false.
  bool any = size() > 0;
  while (size() < n) {
    auto r = co_await in.read(asio::buffer(buf_.get() + end_, capacity_ - end_));
    if (!r) co_return r.error();
    if (*r == 0) {
      if (!any) co_return false;
      co_return Error("connection ended inside a frame");
    }
    end_ += *r;
    any = true;
  }
  co_return true;
}

namespace {

Result<void> write_address(std::vector<std::uint8_t>& out, const Address& a, std::uint8_t v4,
                           std::uint8_t domain, std::uint8_t v6) {
  ByteWriter w(out);
  if (a.is_domain()) {
    // The length is sent as one byte, so 256 would become 0. The check comes before the first
    // append.
    if (a.domain.size() > 255) return Error("domain name too long: " + a.domain);
    w.u8(domain);
    w.u8(std::uint8_t(a.domain.size()));
    w.text(a.domain);
  } else if (a.ip.is_v4()) {
    w.u8(v4);
    auto b = a.ip.to_v4().to_bytes();
    w.bytes(b.data(), b.size());
  } else {
    w.u8(v6);
    auto b = a.ip.to_v6().to_bytes();
    w.bytes(b.data(), b.size());
  }
  return ok();
}

}  // namespace

Result<void> write_socks_address(std::vector<std::uint8_t>& out, const Address& a,
                                 std::uint16_t port) {
  auto r = write_address(out, a, 1, 3, 4);
  if (!r) return r;
  ByteWriter(out).u16(port);
  return ok();
}

Result<void> write_port_address(std::vector<std::uint8_t>& out, const Address& a,
                                std::uint16_t port) {
  ByteWriter(out).u16(port);
  return write_address(out, a, 1, 2, 3);
}

Result<std::size_t> parse_socks_address(const std::uint8_t* d, std::size_t size, Destination& out) {
  if (size < 1) return std::size_t{0};
  std::size_t need = 0;
  switch (d[0]) {
    case 1:
      need = 1 + 4 + 2;
      break;
    case 4:
      need = 1 + 16 + 2;
      break;
    case 3:
      if (size < 2) return std::size_t{0};
      // Type and length bytes, the name, then the port: an 11-byte name needs 2 + 11 + 2 = 15
      // bytes.
      need = 2 + std::size_t(d[1]) + 2;
      break;
    default:
      return Error("unknown address type " + std::to_string(d[0]));
  }
  if (size < need) return std::size_t{0};
  if (d[0] == 1) {
    asio::ip::address_v4::bytes_type b;
    std::memcpy(b.data(), d + 1, 4);
    out.address = Address::of_ip(asio::ip::address_v4(b));
  } else if (d[0] == 4) {
    asio::ip::address_v6::bytes_type b;
    std::memcpy(b.data(), d + 1, 16);
    out.address = Address::of_ip(asio::ip::address_v6(b));
  } else {
    out.address = Address::of_domain(std::string(reinterpret_cast<const char*>(d + 2), d[1]));
  }
  out.port = std::uint16_t((d[need - 2] << 8) | d[need - 1]);
  return need;
}

}  // namespace kestrune::engine::proxy
