/*
 * Computes Internet checksums in pieces: partial sums are chained through the sum argument, folded
 * to 16 bits after each piece, and inverted once at the end.
 */
#include "core/engine/netstack/checksum.h"

#include <cstring>

namespace kestrune::engine::netstack {
namespace {

// Adding the carry back can carry again, hence the loop: 0x1ffff gives 0x10000, then 1.
std::uint32_t fold(std::uint64_t acc) {
  while (acc >> 16) acc = (acc & 0xffff) + (acc >> 16);
  return static_cast<std::uint32_t>(acc);
}

std::uint16_t to_big_endian_value(std::uint16_t native) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(&native);
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

}  // namespace

std::uint32_t checksum_sum(const std::uint8_t* data, std::size_t size, std::uint32_t sum) {
  // Summing native-order words and swapping once at the end gives the same one's-complement
  // sum as summing big-endian words (the sum is byte-order independent).
  std::uint64_t acc = 0;
  while (size >= 8) {
    std::uint64_t w;
    std::memcpy(&w, data, 8);
    // Two 32-bit halves leave the 64-bit total room for carries, and folding later reduces them as
    // if they were 16-bit words.
    acc += (w & 0xffffffffu) + (w >> 32);
    data += 8;
    size -= 8;
  }
  while (size >= 2) {
    std::uint16_t w;
    std::memcpy(&w, data, 2);
    acc += w;
    data += 2;
    size -= 2;
  }
  if (size) {
    // The last odd byte takes the first place in memory and a zero the second, as if the data were
    // padded.
    std::uint16_t w = 0;
    std::memcpy(&w, data, 1);
    acc += w;
  }
  std::uint32_t piece = to_big_endian_value(static_cast<std::uint16_t>(fold(acc)));
  return fold(static_cast<std::uint64_t>(sum) + piece);
}

std::uint32_t checksum_sum_at(const std::uint8_t* data, std::size_t size, std::size_t offset,
                              std::uint32_t sum) {
  if (!(offset & 1)) return checksum_sum(data, size, sum);
  std::uint32_t piece = checksum_sum(data, size);
  // At an odd offset each byte belongs in the other half of its word: a lone 0x12 sums to 0x1200
  // and must count as 0x0012.
  piece = ((piece & 0xff) << 8) | (piece >> 8);
  return fold(std::uint64_t{sum} + piece);
}

std::uint16_t checksum_finish(std::uint32_t sum) {
  return static_cast<std::uint16_t>(~fold(sum) & 0xffff);
}

std::uint32_t pseudo_header_sum(bool v6, const std::uint8_t* src, const std::uint8_t* dst,
                                std::uint8_t protocol, std::size_t length) {
  std::size_t alen = v6 ? 16 : 4;
  std::uint32_t sum = checksum_sum(src, alen);
  sum = checksum_sum(dst, alen, sum);
  std::uint64_t acc = sum;
  acc += protocol;
  acc += (length >> 16) & 0xffff;
  acc += length & 0xffff;
  return fold(acc);
}

}  // namespace kestrune::engine::netstack
