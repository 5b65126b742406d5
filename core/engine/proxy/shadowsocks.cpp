// Shadowsocks AEAD: each direction starts with a salt; the stream is a sequence of
// [sealed 2-byte length][sealed payload] records with a counting nonce. The request's first
// payload is the target address. UDP: salt ‖ sealed(address ‖ payload) per datagram.
#include <cstring>
#include <span>

#include "core/common/quote.h"
#include "core/engine/proxy/protocols.h"
#include "core/engine/proxy/server_settings.h"
#include "core/engine/proxy/shadowsocks_cipher.h"
#include "core/engine/proxy/wire.h"
#include "core/engine/transport/stream_dialer.h"

namespace kestrune::engine::proxy {

namespace {

using namespace shadowsocks;
using crypto::Aead;

// The largest payload of one record, 16383 bytes. It is also the mask for received lengths, so it
// has to stay of the form 2^k - 1.
constexpr std::size_t max_payload = 0x3FFF;
// The length field and two tags: 2 + 2 * 16 = 34 bytes on top of each payload.
constexpr std::size_t record_overhead = 2 + 2 * Aead::tag_size;
// Enough records that a 64 KiB write leaves as one write to the network.
constexpr std::size_t records_per_write = 5;
// 5 * 16383 = 81915 bytes. Four records would hold 65532, just short of 64 KiB.
constexpr std::size_t max_write_payload = records_per_write * max_payload;

// Keeps the sending key and its nonce counter together. Each record uses two nonces, so dial seals
// the target address with a Sealer and then moves that same object into the stream, where the
// count goes on. record needs n to be at most max_payload and room for n + record_overhead bytes
// at out.
class Sealer {
 public:
  explicit Sealer(Aead aead) : aead_(std::move(aead)) {}
  // Appends one record for payload to out.
  void record(const std::uint8_t* payload, std::size_t n, std::uint8_t* out) {
    // The length goes out big-endian: 16383 becomes 0x3F, 0xFF.
    std::uint8_t len[2] = {std::uint8_t(n >> 8), std::uint8_t(n)};
    aead_.seal(nonce_.bytes, {len, 2}, out);
    nonce_.next();
    aead_.seal(nonce_.bytes, {payload, n}, out + 2 + Aead::tag_size);
    nonce_.next();
  }

 private:
  Aead aead_;
  Nonce nonce_;
};

// The two directions have separate keys and nonce counters: sealer_ serves write, while opener_
// and nonce_ serve reading. When plain_left_ isn't zero, in_ starts with that many decrypted bytes
// followed by their record's tag, and these must be handed out before another record is opened.
class ShadowsocksStream final : public Stream {
 public:
  ShadowsocksStream(StreamPtr inner, Method method, std::vector<std::uint8_t> master, Sealer sealer)
      : inner_(std::move(inner)),
        method_(method),
        master_(std::move(master)),
        sealer_(std::move(sealer)),
        in_(64 * 1024),
        out_(max_write_payload + records_per_write * record_overhead) {}

  asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer b) override {
    auto out = static_cast<std::uint8_t*>(b.data());
    std::size_t done = 0;
    // The first record may wait for the network; further ones are taken only as far as they
    // have arrived already, so one read hands on many small records.
    while (done < b.size()) {
      if (plain_left_ == 0) {
        if (ended_) break;
        // Reports a failure found by an earlier read or by wait_readable. It comes after the
        // plain_left_ test, so bytes already decrypted are handed out first.
        if (error_) co_return *error_;
        std::span<std::uint8_t> into(out + done, b.size() - done);
        Result<Next> r = Next{Got::not_ready};
        if (done == 0)
          r = co_await next_record(into);
        else
          r = take_record(into);
        if (!r) {
          // Bytes already copied must still reach the caller, so the error is kept for the next
          // read; with nothing copied it is returned at once.
          if (done == 0) co_return r.error();
          error_ = r.error();
          break;
        }
        // next_record doesn't return not_ready, so this only ends a read that already has bytes to
        // return.
        if (r->got == Got::not_ready) break;
        if (r->got == Got::end) {
          ended_ = true;
          break;
        }
        // An empty record can arrive here with delivered at 0. The loop goes on, because returning
        // 0 would look like the end of the stream.
        if (r->got == Got::delivered) {
          done += r->delivered;
          continue;
        }
        if (plain_left_ == 0) continue;  // an empty record
      }
      // Hands out a record that was opened in place, over several reads if needed: 1000 bytes read
      // through a 300-byte buffer leave as 300, 300, 300 and 100.
      std::size_t n = std::min(b.size() - done, plain_left_);
      std::memcpy(out + done, in_.data(), n);
      in_.consume(n);
      plain_left_ -= n;
      done += n;
      // The tag behind the plaintext is dropped only with the last byte, so that in_ then starts
      // at the next record.
      if (plain_left_ == 0) in_.consume(Aead::tag_size);
    }
    co_return done;
  }

  // Records that have arrived whole are opened here; otherwise the input buffer is let go (when
  // it keeps nothing) while the connection waits.
  asio::awaitable<Result<void>> wait_readable() override {
    while (plain_left_ == 0 && !ended_ && !error_) {
      // There is no reader's buffer yet, so the empty span makes take_record decrypt in place.
      // Empty records leave plain_left_ at 0 and the loop moves on.
      auto r = take_record({});
      if (!r) {
        // A bad record counts as readable: the error is stored and the next read returns it.
        error_ = r.error();
        break;
      }
      if (r->got == Got::end) ended_ = true;
      if (r->got == Got::not_ready) {
        in_.release();
        // This waits for the connection, not for a whole record, so the read that follows may
        // still have to wait for more bytes.
        co_return co_await inner_->wait_readable();
      }
    }
    co_return ok();
  }

  asio::awaitable<Result<void>> write(asio::const_buffer b) override {
    auto p = static_cast<const std::uint8_t*>(b.data());
    std::size_t left = b.size();
    while (left > 0) {
      std::size_t take = std::min(left, max_write_payload);
      // Rounds up: 65536 bytes need (65536 + 16382) / 16383 = 5 records, so 65536 + 5 * 34 = 65706
      // bytes are requested. An empty write skips the loop and sends no record.
      std::size_t records = (take + max_payload - 1) / max_payload;
      std::uint8_t* out = out_.get(take + records * record_overhead);
      std::size_t used = 0;
      for (; take > 0; --records) {
        std::size_t n = std::min(take, max_payload);
        sealer_.record(p, n, out + used);
        used += n + record_overhead;
        p += n;
        take -= n;
        left -= n;
      }
      auto w = co_await inner_->write(asio::buffer(out, used));
      // Called before the result is checked, so the buffer is handed back after a failed write as
      // well.
      out_.done(used);
      if (!w) co_return w.error();
    }
    co_return ok();
  }

  asio::awaitable<Result<void>> shutdown_write() override {
    // No closing record is sent; the end of the connection itself marks the end of the data.
    co_return co_await inner_->shutdown_write();
  }
  void close() override { inner_->close(); }

 private:
  // delivered: a record's payload went straight into the reader's buffer (delivered bytes);
  // record: its payload waits in the input buffer (plain_left_ bytes).
  enum class Got { record, delivered, end, not_ready };
  struct Next {
    Got got;
    std::size_t delivered = 0;
  };

