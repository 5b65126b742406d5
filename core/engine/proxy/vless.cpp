// VLESS: a plain request header (version 0, user id, addons, command, port, address) in front
// of the data; the server answers with version and addons before its data. UDP travels as
// length-prefixed packets over the same stream. The addons name the flow, if any: with
// "xtls-rprx-vision" a TCP stream runs Vision (vision.h) over the REALITY stream.
#include <cstring>

#include "core/common/quote.h"
#include "core/engine/proxy/protocols.h"
#include "core/engine/proxy/server_settings.h"
#include "core/engine/proxy/vision.h"
#include "core/engine/proxy/wire.h"
#include "core/engine/transport/stream_dialer.h"

namespace kestrune::engine::proxy {

namespace {

constexpr std::uint8_t cmd_tcp = 1, cmd_udp = 2;
constexpr const char* flow_vision = "xtls-rprx-vision";
constexpr const char* flow_vision_udp443 = "xtls-rprx-vision-udp443";

// Reads the response header (version, addons) once before the first data.
class ResponseHeader {
 public:
  // Both readers call this before every read, and done_ makes the later calls return at once. An
  // addon length of 3 means 5 bytes are buffered and consumed; data that arrived with them stays
  // in buf for the caller.
  asio::awaitable<Result<void>> read(Stream& in, InputBuffer& buf) {
    if (done_) co_return ok();
    auto got = co_await buf.fill(in, 2);
    if (!got) co_return got.error();
    if (!*got) co_return Error("vless: the server closed the connection");
    if (buf.data()[0] != 0) co_return Error("vless: unexpected response version");
    std::size_t addons = buf.data()[1];
    got = co_await buf.fill(in, 2 + addons);
    if (!got) co_return got.error();
    if (!*got) co_return Error("vless: the server closed the connection");
    buf.consume(2 + addons);
    done_ = true;
    co_return ok();
  }

 private:
  bool done_ = false;
};

class VlessStream final : public Stream {
 public:
  // The longest response header is 2 + 255 = 257 bytes, so 512 holds it with some data behind it.
  explicit VlessStream(StreamPtr inner) : inner_(std::move(inner)), buf_(512) {}

  asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer out) override {
    auto h = co_await header_.read(*inner_, buf_);
    if (!h) co_return h.error();
    // Filling the buffer for the header may also have brought in data. It comes first in the
    // stream, so it is handed out before reading from inner_ directly, even over several calls if
    // out is small.
    if (buf_.size() > 0) {
      std::size_t n = copy_out(out, buf_.data(), buf_.size());
      buf_.consume(n);
      co_return n;
    }
    co_return co_await inner_->read(out);
  }
  asio::awaitable<Result<void>> write(asio::const_buffer b) override {
    co_return co_await inner_->write(b);
  }
  asio::awaitable<Result<void>> shutdown_write() override {
    co_return co_await inner_->shutdown_write();
  }
  void close() override { inner_->close(); }

 private:
  StreamPtr inner_;
  InputBuffer buf_;
  ResponseHeader header_;
};

class VlessPacketConn final : public PacketConn {
 public:
  // Room for the largest packet with its length, and for the response header that may come in
  // front of the first one.
  VlessPacketConn(StreamPtr inner, Destination to)
      : inner_(std::move(inner)), to_(std::move(to)), buf_(2 + 65535 + 512) {
    out_.reserve(2 + 65535);
  }

  asio::awaitable<Result<std::size_t>> receive(asio::mutable_buffer b, Destination& from) override {
    auto h = co_await header_.read(*inner_, buf_);
    if (!h) co_return h.error();
    auto got = co_await buf_.fill(*inner_, 2);
    if (!got) co_return got.error();
    if (!*got) co_return Error("vless: the server closed the connection");
    // Big-endian: 0x05 0xdc is 5 * 256 + 220 = 1500.
    std::size_t len = (std::size_t(buf_.data()[0]) << 8) | buf_.data()[1];
    got = co_await buf_.fill(*inner_, 2 + len);
    if (!got) co_return got.error();
    if (!*got) co_return Error("vless: the server closed the connection");
    std::size_t n = copy_out(b, buf_.data() + 2, len);
    // The packet is dropped whole, even when b took only part of it, so the next call finds a
    // length at the front.
    buf_.consume(2 + len);
    // Packets carry no address here, so the sender is taken to be the session's destination.
    from = to_;
    co_return n;
  }

