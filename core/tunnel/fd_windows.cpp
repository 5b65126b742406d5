// The adapter look-up on Windows, where no TUN descriptor is handed in.
#include "core/tunnel/fd.h"

// clang-format off
#include <winsock2.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

namespace kestrune::tunnel {

Result<int> DuplicateDescriptor(int descriptor) {
  if (descriptor >= 0) return Error("no tunnel descriptor on Windows: pass -1");
  return -1;
}

void CloseDescriptor(int) {}

bool AdapterPresent(const std::string& name) {
  int n = MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), n);
  NET_LUID luid;
  return ConvertInterfaceAliasToLuid(wide.c_str(), &luid) == NO_ERROR;
}

}  // namespace kestrune::tunnel