  // Opens the next record from the bytes that have arrived, into `into` when its payload fits
  // there, in place otherwise; not_ready, with need_ set, when bytes of it are missing.
  Result<Next> take_record(std::span<std::uint8_t> into) {
    if (!opener_) {
      if (in_.size() < method_.salt_size) return not_ready(method_.salt_size);
      // The server picks its own salt, so the receiving key differs from the one dial derived for
      // sending.
      auto key = subkey(master_, {in_.data(), method_.salt_size});
      auto a = Aead::make(method_.cipher, key, false);
      if (!a) return a.error();
      opener_.emplace(std::move(*a));
      in_.consume(method_.salt_size);
    }
    if (!length_) {
      if (in_.size() < 2 + Aead::tag_size) return not_ready(2 + Aead::tag_size);
      std::uint8_t len[2];
      if (!opener_->open(nonce_.bytes, {in_.data(), 2 + Aead::tag_size}, len))
        return Error("shadowsocks: bad record (wrong password?)");
      // The nonce advances only after a successful open. The not_ready returns come before that,
      // so a retry uses the same nonce.
      nonce_.next();
      // Drops the top two bits, so 0x4005 is read as 5. The length can't exceed 16383, and a
      // payload with its tag stays well under the 64 KiB that in_ is set up with.
      length_ = ((std::size_t(len[0]) << 8) | len[1]) & max_payload;
      in_.consume(2 + Aead::tag_size);
    }
    std::size_t n = *length_;
    if (in_.size() < n + Aead::tag_size) return not_ready(n + Aead::tag_size);
    // Decrypting straight into the reader's buffer saves a copy. A null pointer, as wait_readable
    // passes, or a buffer that is too small selects decryption in place.
    bool direct = into.data() != nullptr && n <= into.size();
    if (!opener_->open(nonce_.bytes, {in_.data(), n + Aead::tag_size},
                       direct ? into.data() : in_.data()))
      return Error("shadowsocks: bad record");
    nonce_.next();
    // An empty length_ means that no payload is pending, which next_record uses to judge an end of
    // the connection.
    length_.reset();
    if (direct) {
      in_.consume(n + Aead::tag_size);
      return Next{Got::delivered, n};
    }
    plain_left_ = n;
    // With no plaintext to hand out, the code in read that drops the tag won't run for this
    // record, so it is dropped here.
    if (n == 0) in_.consume(Aead::tag_size);
    return Next{Got::record};
  }

  Next not_ready(std::size_t need) {
    need_ = need;
    return Next{Got::not_ready};
  }

  // The next record, waiting for the network for its missing bytes.
  asio::awaitable<Result<Next>> next_record(std::span<std::uint8_t> into) {
    for (;;) {
      auto r = take_record(into);
      if (!r || r->got != Got::not_ready) co_return r;
      // need_ was set by the take_record call just above. A false value means the connection has
      // ended, and the lines below decide what that means.
      auto got = co_await in_.fill(*inner_, need_);
      if (!got) co_return got.error();
      if (*got) continue;
      // An end before the whole salt has arrived is an error, since no data was received at all.
      // Later, an end with no payload pending finishes the stream normally, while one inside a
      // payload is an error.
      if (!opener_) co_return Error("shadowsocks: the server closed the connection");
      if (!length_) co_return Next{Got::end};
      co_return Error("shadowsocks: the stream ended inside a record");
    }
  }

  StreamPtr inner_;
  Method method_;
  std::vector<std::uint8_t> master_;
  Sealer sealer_;
  // Empty until the server's salt has arrived.
  std::optional<Aead> opener_;
  Nonce nonce_;
  InputBuffer in_;
  OutputBuffer out_;
  std::size_t plain_left_ = 0;
  std::optional<std::size_t> length_;  // of the record whose payload is still arriving
  std::size_t need_ = 0;               // bytes the record's next part takes
  bool ended_ = false;
  // Once set it isn't cleared, so later reads keep returning it.
  std::optional<Error> error_;
};

// Every datagram stands alone, with its own salt and the subkey derived from it, so the fixed
// nonce is used once per key and lost or reordered datagrams don't matter. Sending and receiving
// have separate buffers and contexts, but each is reused between calls, so only one receive and
// one send may be in progress at a time.
class ShadowsocksPacketConn final : public PacketConn {
 public:
  ShadowsocksPacketConn(PacketConnPtr udp, Destination server, Method method,
                        std::vector<std::uint8_t> master, Aead sealer, Aead opener)
      : udp_(std::move(udp)),
        server_(std::move(server)),
        method_(method),
        master_(std::move(master)),
        sealer_(std::move(sealer)),
        opener_(std::move(opener)),
        in_(65536),
        out_(65536 + 600) {}

