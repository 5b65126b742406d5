/*
 * Passes arbitrary libFuzzer input to sniff_http to expose crashes and memory errors.
 */
#include <cstddef>
#include <cstdint>

#include "core/engine/sniff/http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kestrune::engine::sniff::sniff_http({data, size});
  return 0;
}
