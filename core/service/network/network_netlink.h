#pragma once

#include <linux/netlink.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct mnl_socket;

namespace kestrune::service::netlink {

// A route netlink socket. It belongs to the network namespace of the thread that opened it, so
// whoever opens one decides which namespace it talks to.
class Socket {
 public:
  // groups: RTMGRP_* multicast groups to join (0 for plain requests). Gives 0 or an errno value.
  int Open(std::uint32_t groups = 0);
  ~Socket();

  // Sends a request that asks for an acknowledgement; gives 0 or the kernel's errno value. Answer
  // messages before the acknowledgement (of a get request) go to each.
  int Call(nlmsghdr* request, const std::function<void(const nlmsghdr*)>& each = nullptr);
  // Sends a dump request and hands every answer message to each; gives 0 or an errno value.
  int Dump(nlmsghdr* request, const std::function<void(const nlmsghdr*)>& each);

  // The text of an errno value this socket gave, with the kernel's explanation when it sent one.
  std::string ErrorText(int err) const;

  int fd() const;
  // Reads one batch of notifications (after poll says readable) into each; 0 or an errno value.
  int Receive(const std::function<void(const nlmsghdr*)>& each);

 private:
  int exchange(nlmsghdr* request, const std::function<void(const nlmsghdr*)>* each);

  mnl_socket* socket_ = nullptr;
  std::uint32_t port_ = 0;
  std::uint32_t seq_ = 0;
  std::string explanation_;
};

// A buffer big enough for one request of ours.
struct Buffer {
  alignas(nlmsghdr) char bytes[8192];
};

}  // namespace kestrune::service::netlink
