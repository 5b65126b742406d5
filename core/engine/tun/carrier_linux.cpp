/*
 * Asks the kernel for one interface's link flags with a single rtnetlink request and reply, on a
 * socket that lives only for the call, so repeated polling keeps no state.
 */
#include "core/engine/tun/carrier_linux.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrune::engine::tun {
namespace {

constexpr unsigned kLowerUp = 0x10000;  // IFF_LOWER_UP; <linux/if.h> clashes with <net/if.h>

}  // namespace

Result<bool> carrier_up(const std::string& interface) {
  unsigned index = if_nametoindex(interface.c_str());
  if (index == 0) return Error("interface " + interface + ": " + std::strerror(errno));
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return Error(std::string("netlink: ") + std::strerror(errno));
  struct {
    nlmsghdr header;
    ifinfomsg info;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETLINK;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = 1;
  request.info.ifi_family = AF_UNSPEC;
  request.info.ifi_index = static_cast<int>(index);
  if (::send(fd, &request, sizeof request, 0) < 0) {
    // Saved first because close() may overwrite errno.
    int e = errno;
    ::close(fd);
    return Error(std::string("netlink: ") + std::strerror(e));
  }
  // Aligned because the bytes are read in place through nlmsghdr pointers.
  alignas(nlmsghdr) char buf[8192];
  ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  int e = errno;
  ::close(fd);
  if (n < 0) return Error(std::string("netlink: ") + std::strerror(e));
  // NLMSG_OK stops at a header or length that overruns the n bytes left, and NLMSG_NEXT lowers n;
  // an empty reply skips the loop.
  for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, static_cast<unsigned>(n));
       h = NLMSG_NEXT(h, n)) {
    if (h->nlmsg_type == NLMSG_ERROR) {
      auto* err = static_cast<nlmsgerr*>(NLMSG_DATA(h));
      // The kernel sends errno negated: -19 becomes 19, ENODEV.
      return Error("netlink: " + std::string(std::strerror(-err->error)));
    }
    if (h->nlmsg_type == RTM_NEWLINK) {
      auto* info = static_cast<ifinfomsg*>(NLMSG_DATA(h));
      // Flags 0x1 (up, no carrier) give false, 0x10001 true; neither is an Error.
      return (info->ifi_flags & IFF_UP) && (info->ifi_flags & kLowerUp);
    }
  }
  return Error("netlink: no answer for " + interface);
}

}  // namespace kestrune::engine::tun
