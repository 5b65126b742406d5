// VMess with the AEAD request header (alterId 0): the client picks the body key and IV, seals
// the request header with keys derived from the user id, and both directions run the chunked
// body of the chosen security.
#include <chrono>
#include <cstring>

#include "core/common/quote.h"
#include "core/engine/proxy/protocols.h"
#include "core/engine/proxy/server_settings.h"
#include "core/engine/proxy/vmess_aead.h"
#include "core/engine/proxy/vmess_body.h"
#include "core/engine/transport/stream_dialer.h"

namespace kestrune::engine::proxy {

namespace {

using namespace vmess;

constexpr std::uint8_t cmd_tcp = 1, cmd_udp = 2;

// The secrets and options of one connection. open() fills it anew per connection, and the stream
// or packet connection then builds its writer, response check and reader from it.
struct Session {
  Key16 key, iv;
  std::uint8_t auth = 0;  // the byte the response must echo
  BodyOptions options;
};

// Reads and checks the sealed response header, then leaves the body to the reader.
class Response {
 public:
  // The response key and IV are the first 16 bytes of the SHA-256 of the request's own, so both
  // ends derive them without sending a second pair.
  explicit Response(const Session& s) : auth_(s.auth) {
    auto k = crypto::sha256({s.key.data(), 16});
    auto v = crypto::sha256({s.iv.data(), 16});
    std::memcpy(key_.data(), k.data(), 16);
    std::memcpy(iv_.data(), v.data(), 16);
  }
  const Key16& key() const { return key_; }
  const Key16& iv() const { return iv_; }
  bool done() const { return done_; }

  // The stream and packet reads call this first; once done_ is set it returns without touching the
  // buffer. It reads through the body reader's buffer, so body bytes that arrive together with the
  // header stay there for the first chunk.
  asio::awaitable<Result<void>> read_header(Stream& in, InputBuffer& buf) {
    if (done_) co_return ok();
    auto keys = response_keys(key_, iv_);
    // The sealed length takes 18 bytes: 2 for the length and 16 for the tag.
    auto got = co_await buf.fill(in, 18);
    if (!got) co_return got.error();
    if (!*got) co_return Error("vmess: the server closed the connection");
    std::uint8_t len[2];
    auto a = crypto::Aead::make(crypto::AeadCipher::aes_128_gcm, keys.length_key, false);
    if (!a || !a->open(keys.length_nonce.data(), {buf.data(), 18}, len))
      co_return Error("vmess: bad response header");
    buf.consume(18);
    // The length is big-endian and leaves out the tag: bytes 0x00 0x04 give n = 4, and 20 more
    // bytes are awaited.
    std::size_t n = (std::size_t(len[0]) << 8) | len[1];
    // Byte 0 is compared with auth_ below, so an empty header has to be refused here.
    if (n < 4) co_return Error("vmess: bad response header");
    got = co_await buf.fill(in, n + 16);
    if (!got || !*got) co_return Error("vmess: the server closed the connection");
    auto b = crypto::Aead::make(crypto::AeadCipher::aes_128_gcm, keys.payload_key, false);
    // The header is opened in place, the plaintext replacing the sealed bytes at the front of the
    // buffer. It has to be examined before consume() drops it.
    if (!b || !b->open(keys.payload_nonce.data(), {buf.data(), n + 16}, buf.data()))
      co_return Error("vmess: bad response header");
    if (buf.data()[0] != auth_) co_return Error("vmess: unexpected response");
    buf.consume(n + 16);
    done_ = true;
    co_return ok();
  }

 private:
  std::uint8_t auth_;
  Key16 key_, iv_;
  bool done_ = false;
};

// The TCP side of a session. Payload that doesn't fit into the caller's buffer stays in the
// reader's buffer and is handed out by later reads through current_ and offset_.
class VmessStream final : public Stream {
 public:
  VmessStream(StreamPtr inner, const Session& s)
      : chunked_(s.options.chunked),
        inner_(std::move(inner)),
        response_(s),
        writer_(s.options, s.key, s.iv),
        reader_(s.options, response_.key(), response_.iv()) {}

