#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrune::engine::proxy::crypto {

// SHAKE128 with an output that is read a little at a time for as long as a stream lasts.
// OpenSSL 3.0 can only finalize an XOF once with a fixed length, so the sponge is kept here; its
// output is checked against OpenSSL's one-shot SHAKE128 in the tests.
class Shake128 {
 public:
  explicit Shake128(std::span<const std::uint8_t> seed);
  void squeeze(std::uint8_t* out, std::size_t n);
  // The next two output bytes as a big-endian number.
  std::uint16_t next16();

 private:
  static constexpr std::size_t rate = 168;
  void permute();
  std::array<std::uint64_t, 25> state_{};
  std::array<std::uint8_t, rate> block_{};
  std::size_t offset_ = rate;
};

}  // namespace kestrune::engine::proxy::crypto
