// Vision's frame reader on arbitrary bytes, cut into pieces where the first byte says.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/engine/proxy/vision.h"

using namespace kestrune::engine::proxy;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Pieces have 1 to 256 bytes; the added one keeps a zero byte from giving empty pieces that
  // never advance.
  std::size_t piece = std::size_t(data[0]) + 1;
  vision::Uuid id{};
  // The id comes from the very bytes decoded below, which gets the input past the id check and
  // into the frames.
  for (std::size_t i = 0; i < 16 && i + 1 < size; ++i) id[i] = data[1 + i];  // often matching
  vision::Decoder decoder(id);
  vision::TrafficState state;
  std::vector<std::uint8_t> out;
  for (std::size_t at = 1; at < size && decoder.mode() == vision::Mode::framed;) {
    std::size_t n = std::min(piece, size - at);
    std::size_t before = out.size();
    auto used = decoder.decode(data + at, n, out);
    if (!used) break;
    if (*used > n) __builtin_trap();
    if (out.size() > before) state.observe(out.data() + before, out.size() - before);
    at += *used;
    // While framed, the decoder must take the whole piece.
    if (*used < n && decoder.mode() == vision::Mode::framed) __builtin_trap();
  }
  return 0;
}
