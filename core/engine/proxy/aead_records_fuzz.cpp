// The AEAD record readers of Shadowsocks and VMess on streams whose bytes, cuts, read sizes and
// corruption the input chooses. Records sealed here with the protocols' own keys must come out
// whole and in order; once a byte is changed, what comes out is still a prefix of what was sent
// (nothing forged is handed on). A VMess body of raw input bytes only must not crash the reader.
#include <fuzzer/FuzzedDataProvider.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/this_coro.hpp>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine/proxy/protocols.h"
#include "core/engine/proxy/shadowsocks_cipher.h"
#include "core/engine/proxy/vmess_body.h"

using namespace kestrune;
using namespace kestrune::engine;
using namespace kestrune::engine::proxy;

namespace {

// Serves its bytes in pieces of the sizes given (the last one repeats), then the end; keeps what
// is written to it.
class ScriptedStream final : public Stream {
 public:
  ScriptedStream(std::vector<std::uint8_t> bytes, std::vector<std::size_t> pieces)
      : bytes_(std::move(bytes)), pieces_(std::move(pieces)) {}
  asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer b) override {
    if (at_ == bytes_.size()) co_return std::size_t{0};
    // With pieces of 3 and 1 the reads give at most 3, 1, 1, 1 and so on. No pieces at all means
    // no limit besides the caller's buffer.
    std::size_t piece = pieces_.empty() ? bytes_.size() : pieces_[std::min(i_, pieces_.size() - 1)];
    // Pieces from cuts() are at least 1, so a read into a non-empty buffer gives 0 bytes only at
    // the real end.
    std::size_t n = std::min({b.size(), piece, bytes_.size() - at_});
    std::memcpy(b.data(), bytes_.data() + at_, n);
    at_ += n;
    ++i_;
    co_return n;
  }
  asio::awaitable<Result<void>> write(asio::const_buffer b) override {
    auto p = static_cast<const std::uint8_t*>(b.data());
    written.insert(written.end(), p, p + b.size());
    co_return ok();
  }
  asio::awaitable<Result<void>> shutdown_write() override { co_return ok(); }
  void close() override {}
  std::vector<std::uint8_t> written;

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::size_t> pieces_;
  std::size_t at_ = 0, i_ = 0;
};

// Hands out one prepared stream.
class ScriptedDialer final : public SystemDialer {
 public:
  explicit ScriptedDialer(std::unique_ptr<ScriptedStream> s) : stream_(std::move(s)) {}
  asio::awaitable<Result<StreamPtr>> connect(const Address&, std::uint16_t) override {
    // The stream is moved out by the first connect, so a second dial is reported as an error and
    // not given an empty stream.
    if (!stream_) co_return Error("dialed twice");
    co_return StreamPtr(std::move(stream_));
  }
  asio::awaitable<Result<PacketConnPtr>> open_udp() override { co_return Error("no udp"); }

 private:
  std::unique_ptr<ScriptedStream> stream_;
};

// Payload sizes up to max, empty, small and the largest as often as any other.
std::vector<std::size_t> sizes(FuzzedDataProvider& in, std::size_t count, std::size_t max) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < count; ++i) {
    // Once the input is used up this draws the low bound, 0, so the remaining payloads are empty.
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        out.push_back(0);
        break;
      case 1:
        out.push_back(in.ConsumeIntegralInRange<std::size_t>(1, 64));
        break;
      case 2:
        out.push_back(max);
        break;
      default:
        out.push_back(in.ConsumeIntegralInRange<std::size_t>(0, max));
    }
  }
  return out;
}

// Cuts and read sizes from 1 to max; max once the input is used up (small cuts are slow to
// run, so they are the input's choice, not its default).
std::vector<std::size_t> cuts(FuzzedDataProvider& in, std::size_t count, std::size_t max) {
  std::vector<std::size_t> out;
  // Subtracting turns the exhausted draw of 0 into max: for a max of 20000, a draw of 0 gives
  // 20000 and a draw of 19999 gives 1. The result is never 0.
  for (std::size_t i = 0; i < count; ++i)
    out.push_back(max - in.ConsumeIntegralInRange<std::size_t>(0, max - 1));
  return out;
}