  // The session carries one destination; datagrams for another one are dropped.
  asio::awaitable<Result<void>> send(asio::const_buffer b, const Destination& to) override {
    if (!(to.address == to_.address && to.port == to_.port)) co_return ok();
    // The length has to fit in 16 bits.
    if (b.size() > 65535) co_return Error("vless: datagram too large");
    // out_ is reused and must stay unchanged until the write ends, so sends may not overlap.
    out_.clear();
    ByteWriter w(out_);
    w.u16(std::uint16_t(b.size()));
    w.bytes(b.data(), b.size());
    co_return co_await inner_->write(asio::buffer(out_));
  }

  void close() override { inner_->close(); }

 private:
  StreamPtr inner_;
  Destination to_;
  InputBuffer buf_;
  ResponseHeader header_;
  std::vector<std::uint8_t> out_;
};

class VlessOutbound final : public Outbound {
 public:
  VlessOutbound(std::string tag, Address address, std::uint16_t port, Uuid id, std::string flow,
                std::shared_ptr<transport::StreamDialer> dialer)
      : tag_(std::move(tag)),
        address_(std::move(address)),
        port_(port),
        id_(id),
        flow_(std::move(flow)),
        dialer_(std::move(dialer)) {}

  const std::string& tag() const override { return tag_; }

  asio::awaitable<Result<StreamPtr>> dial(const Destination& to) override {
    // Both accepted flow names lead to Vision; they differ only for UDP in open_packet.
    if (!flow_.empty()) co_return co_await dial_vision(to);
    auto s = co_await open(to, cmd_tcp);
    if (!s) co_return s.error();
    co_return StreamPtr(std::make_unique<VlessStream>(std::move(*s)));
  }

  asio::awaitable<Result<PacketConnPtr>> open_packet(const Destination& first) override {
    // A copy, so that the destination doesn't depend on the caller's object while this coroutine
    // waits; the packet connection then keeps it as its only peer.
    Destination to = first;
    // Vision does not carry QUIC: browsers fall back to TCP, which it does carry.
    if (flow_ == flow_vision && to.port == 443)
      co_return Error("vless: flow " + quote(flow_) + " doesn't carry UDP to port 443");
    // With the other flow name, UDP to port 443 gets this far and is sent as plain VLESS UDP.
    auto s = co_await open(to, cmd_udp);
    if (!s) co_return s.error();
    co_return PacketConnPtr(std::make_unique<VlessPacketConn>(std::move(*s), to));
  }

 private:
  // Only TCP names the flow: servers refuse UDP under the Vision flow and take it as plain
  // VLESS UDP from the same user.
  Result<std::vector<std::uint8_t>> request_header(const Destination& to, std::uint8_t command) {
    std::vector<std::uint8_t> header;
    ByteWriter w(header);
    w.u8(0);
    w.bytes(id_.data(), id_.size());
    if (flow_.empty() || command != cmd_tcp) {
      w.u8(0);  // no addons
    } else {
      // "xtls-rprx-vision" has 16 characters, so the addons take 18 bytes: the tag 0x0a, the
      // length 16 and the text. The casts to one byte hold because make_vless_outbound accepts
      // just two short names.
      w.u8(std::uint8_t(2 + flow_.size()));  // protobuf: field 1 (flow), length, text
      w.u8(0x0a);
      w.u8(std::uint8_t(flow_.size()));
      w.text(flow_);
    }
    w.u8(command);
    // The port comes before the address here, unlike in Trojan's request. An address that can't be
    // encoded ends the dial before any connection is made.
    if (auto r = write_port_address(header, to.address, to.port); !r)
      return Error::wrap("vless: ", r.error());
    return header;
  }

