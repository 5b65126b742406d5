#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/engine/routing/geodata.h"

// Routing lists come from an unprivileged client: every input must fail cleanly.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view file(reinterpret_cast<const char*>(data), size);
  (void)kestrune::engine::routing::read_codes(file);
  (void)kestrune::engine::routing::read_geosite(file, "a");
  (void)kestrune::engine::routing::read_geoip(file, "a");
  return 0;
}