// Traps unless got is a prefix of sent, and with whole set unless they are equal. For "abcdef"
// sent, "abc" passes only when whole is false. The trap kills the process, which is how the fuzzer
// learns of a failing input.
void check_delivered(const std::string& got, const std::string& sent, bool whole) {
  if (got.size() > sent.size() || sent.compare(0, got.size(), got) != 0) __builtin_trap();
  if (whole && got != sent) __builtin_trap();
}

// Seals records by hand into wire, maybe changes one byte, then reads them back through a real
// outbound whose dialer hands out the scripted stream.
asio::awaitable<void> shadowsocks_case(FuzzedDataProvider& in) {
  const char* password = "fuzz";
  auto method = *shadowsocks::find_method("aes-128-gcm");
  auto master = shadowsocks::master_key(password, method.key_size);
  std::vector<std::uint8_t> wire = in.ConsumeBytes<std::uint8_t>(method.salt_size);
  // ConsumeBytes() gives fewer bytes when the input runs short; the salt is then filled up with
  // zeros to its full length.
  wire.resize(method.salt_size);
  // The subkey is derived while wire holds nothing but the salt, so this has to come before the
  // first record is appended.
  auto aead = crypto::Aead::make(method.cipher, shadowsocks::subkey(master, wire), true);
  shadowsocks::Nonce nonce;
  std::string sent;
  for (std::size_t size : sizes(in, in.ConsumeIntegralInRange<std::size_t>(0, 6), 0x3FFF)) {
    // The fill letter depends on how much was sent before: after 30 bytes it is 'e', as 30 % 26 is
    // 4. Records that come out lost or swapped thus usually show up as wrong letters.
    std::string payload(size, char('a' + sent.size() % 26));
    std::uint8_t len[2] = {std::uint8_t(size >> 8), std::uint8_t(size)};
    std::size_t at = wire.size();
    // A record is the sealed 2-byte length with its 16-byte tag, then the sealed payload with its
    // own tag. A payload of 5 bytes takes 39.
    wire.resize(at + 2 + 16 + size + 16);
    aead->seal(nonce.bytes, {len, 2}, wire.data() + at);
    // The length and the payload are sealed separately and each uses up a nonce, so the reader
    // stays in step only if it also counts two per record.
    nonce.next();
    aead->seal(nonce.bytes, crypto::bytes_of(payload), wire.data() + at + 2 + 16);
    nonce.next();
    sent += payload;
  }
  bool corrupt = in.ConsumeBool();
  // The XOR always changes the byte. It may hit the salt too, which gives the reader a different
  // subkey, so that nothing at all should open.
  if (corrupt) wire[in.ConsumeIntegralInRange<std::size_t>(0, wire.size() - 1)] ^= 0x20;
  auto pieces = cuts(in, 4, 20000);
  auto reads = cuts(in, 4, 70000);
  std::uint8_t waits = in.ConsumeIntegral<std::uint8_t>();

  OutboundConfig cfg;
  cfg.tag = "proxy";
  cfg.protocol = "shadowsocks";
  cfg.settings = {{"servers", nlohmann::json::array({{{"address", "127.0.0.1"},
                                                      {"port", 1},
                                                      {"method", "aes-128-gcm"},
                                                      {"password", password}}})}};
  OutboundEnv env;
  env.executor = co_await asio::this_coro::executor;
  auto stream = std::make_unique<ScriptedStream>(std::move(wire), pieces);
  // A lambda that held the unique_ptr itself couldn't be copied; the shared holder keeps it
  // copyable while the stream still has one owner.
  auto shared = std::make_shared<std::unique_ptr<ScriptedStream>>(std::move(stream));
  env.dialer = [shared](const SockOpt&) -> std::unique_ptr<SystemDialer> {
    return std::make_unique<ScriptedDialer>(std::move(*shared));
  };
  auto out = make_shadowsocks_outbound(cfg, env);
  if (!out) __builtin_trap();
  auto s = co_await (*out)->dial({Network::tcp, Address::of_domain("example.com"), 443});
  if (!s) __builtin_trap();
  std::string got;
  std::vector<std::uint8_t> buf(70000);
  bool error = false;
  for (std::size_t i = 0;; ++i) {
    // Each bit of waits decides for one read in eight: the value 5 waits before reads 0, 2, 8, 10
    // and so on.
    if (waits & (1u << (i % 8))) {
      auto w = co_await (*s)->wait_readable();
      if (!w) __builtin_trap();  // a scripted stream never fails to wait
    }
    std::size_t size = reads[i % reads.size()];
    auto n = co_await (*s)->read(asio::buffer(buf.data(), size));
    if (!n) {
      error = true;
      break;
    }
    // Read sizes are at least 1, so 0 means the end. A reader that returned 0 for an empty record
    // would stop the loop early, and the check below would miss the data after it.
    if (*n == 0) break;
    if (*n > size) __builtin_trap();
    got.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
  check_delivered(got, sent, !corrupt);
  if (!corrupt && error) __builtin_trap();
}

// Writes a body with BodyWriter, or takes raw input bytes in its place, and reads it back chunk by
// chunk with BodyReader under the same options, key and iv.
asio::awaitable<void> vmess_case(FuzzedDataProvider& in) {
  using namespace vmess;
  const Security kinds[] = {Security::aes_128_gcm, Security::chacha20_poly1305, Security::none};
  Security security = kinds[in.ConsumeIntegralInRange<int>(0, 2)];
  BodyOptions options = BodyOptions::for_security(security);
  Key16 key{}, iv{};
  auto k = in.ConsumeBytes<std::uint8_t>(16);
  auto v = in.ConsumeBytes<std::uint8_t>(16);
  std::copy(k.begin(), k.end(), key.begin());
  std::copy(v.begin(), v.end(), iv.begin());
  bool raw = in.ConsumeBool();
  std::string sent;
  std::vector<std::uint8_t> wire;
  bool corrupt = false;
  if (!raw) {
    // This stream is only written to; its collected bytes become the wire that source serves
    // below.
    ScriptedStream sink({}, {});
    BodyWriter writer(options, key, iv);
    for (std::size_t size : sizes(in, in.ConsumeIntegralInRange<std::size_t>(0, 5), 20000)) {
      std::string payload(size, char('A' + sent.size() % 26));
      if (!(co_await writer.write(sink, reinterpret_cast<const std::uint8_t*>(payload.data()),
                                  payload.size())))
        __builtin_trap();
      sent += payload;
    }
    if (!(co_await writer.write_end(sink))) __builtin_trap();
    wire = std::move(sink.written);
    corrupt = in.ConsumeBool();
    if (corrupt) wire[in.ConsumeIntegralInRange<std::size_t>(0, wire.size() - 1)] ^= 0x01;
  }
  auto pieces = cuts(in, 4, 20000);
  auto reads = cuts(in, 4, 70000);
  std::uint8_t direct = in.ConsumeIntegral<std::uint8_t>();
  // Taken last because it empties the input; the cuts, read sizes and direct mask have to be drawn
  // before it.
  if (raw) wire = in.ConsumeRemainingBytes<std::uint8_t>();
  ScriptedStream source(std::move(wire), pieces);
  BodyReader reader(options, key, iv);
  std::string got;
  std::vector<std::uint8_t> buf(70000);
  bool ended = false, error = false;
  // The limit stops a reader that hands out chunks forever. On an intact body, reaching it leaves
  // ended false, which traps below.
  for (std::size_t i = 0; i < 100000; ++i) {
    std::span<std::uint8_t> into;
    // A set bit offers the reader a buffer to decode into; otherwise into stays empty. The result
    // is taken from c->data in both cases.
    if (direct & (1u << (i % 8)))
      into = {buf.data(), std::min(buf.size(), reads[i % reads.size()])};
    auto c = co_await reader.next(source, true, into);
    if (!c) {
      error = true;
      break;
    }
    if (c->got != BodyReader::Got::chunk) {
      ended = c->got == BodyReader::Got::end;
      break;
    }
    got.append(reinterpret_cast<const char*>(c->data.data()), c->data.size());
  }
  // Raw bytes have no expected output, so getting here without a crash is the whole test.
  if (raw) co_return;
  // Without authentication a changed payload byte can come out unnoticed, so a corrupted body is
  // checked only for the two AEAD kinds.
  bool authenticated = security != Security::none;
  if (!corrupt) {
    check_delivered(got, sent, true);
    // An intact body has to finish with its end marker, not just deliver the right bytes.
    if (error || !ended) __builtin_trap();
  } else if (authenticated) {
    check_delivered(got, sent, false);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  asio::io_context io;
  bool vmess = in.ConsumeBool();
  // Only the chosen case is created. It holds in by reference, which is fine because run() returns
  // only after the coroutine is done.
  asio::co_spawn(io, vmess ? vmess_case(in) : shadowsocks_case(in), asio::detached);
  io.run();
  return 0;
}
