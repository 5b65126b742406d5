// Feeds arbitrary text to the configuration loader: it must answer with a value or an error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/engine/config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto c = kestrune::engine::config::load(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (!c.ok() && c.error().text().rfind("config: ", 0) != 0) __builtin_trap();
  return 0;
}