  // For a non-empty buffer, a result of 0 means that the body has ended, because the first pass
  // waits until there is a chunk, an end or an error.
  asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer b) override {
    auto h = co_await response_.read_header(*inner_, reader_.buffer());
    if (!h) co_return h.error();
    auto out = static_cast<std::uint8_t*>(b.data());
    std::size_t done = 0;
    // The first chunk may wait for the network; further ones are taken only as far as they
    // have arrived already, so one read hands on many small chunks.
    while (done < b.size()) {
      // A new chunk may be asked for only when current_ is used up: the reader drops the previous
      // chunk's bytes on its next call, and current_ points at them.
      if (offset_ == current_.size()) {
        if (ended_) break;
        if (error_) co_return *error_;
        // The free tail of the caller's buffer is offered to the reader, which saves a copy when a
        // sealed chunk fits.
        std::span<std::uint8_t> into(out + done, b.size() - done);
        Result<BodyReader::Chunk> c = BodyReader::Chunk{};
        if (done == 0)
          c = co_await reader_.next(*inner_, true, into);
        else
          c = reader_.take(into);
        if (!c) {
          if (done == 0) co_return c.error();
          // The bytes gathered so far are returned first; the failure waits in error_, since one
          // result can't carry both.
          error_ = c.error();  // for the next read
          break;
        }
        // This happens only with done above 0, so stopping here can't be mistaken for the end of
        // the body.
        if (c->got == BodyReader::Got::not_ready) break;
        if (c->got == BodyReader::Got::end) {
          ended_ = true;
          break;
        }
        // current_ isn't changed here, so offset_ still equals its size and the loop goes on to
        // ask for another chunk.
        if (c->data.data() == out + done) {  // opened straight into the caller's buffer
          done += c->data.size();
          continue;
        }
        current_ = c->data;
        offset_ = 0;
      }
      // With a 16384-byte buffer and sealed chunks of 8110, two are opened in place (16220 bytes).
      // The third doesn't fit into the remaining 164, so 164 bytes are copied, offset_ becomes 164
      // and 7946 bytes wait for the next read.
      std::size_t n = std::min(b.size() - done, current_.size() - offset_);
      std::memcpy(out + done, current_.data() + offset_, n);
      offset_ += n;
      done += n;
    }
    co_return done;
  }

  // Chunks that have arrived whole are opened here; otherwise the input buffer is let go (when
  // it keeps nothing) while the connection waits.
  asio::awaitable<Result<void>> wait_readable() override {
    // Leftover payload, a known end or a stored error lets read() answer without the network, so
    // waiting on the connection here could stall the caller.
    if (offset_ < current_.size() || ended_ || error_) co_return ok();
    if (response_.done()) {
      // No caller buffer exists here, so the chunk is opened inside the reader's buffer and kept
      // in current_ for the next read().
      auto c = reader_.take();
      if (!c) {
        // The failure is kept and success returned, so that the caller goes on to read(), which
        // reports it.
        error_ = c.error();
        co_return ok();
      }
      if (c->got == BodyReader::Got::end) ended_ = true;
      if (c->got == BodyReader::Got::chunk) {
        current_ = c->data;
        offset_ = 0;
      }
      if (c->got != BodyReader::Got::not_ready) co_return ok();
    } else if (reader_.buffer().size() > 0) {
      co_return ok();  // part of the response header
    }
    // current_ is used up at this point and take() has dropped the last chunk's bytes, so no
    // payload still to be read points into the buffer.
    reader_.buffer().release();
    co_return co_await inner_->wait_readable();
  }

  asio::awaitable<Result<void>> write(asio::const_buffer b) override {
    co_return co_await writer_.write(*inner_, static_cast<const std::uint8_t*>(b.data()), b.size());
  }

  // The empty chunk ends the body; "zero" has no chunks and ends with the connection's own
  // half-close.
  asio::awaitable<Result<void>> shutdown_write() override {
    // With chunks, the connection itself isn't half-closed: the empty chunk tells the server that
    // the request body is over.
    if (!chunked_) co_return co_await inner_->shutdown_write();
    co_return co_await writer_.write_end(*inner_);
  }

  void close() override { inner_->close(); }

