// Our headers first: the Windows headers define "interface" as a macro.
#include "core/engine/transport/system_dialer.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

namespace kestrune::engine::transport {
namespace {

// The interface is named as Windows shows it (its alias, "Ethernet"), or by its short name.
Result<NET_IFINDEX> interface_index(const std::string& name) {
  int wide_len =
      MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wide_len), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(),
                      wide_len);
  NET_LUID luid;
  NET_IFINDEX index = 0;
  if (ConvertInterfaceAliasToLuid(wide.c_str(), &luid) == NO_ERROR &&
      ConvertInterfaceLuidToIndex(&luid, &index) == NO_ERROR) {
    return index;
  }
  index = if_nametoindex(name.c_str());
  if (index == 0) return Error("bind to " + name + ": no such interface");
  return index;
}

}  // namespace

Result<void> bind_to_interface(asio::detail::socket_type socket, bool ipv6,
                               const std::string& device) {
  auto index = interface_index(device);
  if (!index.ok()) return index.error();
  int rc;
  if (ipv6) {
    // IPV6_UNICAST_IF takes the index in host order; a dual-stack socket also needs the IPv4 one.
    DWORD host_order = *index;
    rc = setsockopt(socket, IPPROTO_IPV6, IPV6_UNICAST_IF,
                    reinterpret_cast<const char*>(&host_order), sizeof host_order);
    if (rc == 0) {
      DWORD net_order = htonl(*index);
      setsockopt(socket, IPPROTO_IP, IP_UNICAST_IF, reinterpret_cast<const char*>(&net_order),
                 sizeof net_order);
    }
  } else {
    // IP_UNICAST_IF takes the index in network byte order.
    DWORD net_order = htonl(*index);
    rc = setsockopt(socket, IPPROTO_IP, IP_UNICAST_IF, reinterpret_cast<const char*>(&net_order),
                    sizeof net_order);
  }
  if (rc != 0) {
    return Error("bind to " + device + ": error " + std::to_string(WSAGetLastError()));
  }
  return ok();
}

}  // namespace kestrune::engine::transport
