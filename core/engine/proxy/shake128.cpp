/*
 * Runs the Keccak sponge behind SHAKE128 as an endless byte stream. The constructor absorbs and
 * pads the whole seed but leaves the last permutation to the first squeeze. From then on squeeze
 * copies from a buffered 168-byte block and permutes again only once that block is used up, so how
 * reads are split doesn't change the bytes.
 */
#include "core/engine/proxy/shake128.h"

#include <cstring>

namespace kestrune::engine::proxy::crypto {

namespace {

constexpr std::uint64_t round_constants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808AULL, 0x8000000080008000ULL,
    0x000000000000808BULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008AULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000AULL,
    0x000000008000808BULL, 0x800000000000008BULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800AULL, 0x800000008000000AULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};

constexpr int rotations[25] = {0,  1,  62, 28, 27, 36, 44, 6,  55, 20, 3,  10, 43,
                               25, 39, 41, 45, 15, 21, 8,  18, 2,  61, 56, 14};

// Zero is handled apart because shifting a 64-bit value by 64 is undefined, and lane 0 has
// rotation 0.
inline std::uint64_t rotl(std::uint64_t v, int n) {
  return n == 0 ? v : (v << n) | (v >> (64 - n));
}

std::uint64_t load_le(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void store_le(std::uint64_t v, std::uint8_t* p) {
  for (int i = 0; i < 8; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

}  // namespace

Shake128::Shake128(std::span<const std::uint8_t> seed) {
  // Absorb; the seeds used here are far shorter than one block but any length works.
  std::array<std::uint8_t, rate> block{};
  std::size_t i = 0;
  while (seed.size() - i >= rate) {
    for (std::size_t w = 0; w < rate / 8; ++w) state_[w] ^= load_le(seed.data() + i + 8 * w);
    permute();
    i += rate;
  }
  std::memcpy(block.data(), seed.data() + i, seed.size() - i);
  // The loop leaves 0 to 167 bytes, so the padding fits in this block. With 167 left, both XORs
  // hit the last byte and give 0x9F, which plain assignment would lose.
  block[seed.size() - i] ^= 0x1F;
  block[rate - 1] ^= 0x80;
  for (std::size_t w = 0; w < rate / 8; ++w) state_[w] ^= load_le(block.data() + 8 * w);
}

void Shake128::permute() {
  auto& a = state_;
  for (int round = 0; round < 24; ++round) {
    std::uint64_t c[5], d[5];
    for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
    for (int x = 0; x < 5; ++x) d[x] = c[(x + 4) % 5] ^ rotl(c[(x + 1) % 5], 1);
    // Lane (x, y) sits at x + 5 * y, so i % 5 is its column.
    for (int i = 0; i < 25; ++i) a[i] ^= d[i % 5];
    // Lanes move into a separate array because the next step reads neighbours that must not be
    // overwritten yet.
    std::uint64_t b[25];
    for (int x = 0; x < 5; ++x)
      for (int y = 0; y < 5; ++y)
        b[y + 5 * ((2 * x + 3 * y) % 5)] = rotl(a[x + 5 * y], rotations[x + 5 * y]);
    for (int x = 0; x < 5; ++x)
      for (int y = 0; y < 5; ++y)
        a[x + 5 * y] = b[x + 5 * y] ^ (~b[(x + 1) % 5 + 5 * y] & b[(x + 2) % 5 + 5 * y]);
    a[0] ^= round_constants[round];
  }
}

void Shake128::squeeze(std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    // offset_ starts at rate, so the first call lands here and finishes the absorb.
    if (offset_ == rate) {
      permute();
      for (std::size_t w = 0; w < rate / 8; ++w) store_le(state_[w], block_.data() + 8 * w);
      offset_ = 0;
    }
    std::size_t take = std::min(n, rate - offset_);
    std::memcpy(out, block_.data() + offset_, take);
    offset_ += take;
    out += take;
    n -= take;
  }
}

std::uint16_t Shake128::next16() {
  std::uint8_t b[2];
  squeeze(b, 2);
  return std::uint16_t((b[0] << 8) | b[1]);
}

}  // namespace kestrune::engine::proxy::crypto
