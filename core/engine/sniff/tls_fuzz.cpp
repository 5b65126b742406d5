/*
 * Feeds fuzz input to sniff_tls as a stream's first bytes.
 */
#include <cstddef>
#include <cstdint>

#include "core/engine/sniff/tls.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kestrune::engine::sniff::sniff_tls({data, size});
  return 0;
}