 private:
  bool chunked_;
  StreamPtr inner_;
  // Must stay declared before reader_: members are initialised in declaration order, and reader_
  // is built from the key and IV computed here.
  Response response_;
  BodyWriter writer_;
  BodyReader reader_;
  // A view into reader_'s buffer, valid until the next call that takes a chunk.
  std::span<std::uint8_t> current_;
  std::size_t offset_ = 0;
  bool ended_ = false;
  // Once set it stays set, so later reads fail again after the leftover payload is gone.
  std::optional<Error> error_;
};

// The UDP side of a session: a datagram travels as one chunk, and the chunk boundaries are the
// datagram boundaries.
class VmessPacketConn final : public PacketConn {
 public:
  VmessPacketConn(StreamPtr inner, const Session& s, Destination to)
      : inner_(std::move(inner)),
        response_(s),
        writer_(s.options, s.key, s.iv),
        reader_(s.options, response_.key(), response_.iv()),
        to_(std::move(to)) {}

  // Chunks carry no address, so the sender reported is the destination named when the session was
  // opened. The payload is copied out because it lies in the reader's buffer, which the next call
  // reuses.
  asio::awaitable<Result<std::size_t>> receive(asio::mutable_buffer b, Destination& from) override {
    auto h = co_await response_.read_header(*inner_, reader_.buffer());
    if (!h) co_return h.error();
    auto c = co_await reader_.next(*inner_);
    if (!c) co_return c.error();
    if (c->got != BodyReader::Got::chunk) co_return Error("vmess: the server ended the session");
    from = to_;
    co_return copy_out(b, c->data.data(), c->data.size());
  }

  // The session carries one destination; datagrams for another one are dropped.
  asio::awaitable<Result<void>> send(asio::const_buffer b, const Destination& to) override {
    // A dropped datagram is reported as success, so the caller can't tell it from a sent one.
    if (!(to.address == to_.address && to.port == to_.port)) co_return ok();
    // The last argument forbids splitting: a datagram above 8110 bytes is an error. An empty one
    // sends nothing, as an empty chunk would end the body.
    co_return co_await writer_.write(*inner_, static_cast<const std::uint8_t*>(b.data()), b.size(),
                                     true);
  }

  void close() override { inner_->close(); }

 private:
  StreamPtr inner_;
  Response response_;
  BodyWriter writer_;
  BodyReader reader_;
  Destination to_;
};

class VmessOutbound final : public Outbound {
 public:
  VmessOutbound(std::string tag, Address address, std::uint16_t port, Key16 cmd, Security security,
                std::shared_ptr<transport::StreamDialer> dialer)
      : tag_(std::move(tag)),
        address_(std::move(address)),
        port_(port),
        cmd_(cmd),
        security_(security),
        dialer_(std::move(dialer)) {}

  const std::string& tag() const override { return tag_; }

  // Returns once the request header is written. The server's answer is checked on the first
  // read(), so a refusal shows up there.
  asio::awaitable<Result<StreamPtr>> dial(const Destination& to) override {
    Session s;
    auto conn = co_await open(to, cmd_tcp, s);
    if (!conn) co_return conn.error();
    co_return StreamPtr(std::make_unique<VmessStream>(std::move(*conn), s));
  }

  asio::awaitable<Result<PacketConnPtr>> open_packet(const Destination& first) override {
    // Without chunks there are no lengths on the wire, and datagram boundaries would be lost.
    if (security_ == Security::zero) co_return Error("vmess: security \"zero\" can't carry UDP");
    // The copy lives in the coroutine, so it stays valid across the suspension in open().
    Destination to = first;
    Session s;
    auto conn = co_await open(to, cmd_udp, s);
    if (!conn) co_return conn.error();
    co_return PacketConnPtr(std::make_unique<VmessPacketConn>(std::move(*conn), s, to));
  }