  // The header leaves with the first Vision frame.
  asio::awaitable<Result<StreamPtr>> dial_vision(const Destination& to) {
    auto header = request_header(to, cmd_tcp);
    if (!header) co_return header.error();
    auto s = co_await dialer_->connect(address_, port_);
    if (!s) co_return Error::wrap("vless: ", s.error());
    vision::Options o;
    std::memcpy(o.id.data(), id_.data(), 16);
    // Nothing is written in this method. A dial therefore succeeds as soon as the transport is
    // connected, and a server that refuses the request is noticed only on a later read or write.
    o.header = std::move(*header);
    o.read_response_header = true;
    // Needed for protocols in which the server speaks first: the client would wait for data while
    // the server still waits for the request.
    o.send_header_when_idle = true;
    co_return StreamPtr(std::make_unique<vision::VisionStream>(std::move(*s), std::move(o)));
  }

  // Used for plain TCP and for UDP: sends the request at once in a write of its own and leaves the
  // response header to the stream or packet connection built on top.
  asio::awaitable<Result<StreamPtr>> open(const Destination& to, std::uint8_t command) {
    auto h = request_header(to, command);
    if (!h) co_return h.error();
    std::vector<std::uint8_t> header = std::move(*h);
    auto s = co_await dialer_->connect(address_, port_);
    if (!s) co_return Error::wrap("vless: ", s.error());
    auto wr = co_await (*s)->write(asio::buffer(header));
    // The connection is open but of no use without the request, so it is closed before the error
    // is returned.
    if (!wr) {
      (*s)->close();
      co_return Error::wrap("vless: ", wr.error());
    }
    co_return std::move(*s);
  }

  std::string tag_;
  Address address_;
  std::uint16_t port_;
  Uuid id_;
  std::string flow_;
  std::shared_ptr<transport::StreamDialer> dialer_;
};

}  // namespace

// Checks the user's fields before creating the dialer, and the transport after it, since the
// parsed stream settings are taken from the dialer.
Result<OutboundPtr> make_vless_outbound(const OutboundConfig& config, const OutboundEnv& env) {
  auto server = first_vnext(config.settings, "vless");
  if (!server) return server.error();
  const auto& user = *server->user;
  auto id = string_field(user, "id", "vless");
  if (!id) return id.error();
  auto uuid = parse_user_id(*id, "vless");
  if (!uuid) return uuid.error();
  auto encryption = string_field(user, "encryption", "vless", "none");
  if (!encryption) return encryption.error();
  // A missing field counts as "none", and an empty one is accepted too.
  if (*encryption != "none" && !encryption->empty())
    return Error("config: vless encryption " + quote(*encryption) + " isn't supported");
  auto flow = string_field(user, "flow", "vless");
  if (!flow) return flow.error();
  if (!flow->empty() && *flow != flow_vision && *flow != flow_vision_udp443)
    return Error("config: vless flow " + quote(*flow) + " isn't supported");
  auto dialer = transport::StreamDialer::create(config, env);
  if (!dialer) return dialer.error();
  const auto& stream = (*dialer)->settings();
  // Vision may switch the outer layer off in the middle of the stream, which needs REALITY's own
  // TLS stream directly over TCP. Checking here turns a wrong combination into a configuration
  // error instead of a failure after the connection has started.
  if (!flow->empty() && (!stream.reality || stream.network != transport::NetworkKind::tcp))
    return Error("config: vless flow " + quote(*flow) +
                 " runs over security \"reality\" on a raw TCP network only");
  return OutboundPtr(std::make_shared<VlessOutbound>(config.tag, server->address, server->port,
                                                     *uuid, *flow, std::move(*dialer)));
}

}  // namespace kestrune::engine::proxy
