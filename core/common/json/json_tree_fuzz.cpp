// Whatever parses must encode to a text that parses back to the same tree and encodes to the
// same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/common/json/encode.h"
#include "core/common/json/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = kestrune::json::parse_first(text);
  if (!first) return 0;
  std::string once = kestrune::json::encode(first->value);
  auto again = kestrune::json::parse(once);
  if (!again) std::abort();
  if (!(*again == first->value)) std::abort();
  if (kestrune::json::encode(*again) != once) std::abort();
  return 0;
}