 private:
  // Draws fresh secrets into s, builds and seals the request header, then connects and sends it.
  // The stream returned is positioned at the start of the request body.
  asio::awaitable<Result<StreamPtr>> open(const Destination& to, std::uint8_t command, Session& s) {
    // The chunk counters start at 0 on each connection, so a reused key and IV would repeat nonces
    // under the same key.
    crypto::random_bytes(s.key);
    crypto::random_bytes(s.iv);
    crypto::random_bytes({&s.auth, 1});
    s.options = BodyOptions::for_security(security_);
    std::uint8_t pad_len;
    crypto::random_bytes({&pad_len, 1});
    // The padding length shares a byte with the security, so it has to fit into four bits: 0 to
    // 15.
    pad_len %= 16;
    // "zero" travels as security none without chunks.
    std::uint8_t sec = std::uint8_t(security_ == Security::zero ? Security::none : security_);

    std::vector<std::uint8_t> header;
    ByteWriter w(header);
    w.u8(1);
    w.bytes(s.iv.data(), 16);
    w.bytes(s.key.data(), 16);
    w.u8(s.auth);
    // The option byte tells the server how to parse the body: 0x0D for the two AEAD ciphers, 0x05
    // for none and 0 for zero.
    w.u8(s.options.option_byte());
    // Padding length in the high half, security in the low half: 5 bytes of padding with
    // AES-128-GCM (3) give 0x53.
    w.u8(std::uint8_t(pad_len << 4 | sec));
    w.u8(0);
    w.u8(command);
    if (auto r = write_port_address(header, to.address, to.port); !r)
      co_return Error::wrap("vmess: ", r.error());
    std::uint8_t pad[16];
    crypto::random_bytes({pad, pad_len});
    w.bytes(pad, pad_len);
    // The checksum covers everything written before it, padding included, so it has to come last.
    w.u32(crypto::fnv1a32(header));

    // The time travels inside the auth id as Unix seconds, so this needs the wall clock; a steady
    // clock has no epoch shared with the server.
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    auto sealed = seal_header(cmd_, header, now);
    auto conn = co_await dialer_->connect(address_, port_);
    if (!conn) co_return Error::wrap("vmess: ", conn.error());
    auto wr = co_await (*conn)->write(asio::buffer(sealed));
    if (!wr) {
      (*conn)->close();
      co_return Error::wrap("vmess: ", wr.error());
    }
    co_return std::move(*conn);
  }

  std::string tag_;
  Address address_;
  std::uint16_t port_;
  // Derived from the user id once, when the outbound is made; it seals the request headers of all
  // its connections.
  Key16 cmd_;
  Security security_;
  std::shared_ptr<transport::StreamDialer> dialer_;
};

// Chosen at compile time from the target architecture, without probing the processor. ChaCha20
// runs well in plain software, which suits targets that may lack AES instructions.
Security auto_security() {
#if defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__)
  return Security::aes_128_gcm;  // AES instructions on every machine we ship to
#else
  return Security::chacha20_poly1305;
#endif
}

}  // namespace

// Checks the settings step by step and returns the first error; no connection is opened here. An
// empty security name counts as auto, and an unknown one is refused.
Result<OutboundPtr> make_vmess_outbound(const OutboundConfig& config, const OutboundEnv& env) {
  auto server = first_vnext(config.settings, "vmess");
  if (!server) return server.error();
  const auto& user = *server->user;
  auto id = string_field(user, "id", "vmess");
  if (!id) return id.error();
  auto uuid = parse_user_id(*id, "vmess");
  if (!uuid) return uuid.error();
  auto name = string_field(user, "security", "vmess", "auto");
  if (!name) return name.error();
  Security security;
  if (*name == "auto" || name->empty())
    security = auto_security();
  else if (*name == "aes-128-gcm")
    security = Security::aes_128_gcm;
  else if (*name == "chacha20-poly1305")
    security = Security::chacha20_poly1305;
  else if (*name == "none")
    security = Security::none;
  else if (*name == "zero")
    security = Security::zero;
  else
    return Error("config: vmess security " + quote(*name) + " isn't supported");
  auto dialer = transport::StreamDialer::create(config, env);
  if (!dialer) return dialer.error();
  return OutboundPtr(std::make_shared<VmessOutbound>(config.tag, server->address, server->port,
                                                     cmd_key(*uuid), security, std::move(*dialer)));
}

}  // namespace kestrune::engine::proxy
