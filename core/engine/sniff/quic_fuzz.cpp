#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/engine/sniff/quic.h"

// The input is split into datagrams at each 0xff 0xfe pair, so one input can be several.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<kestrune::engine::sniff::Bytes> datagrams;
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < size; ++i) {
    if (data[i] == 0xff && data[i + 1] == 0xfe) {
      datagrams.emplace_back(data + start, i - start);
      start = i + 2;
    }
  }
  datagrams.emplace_back(data + start, size - start);
  (void)kestrune::engine::sniff::sniff_quic(datagrams);
  return 0;
}
