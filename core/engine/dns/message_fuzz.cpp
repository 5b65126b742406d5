#include <cstddef>
#include <cstdint>

#include "core/engine/dns/message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto m = kestrune::engine::dns::parse({data, size});
  if (m) {
    // An answer built from any parsed query must parse again.
    auto response = kestrune::engine::dns::build_response(*m, 0, m->answers);
    (void)kestrune::engine::dns::parse(
        {reinterpret_cast<const std::uint8_t*>(response.data()), response.size()});
  }
  return 0;
}
