#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/engine/sniff/quic.h"
#include "core/engine/sniff/tests/seal_initial.h"

namespace {

using kestrune::engine::sniff::Bytes;

// Random bytes almost never pass the packet's authentication, so half of the inputs are
// sealed into a valid Initial packet first: that reaches the frame parser and the reassembly.
std::vector<std::uint8_t> seal(Bytes frames) {
  static const std::uint8_t dcid[] = {0x83, 0x94, 0xc8, 0xf0, 0x3e, 0x51, 0x57, 0x08};
  static const auto keys = *kestrune::engine::sniff::client_initial_keys(dcid, 1);
  std::vector<std::uint8_t> payload(frames.begin(), frames.end());
  if (payload.size() > 4000) payload.resize(4000);
  return kestrune::engine::sniff::tests::seal_initial(keys, dcid, 1, 0, std::move(payload), 1162);
}

}  // namespace

// The first byte picks the mode: odd, the rest is datagrams split at each 0xff 0xfe pair; even,
// the rest is the plaintext of one Initial packet.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Bytes rest(data + 1, size - 1);
  if (data[0] & 1) {
    std::vector<Bytes> datagrams;
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
      if (rest[i] == 0xff && rest[i + 1] == 0xfe) {
        datagrams.push_back(rest.subspan(start, i - start));
        start = i + 2;
      }
    }
    datagrams.push_back(rest.subspan(start));
    (void)kestrune::engine::sniff::sniff_quic(datagrams);
  } else {
    auto packet = seal(rest);
    Bytes one[] = {packet};
    (void)kestrune::engine::sniff::sniff_quic(one);
  }
  return 0;
}