  asio::awaitable<Result<std::size_t>> receive(asio::mutable_buffer b, Destination& from) override {
    for (;;) {
      Destination sender;
      auto r = co_await udp_->receive(asio::buffer(in_), sender);
      if (!r) co_return r.error();
      std::size_t n = *r;
      // Too short for a salt and a tag. Skipping it also keeps the size arithmetic below from
      // wrapping.
      if (n < method_.salt_size + Aead::tag_size) continue;
      auto key = subkey(master_, {in_.data(), method_.salt_size});
      opener_.rekey(key);
      std::uint8_t zero[Aead::nonce_size] = {};
      std::uint8_t* plain = in_.data() + method_.salt_size;
      std::size_t sealed = n - method_.salt_size;
      // Decrypts in place behind the salt. A failure drops only this datagram, and the loop waits
      // for the next one.
      if (!opener_.open(zero, {plain, sealed}, plain)) continue;  // not from our server
      std::size_t plain_size = sealed - Aead::tag_size;
      Destination d;
      d.network = Network::udp;
      auto a = parse_socks_address(plain, plain_size, d);
      if (!a || *a == 0) continue;
      // The caller gets the address carried inside the datagram, not sender, which is only the UDP
      // peer. from is left alone until a datagram has been accepted.
      from = d;
      co_return copy_out(b, plain + *a, plain_size - *a);
    }
  }

  asio::awaitable<Result<void>> send(asio::const_buffer b, const Destination& to) override {
    header_.clear();
    if (auto r = write_socks_address(header_, to.address, to.port); !r)
      co_return Error::wrap("shadowsocks: ", r.error());
    std::size_t plain_size = header_.size() + b.size();
    // Has to come before the copies into out_. With a 32-byte salt, 66136 - 32 - 16 leaves 66088
    // bytes for the address and the payload together.
    if (method_.salt_size + plain_size + Aead::tag_size > out_.size())
      co_return Error("shadowsocks: datagram too large");
    // The salt travels unencrypted in front, because the receiver needs it to derive the same key.
    crypto::random_bytes({out_.data(), method_.salt_size});
    auto key = subkey(master_, {out_.data(), method_.salt_size});
    sealer_.rekey(key);
    std::uint8_t* plain = out_.data() + method_.salt_size;
    std::memcpy(plain, header_.data(), header_.size());
    std::memcpy(plain + header_.size(), b.data(), b.size());
    std::uint8_t zero[Aead::nonce_size] = {};
    sealer_.seal(zero, {plain, plain_size}, plain);
    // Every datagram goes to the proxy server; the real target is in the sealed header.
    co_return co_await udp_->send(
        asio::buffer(out_.data(), method_.salt_size + plain_size + Aead::tag_size), server_);
  }

  void close() override { udp_->close(); }

 private:
  PacketConnPtr udp_;
  Destination server_;
  Method method_;
  std::vector<std::uint8_t> master_;
  Aead sealer_;
  Aead opener_;
  std::vector<std::uint8_t> in_;
  std::vector<std::uint8_t> out_;
  std::vector<std::uint8_t> header_;
};

// Keeps only the master key, from which each stream or datagram derives a subkey with its own
// salt. Streams and packet connections get copies of the key, so they don't depend on this object
// staying alive.
class ShadowsocksOutbound final : public Outbound {
 public:
  ShadowsocksOutbound(std::string tag, Address address, std::uint16_t port, Method method,
                      std::vector<std::uint8_t> master,
                      std::shared_ptr<transport::StreamDialer> dialer)
      : tag_(std::move(tag)),
        address_(std::move(address)),
        port_(port),
        method_(method),
        master_(std::move(master)),
        dialer_(std::move(dialer)) {}

