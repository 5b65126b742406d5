// Writes the service's systemd unit for an installed program path, as "kestrune-vpn install"
// would write it, so the package ships the same unit.
//   kestrune-vpn-unit EXECUTABLE OUT
#include <cstdio>
#include <fstream>

#include "core/cmd/kestrune-vpn/systemd.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kestrune-vpn-unit EXECUTABLE OUT\n");
    return 2;
  }
  auto text = kestrune::vpn::UnitText(argv[1]);
  if (!text) {
    std::fprintf(stderr, "kestrune-vpn-unit: %s\n", text.error().text().c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << *text;
  return out.good() ? 0 : 1;
}
