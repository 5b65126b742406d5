// Any text through Vet: it must answer (a configuration or an error), never crash or hang,
// and what it gives must be a configuration it accepts again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/service/vetting/vet.h"

namespace {

kestrune::Result<std::vector<asio::ip::address>> answer(const kestrune::Context&,
                                                        const std::string& host) {
  // Deterministic answers of every kind, chosen by the name.
  switch (host.size() % 5) {
    case 0:
      return std::vector<asio::ip::address>{asio::ip::make_address("192.0.2.1")};
    case 1:
      return std::vector<asio::ip::address>{asio::ip::make_address("2001:db8::1")};
    case 2:
      return std::vector<asio::ip::address>{asio::ip::make_address("::ffff:192.0.2.2"),
                                            asio::ip::make_address("2001:db8::2")};
    case 3:
      return std::vector<asio::ip::address>{};
    default:
      return kestrune::Error("lookup failed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string config(reinterpret_cast<const char*>(data), size);
  const kestrune::service::Resolver resolver = answer;
  auto out =
      kestrune::service::Vet(kestrune::Context::background(), config, "Kestrune", "eth0", resolver);
  if (!out) return 0;
  auto again =
      kestrune::service::Vet(kestrune::Context::background(), *out, "Kestrune", "eth0", resolver);
  if (!again || *again != *out) std::abort();
  return 0;
}
