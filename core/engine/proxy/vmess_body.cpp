/*
 * Turns a byte stream into VMess body chunks and back. The writer seals payload into an output
 * buffer and sends several chunks at once; the reader gathers bytes in an input buffer and opens
 * one chunk per call. Both ends keep a chunk counter for the nonces and a SHAKE128 stream for
 * padding lengths and length masks. These advance in step with the peer's, so chunks must be
 * handled in order and exactly once. Without chunking the bytes pass through unchanged.
 */
#include "core/engine/proxy/vmess_body.h"

#include <cstring>

namespace kestrune::engine::proxy::vmess {

namespace {

// Enough chunks that a 64 KiB write leaves as one write to the network.
constexpr std::size_t chunks_per_write = 9;
// The most a chunk adds to its payload: 2 length bytes, a 16-byte tag and up to 63 bytes of
// padding, rounded up to 64.
constexpr std::size_t max_chunk_overhead = 2 + 16 + 64;
// Nine chunks of 8110 bytes carry 72990, enough for 65536; eight would carry just 64880.
constexpr std::size_t max_write_payload = chunks_per_write * max_chunk_payload;

// Securities none and zero have no cipher; the writer and reader take the empty result as payload
// sent bare.
std::optional<crypto::Aead> make_aead(Security s, const Key16& key, bool seal) {
  if (s != Security::aes_128_gcm && s != Security::chacha20_poly1305) return std::nullopt;
  auto k = body_cipher_key(s, key);
  auto a = crypto::Aead::make(s == Security::aes_128_gcm ? crypto::AeadCipher::aes_128_gcm
                                                         : crypto::AeadCipher::chacha20_poly1305,
                              k, seal);
  if (!a) return std::nullopt;
  return std::move(*a);
}

}  // namespace

BodyOptions BodyOptions::for_security(Security s) {
  BodyOptions o;
  o.security = s;
  bool aead = s == Security::aes_128_gcm || s == Security::chacha20_poly1305;
  o.chunked = s != Security::zero;
  o.masking = s != Security::zero;
  o.padding = aead;
  return o;
}

void chunk_nonce(const Key16& iv, std::uint16_t count, std::uint8_t* nonce) {
  std::memcpy(nonce, iv.data(), 12);
  nonce[0] = std::uint8_t(count >> 8);
  nonce[1] = std::uint8_t(count);
}

std::vector<std::uint8_t> body_cipher_key(Security s, const Key16& key) {
  // AES-128 uses the 16 bytes as they are, while ChaCha20 needs 32, which the two MD5 results
  // supply.
  if (s != Security::chacha20_poly1305) return {key.begin(), key.end()};
  auto a = crypto::md5({key.data(), key.size()});
  auto b = crypto::md5({a.data(), a.size()});
  std::vector<std::uint8_t> out(a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

BodyWriter::BodyWriter(BodyOptions options, const Key16& key, const Key16& iv)
    : options_(options),
      aead_(make_aead(options.security, key, true)),
      shake_({iv.data(), iv.size()}),
      iv_(iv),
      out_(max_write_payload + chunks_per_write * max_chunk_overhead) {
  crypto::random_bytes({reinterpret_cast<std::uint8_t*>(&filler_), sizeof filler_});
}

namespace {

// Padding bytes only hide lengths and carry nothing: a fast generator seeded from the system's
// random source fills them (splitmix64).
void fill_padding(std::uint64_t& state, std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // The last round may be short: 20 bytes are filled as 8, 8 and 4.
    std::size_t k = std::min<std::size_t>(n, 8);
    std::memcpy(out, &z, k);
    out += k;
    n -= k;
  }
}

}  // namespace

// Writes one chunk at out and returns its full size. The caller provides room for n plus
// max_chunk_overhead.
std::size_t BodyWriter::seal(const std::uint8_t* p, std::size_t n, std::uint8_t* out) {
  // The padding is drawn before the length mask, and the reader draws in the same order. Swapping
  // them would garble the lengths.
  std::size_t padding = options_.padding ? shake_.next16() % 64 : 0;
  std::size_t body = n + (aead_ ? crypto::Aead::tag_size : 0);
  // The length counts payload, tag and padding but not itself: 100 bytes with a 16-byte tag and 10
  // of padding give 126, and 128 bytes go out.
  std::uint16_t size = std::uint16_t(body + padding);
  if (options_.masking) size ^= shake_.next16();
  out[0] = std::uint8_t(size >> 8);
  out[1] = std::uint8_t(size);
  if (aead_) {
    std::uint8_t nonce[12];
    chunk_nonce(iv_, count_++, nonce);
    aead_->seal(nonce, {p, n}, out + 2);
  } else {
    std::memcpy(out + 2, p, n);
  }
  if (padding) fill_padding(filler_, out + 2 + body, padding);
  return 2 + body + padding;
}

asio::awaitable<Result<void>> BodyWriter::write(Stream& s, const std::uint8_t* p, std::size_t n,
                                                bool one_chunk) {
  if (!options_.chunked) co_return co_await s.write(asio::buffer(p, n));
  if (one_chunk && n > max_chunk_payload) co_return Error("vmess: datagram too large");
  while (n > 0) {
    // 100000 bytes leave as two writes: 72990 in 9 chunks, then 27010 in 4.
    std::size_t take = std::min(n, max_write_payload);
    std::size_t chunks = (take + max_chunk_payload - 1) / max_chunk_payload;
    // Padding lengths aren't known yet, so room is taken for the worst case and used counts what
    // was really filled.
    std::uint8_t* out = out_.get(take + chunks * max_chunk_overhead);
    std::size_t used = 0;
    while (take > 0) {
      std::size_t k = std::min(take, max_chunk_payload);
      used += seal(p, k, out + used);
      p += k;
      take -= k;
      n -= k;
    }
    auto w = co_await s.write(asio::buffer(out, used));
    out_.done(used);
    if (!w) co_return w;
  }
  co_return ok();
}

asio::awaitable<Result<void>> BodyWriter::write_end(Stream& s) {
  // An unchunked body has no end mark; it ends when the connection's sending side closes.
  if (!options_.chunked) co_return ok();
  std::uint8_t* out = out_.get(max_chunk_overhead);
  std::size_t used = seal(nullptr, 0, out);
  auto w = co_await s.write(asio::buffer(out, used));
  out_.done(used);
  co_return w;
}

BodyReader::BodyReader(BodyOptions options, const Key16& key, const Key16& iv)
    : options_(options),
      aead_(make_aead(options.security, key, false)),
      shake_({iv.data(), iv.size()}),
      iv_(iv),
      in_(64 * 1024) {}

Result<BodyReader::Chunk> BodyReader::take(std::span<std::uint8_t> into) {
  // The previous chunk's bytes are dropped only now, because the span returned last time may point
  // into them.
  in_.consume(pending_consume_);
  pending_consume_ = 0;
  if (!options_.chunked) {
    if (in_.size() == 0) return not_ready(1);
    pending_consume_ = in_.size();
    return Chunk{Got::chunk, std::span<std::uint8_t>(in_.data(), in_.size())};
  }
  // The length is decoded once and kept in size_ while the body arrives. Decoding it again would
  // draw new numbers from shake_ and lose step with the sender.
  if (!size_) {
    if (in_.size() < 2) return not_ready(2);
    std::size_t padding = options_.padding ? shake_.next16() % 64 : 0;
    std::uint16_t size = std::uint16_t((in_.data()[0] << 8) | in_.data()[1]);
    if (options_.masking) size ^= shake_.next16();
    size_.emplace(size, padding);
  }
  auto [size, padding] = *size_;
  std::size_t tag = aead_ ? crypto::Aead::tag_size : 0;
  // Keeps the two subtractions below from wrapping around.
  if (size < padding + tag) return Error("vmess: bad chunk length");
  if (in_.size() < 2 + std::size_t(size)) return not_ready(2 + std::size_t(size));
  size_.reset();
  std::uint8_t* body = in_.data() + 2;
  std::size_t body_size = size - padding;
  std::size_t plain = body_size - tag;
  std::uint8_t* to = body;
  if (aead_) {
    // Opens into the caller's memory if the whole payload fits, otherwise in place. A chunk
    // without a cipher stays in the input buffer either way.
    if (into.data() != nullptr && plain <= into.size()) to = into.data();
    std::uint8_t nonce[12];
    chunk_nonce(iv_, count_++, nonce);
    if (!aead_->open(nonce, {body, body_size}, to)) return Error("vmess: bad chunk");
  }
  pending_consume_ = 2 + std::size_t(size);
  // A chunk without payload, even if it has a tag and padding, marks the end of the body.
  if (plain == 0) return Chunk{Got::end, {}};
  return Chunk{Got::chunk, std::span<std::uint8_t>(to, plain)};
}

// Records how many buffered bytes the next step takes, which next() then asks fill() for.
BodyReader::Chunk BodyReader::not_ready(std::size_t need) {
  need_ = need;
  return Chunk{Got::not_ready, {}};
}

asio::awaitable<Result<BodyReader::Chunk>> BodyReader::next(Stream& s, bool may_read,
                                                            std::span<std::uint8_t> into) {
  for (;;) {
    auto c = take(into);
    if (!c || c->got != Got::not_ready || !may_read) co_return c;
    auto got = co_await in_.fill(s, need_);
    if (!got) co_return got.error();
    // More bytes have come, so the chunk is tried again. Otherwise the stream is over: a length
    // still held in size_ means that a chunk was cut off.
    if (*got) continue;
    if (!options_.chunked || !size_) co_return Chunk{Got::end, {}};  // ended between chunks
    co_return Error("vmess: the stream ended inside a chunk");
  }
}

}  // namespace kestrune::engine::proxy::vmess
