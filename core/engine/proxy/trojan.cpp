// Trojan: hex SHA-224 of the password, CRLF, command, address, CRLF, then the data, inside TLS.
// UDP frames carry their own address, so one session may reach several destinations.
#include "core/engine/proxy/crypto.h"
#include "core/engine/proxy/protocols.h"
#include "core/engine/proxy/server_settings.h"
#include "core/engine/proxy/wire.h"
#include "core/engine/transport/stream_dialer.h"

namespace kestrune::engine::proxy {

namespace {

constexpr std::uint8_t cmd_connect = 1, cmd_udp = 3;

class TrojanPacketConn final : public PacketConn {
 public:
  // Both buffers have room for the largest payload plus what stands in front of it: a SOCKS
  // address of at most 259 bytes (type, length, 255 of name, port) and 4 bytes of length and CRLF.
  explicit TrojanPacketConn(StreamPtr inner) : inner_(std::move(inner)), buf_(65535 + 512) {
    out_.reserve(65535 + 300);
  }

  // Reads one whole frame. Nothing is consumed until all of it is buffered, so each attempt to
  // parse starts again at the first byte of the address.
  asio::awaitable<Result<std::size_t>> receive(asio::mutable_buffer b, Destination& from) override {
    std::size_t need = 1;
    for (;;) {
      auto got = co_await buf_.fill(*inner_, need);
      if (!got) co_return got.error();
      if (!*got) co_return Error("trojan: the server closed the connection");
      Destination d;
      d.network = Network::udp;
      auto n = parse_socks_address(buf_.data(), buf_.size(), d);
      if (!n) co_return Error::wrap("trojan: ", n.error());
      // Zero means the address is still incomplete. Asking for one byte more than is buffered
      // forces another read; asking for the same amount would loop on the same bytes.
      if (*n == 0) {
        need = buf_.size() + 1;
        continue;
      }
      // The payload's length (big-endian) and CRLF follow the address.
      got = co_await buf_.fill(*inner_, *n + 4);
      if (!got || !*got) co_return Error("trojan: the server closed the connection");
      const std::uint8_t* p = buf_.data() + *n;
      std::size_t len = (std::size_t(p[0]) << 8) | p[1];
      if (p[2] != '\r' || p[3] != '\n') co_return Error("trojan: malformed UDP frame");
      // An IPv4 address takes 1 + 4 + 2 = 7 bytes, so a payload of 100 makes a frame of 7 + 4 +
      // 100 = 111.
      std::size_t total = *n + 4 + len;
      got = co_await buf_.fill(*inner_, total);
      if (!got || !*got) co_return Error("trojan: the server closed the connection");
      std::size_t k = copy_out(b, buf_.data() + *n + 4, len);
      // The whole frame goes, even if the caller's buffer took only part of the payload, so that
      // the next call starts at a frame's first byte.
      buf_.consume(total);
      from = d;
      co_return k;
    }
  }

  // Builds the frame in out_ and sends it with one write. As out_ is reused and must stay
  // unchanged during that write, a send has to finish before the next one starts.
  asio::awaitable<Result<void>> send(asio::const_buffer b, const Destination& to) override {
    // The length field has 16 bits; a larger size would be cut by the cast below.
    if (b.size() > 65535) co_return Error("trojan: datagram too large");
    out_.clear();
    if (auto r = write_socks_address(out_, to.address, to.port); !r)
      co_return Error::wrap("trojan: ", r.error());
    ByteWriter w(out_);
    w.u16(std::uint16_t(b.size()));
    w.u8('\r');
    w.u8('\n');
    w.bytes(b.data(), b.size());
    co_return co_await inner_->write(asio::buffer(out_));
  }

  void close() override { inner_->close(); }

 private:
  StreamPtr inner_;
  InputBuffer buf_;
  std::vector<std::uint8_t> out_;
};

class TrojanOutbound final : public Outbound {
 public:
  TrojanOutbound(std::string tag, Address address, std::uint16_t port, std::string key,
                 std::shared_ptr<transport::StreamDialer> dialer)
      : tag_(std::move(tag)),
        address_(std::move(address)),
        port_(port),
        key_(std::move(key)),
        dialer_(std::move(dialer)) {}

  const std::string& tag() const override { return tag_; }

  asio::awaitable<Result<StreamPtr>> dial(const Destination& to) override {
    co_return co_await open(to, cmd_connect);
  }

  // The request names the first destination, but each later frame carries its own address.
  asio::awaitable<Result<PacketConnPtr>> open_packet(const Destination& first) override {
    auto s = co_await open(first, cmd_udp);
    if (!s) co_return s.error();
    co_return PacketConnPtr(std::make_unique<TrojanPacketConn>(std::move(*s)));
  }

 private:
  // Encodes the request before connecting, so an address that can't be written fails without
  // opening a connection. The header goes out here on its own, ahead of the caller's data.
  asio::awaitable<Result<StreamPtr>> open(const Destination& to, std::uint8_t command) {
    std::vector<std::uint8_t> header;
    ByteWriter w(header);
    w.text(key_);
    w.text("\r\n");
    w.u8(command);
    if (auto r = write_socks_address(header, to.address, to.port); !r)
      co_return Error::wrap("trojan: ", r.error());
    w.text("\r\n");
    auto s = co_await dialer_->connect(address_, port_);
    if (!s) co_return Error::wrap("trojan: ", s.error());
    auto wr = co_await (*s)->write(asio::buffer(header));
    if (!wr) {
      (*s)->close();
      co_return Error::wrap("trojan: ", wr.error());
    }
    co_return std::move(*s);
  }

  std::string tag_;
  Address address_;
  std::uint16_t port_;
  std::string key_;
  std::shared_ptr<transport::StreamDialer> dialer_;
};

// Two digits for each byte, high half first: 0xa7 gives "a7", and the 28 bytes of SHA-224 give 56
// characters.
std::string hex_sha224(const std::string& password) {
  static const char digits[] = "0123456789abcdef";
  auto d = crypto::sha224(crypto::bytes_of(password));
  std::string out;
  for (auto b : d) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace

Result<OutboundPtr> make_trojan_outbound(const OutboundConfig& config, const OutboundEnv& env) {
  auto server = first_server(config.settings, "trojan");
  if (!server) return server.error();
  auto password = string_field(*server->entry, "password", "trojan");
  if (!password) return password.error();
  // An empty password would still hash to a well-formed key, so it has to be refused before
  // hashing.
  if (password->empty()) return Error("config: trojan server has no password");
  auto flow = string_field(*server->entry, "flow", "trojan");
  if (!flow) return flow.error();
  if (!flow->empty()) return Error("config: trojan flow isn't supported");
  auto dialer = transport::StreamDialer::create(config, env);
  if (!dialer) return dialer.error();
  // The password's hash travels in the first bytes: the protocol is only defined inside TLS.
  if (!(*dialer)->settings().tls) return Error("config: trojan needs \"security\" \"tls\"");
  // The outbound keeps only the hash, computed once here, and not the password.
  return OutboundPtr(std::make_shared<TrojanOutbound>(config.tag, server->address, server->port,
                                                      hex_sha224(*password), std::move(*dialer)));
}

}  // namespace kestrune::engine::proxy
