#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrune::engine::netstack {

// Internet checksum pieces (one's-complement sum of big-endian 16-bit words). Partial sums are
// added together and finished once; every piece but the last must have an even length.
std::uint32_t checksum_sum(const std::uint8_t* data, std::size_t size, std::uint32_t sum = 0);
// The same for a piece that starts `offset` bytes into the summed range, of any length: a piece
// after one of odd length has its bytes in the other halves of the words.
std::uint32_t checksum_sum_at(const std::uint8_t* data, std::size_t size, std::size_t offset,
                              std::uint32_t sum);
// The checksum field value for a finished sum.
std::uint16_t checksum_finish(std::uint32_t sum);
// Sum of the pseudo-header for a TCP/UDP checksum (v6: 16-byte addresses, else 4-byte).
std::uint32_t pseudo_header_sum(bool v6, const std::uint8_t* src, const std::uint8_t* dst,
                                std::uint8_t protocol, std::size_t length);

}  // namespace kestrune::engine::netstack