  const std::string& tag() const override { return tag_; }

  asio::awaitable<Result<StreamPtr>> dial(const Destination& to) override {
    std::vector<std::uint8_t> target;
    if (auto r = write_socks_address(target, to.address, to.port); !r)
      co_return Error::wrap("shadowsocks: ", r.error());
    // Salt and one record holding the target: a 16-byte salt and a 7-byte target give 16 + 7 + 34
    // = 57 bytes. All of it is sealed before connecting, so a bad address or cipher failure costs
    // no connection.
    std::vector<std::uint8_t> first(method_.salt_size + target.size() + record_overhead);
    crypto::random_bytes({first.data(), method_.salt_size});
    auto key = subkey(master_, {first.data(), method_.salt_size});
    auto aead = Aead::make(method_.cipher, key, true);
    if (!aead) co_return aead.error();
    Sealer sealer(std::move(*aead));
    sealer.record(target.data(), target.size(), first.data() + method_.salt_size);
    auto s = co_await dialer_->connect(address_, port_);
    if (!s) co_return Error::wrap("shadowsocks: ", s.error());
    auto w = co_await (*s)->write(asio::buffer(first));
    if (!w) {
      (*s)->close();
      co_return Error::wrap("shadowsocks: ", w.error());
    }
    // The sealer moves on with two nonces used, so the first write continues the count where the
    // target record stopped.
    co_return StreamPtr(
        std::make_unique<ShadowsocksStream>(std::move(*s), method_, master_, std::move(sealer)));
  }

  asio::awaitable<Result<PacketConnPtr>> open_packet(const Destination& first) override {
    auto udp = co_await dialer_->open_udp();
    if (!udp) co_return Error::wrap("shadowsocks: ", udp.error());
    // This key only lets the contexts be set up. send and receive call rekey with a datagram's
    // subkey before each seal or open.
    std::vector<std::uint8_t> zero(method_.key_size);
    auto sealer = Aead::make(method_.cipher, zero, true);
    auto opener = Aead::make(method_.cipher, zero, false);
    if (!sealer || !opener) co_return Error("shadowsocks: cipher setup failed");
    Destination server{Network::udp, address_, port_};
    co_return PacketConnPtr(std::make_unique<ShadowsocksPacketConn>(
        std::move(*udp), server, method_, master_, std::move(*sealer), std::move(*opener)));
  }

 private:
  std::string tag_;
  Address address_;
  std::uint16_t port_;
  Method method_;
  std::vector<std::uint8_t> master_;
  std::shared_ptr<transport::StreamDialer> dialer_;
};

}  // namespace

Result<OutboundPtr> make_shadowsocks_outbound(const OutboundConfig& config,
                                              const OutboundEnv& env) {
  // The entry points into config.settings, which is valid during this call. The outbound gets only
  // copies and derived values, so it doesn't need the settings later.
  auto server = first_server(config.settings, "shadowsocks");
  if (!server) return server.error();
  auto name = string_field(*server->entry, "method", "shadowsocks");
  if (!name) return name.error();
  auto method = find_method(*name);
  if (!method) {
    // rfind with position 0 is a prefix test; these methods only get a different error text.
    if (name->rfind("2022-", 0) == 0)
      return Error("config: shadowsocks method " + quote(*name) + " isn't supported yet");
    return Error("config: shadowsocks method " + quote(*name) + " isn't supported");
  }
  auto password = string_field(*server->entry, "password", "shadowsocks");
  if (!password) return password.error();
  if (password->empty()) return Error("config: shadowsocks server has no password");
  auto dialer = transport::StreamDialer::create(config, env);
  if (!dialer) return dialer.error();
  return OutboundPtr(std::make_shared<ShadowsocksOutbound>(
      config.tag, server->address, server->port, *method, master_key(*password, method->key_size),
      std::move(*dialer)));
}

}  // namespace kestrune::engine::proxy
