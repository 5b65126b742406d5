// The adapter's network on Linux over rtnetlink, and this machine's Network (SystemNetwork).
#include "core/service/network/network_linux.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libmnl/libmnl.h>
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "core/common/quote.h"
#include "core/service/network/adapter_settings.h"
#include "core/service/network/network.h"
#include "core/service/network/network_netlink.h"
#include "core/service/network/network_resolved.h"

namespace kestrune::service {
namespace {

// One address or route destination in binary form, in network byte order. An IPv4 prefix uses just
// the first 4 of the 16 bytes, and text is kept for error messages.
struct Prefix {
  int family;
  std::array<unsigned char, 16> bytes{};
  unsigned char length;
  std::string text;

  size_t size() const { return family == AF_INET ? 4 : 16; }
};

Prefix parsePrefix(const std::string& text) {
  Prefix p{};
  size_t slash = text.find('/');
  std::string address = text.substr(0, slash);
  p.family = address.find(':') == std::string::npos ? AF_INET : AF_INET6;
  inet_pton(p.family, address.c_str(), p.bytes.data());
  p.length = static_cast<unsigned char>(std::stoi(text.substr(slash + 1)));
  p.text = text;
  return p;
}

// The fixed settings of the adapter.
struct Settings {
  Prefix address4 = parsePrefix(fixed_adapter::kAddress4);
  Prefix address6 = parsePrefix(fixed_adapter::kAddress6);
  std::vector<Prefix> routes4 = fixed_adapter::parseEach(fixed_adapter::kRoutes4, parsePrefix);
  std::vector<Prefix> routes6 = fixed_adapter::parseEach(fixed_adapter::kRoutes6, parsePrefix);
  std::string dns4 = fixed_adapter::kDns4;
  unsigned mtu = 1500;
};

// Parsed once, at the first call; the language makes that initialization thread-safe, and
// afterwards the settings are only read.
const Settings& Fixed() {
  static const Settings settings;
  return settings;
}

Error SysError(int err) { return Error(std::strerror(err)); }

// A netlink operation's failure: its errno value and text.
struct Failure {
  int err = 0;
  std::string text;
  // True means failure, the opposite of Result, where !r is the failure. It lets callers write "if
  // (auto f = ...) return f;".
  explicit operator bool() const { return err != 0; }
  Error error() const { return Error(text); }
};

Failure fail(const netlink::Socket& socket, int err) {
  if (err == 0) return {};
  return {err, socket.ErrorText(err)};
}

Failure Open(netlink::Socket& socket) {
  int err = socket.Open();
  if (err != 0) return {err, std::string("netlink: ") + std::strerror(err)};
  return {};
}

// Calls each for every attribute after the fixed header of size offset.
template <typename F>
void forEachAttribute(const nlmsghdr* nlh, size_t offset, F each) {
  const char* tail = static_cast<const char*>(mnl_nlmsg_get_payload_tail(nlh));
  // mnl_attr_ok gets the number of bytes left before the tail, so the walk ends at the last
  // complete attribute.
  for (auto* attr = static_cast<const nlattr*>(mnl_nlmsg_get_payload_offset(nlh, offset));
       mnl_attr_ok(attr, static_cast<int>(tail - reinterpret_cast<const char*>(attr)));
       attr = mnl_attr_next(attr)) {
    each(attr);
  }
}

// Starts a new message at the front of buf, overwriting what was there. A buffer can be reused
// once its earlier request has been answered.
nlmsghdr* header(netlink::Buffer& buf, uint16_t type, uint16_t flags) {
  nlmsghdr* nlh = mnl_nlmsg_put_header(buf.bytes);
  nlh->nlmsg_type = type;
  nlh->nlmsg_flags = flags;
  return nlh;
}

// The interface header of a link message, of no address family: its fields, zeroed, to fill in.
ifinfomsg* linkHeader(nlmsghdr* nlh) {
  auto* ifi = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(ifinfomsg)));
  ifi->ifi_family = AF_UNSPEC;
  return ifi;
}

struct Link {
  std::string name;
  unsigned flags = 0;
};

// The name stays empty when the message has no valid IFLA_IFNAME.
Link parseLink(const nlmsghdr* nlh) {
  Link link;
  const auto* ifi = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(nlh));
  link.flags = ifi->ifi_flags;
  forEachAttribute(nlh, sizeof(ifinfomsg), [&](const nlattr* attr) {
    if (mnl_attr_get_type(attr) == IFLA_IFNAME && mnl_attr_validate(attr, MNL_TYPE_STRING) >= 0) {
      link.name = mnl_attr_get_str(attr);
    }
  });
  return link;
}

// Looks one interface up by name: its index, or an errno failure (ENODEV when absent).
Failure findLink(const std::string& name, int& index) {
  netlink::Socket socket;
  if (auto f = Open(socket)) return f;
  netlink::Buffer buf;
  nlmsghdr* nlh = header(buf, RTM_GETLINK, 0);
  linkHeader(nlh);
  mnl_attr_put_strz(nlh, IFLA_IFNAME, name.c_str());
  index = 0;
  int err = socket.Call(nlh, [&](const nlmsghdr* answer) {
    if (answer->nlmsg_type == RTM_NEWLINK) {
      index = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(answer))->ifi_index;
    }
  });
  // An answer without a link message counts as an absent interface, so callers never see success
  // with index 0.
  if (err == 0 && index == 0) err = ENODEV;
  return fail(socket, err);
}

// Keyed by interface index, which is what a route's oif refers to.
Failure listLinks(std::map<int, Link>& links) {
  netlink::Socket socket;
  if (auto f = Open(socket)) return f;
  netlink::Buffer buf;
  nlmsghdr* nlh = header(buf, RTM_GETLINK, 0);
  linkHeader(nlh);
  return fail(socket, socket.Dump(nlh, [&](const nlmsghdr* answer) {
    if (answer->nlmsg_type != RTM_NEWLINK) return;
    links[static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(answer))->ifi_index] =
        parseLink(answer);
  }));
}

// The fields of a route that choosing the default interface and cleaning up need. An oif of 0
// means the route names no interface, and a route without a priority attribute keeps metric 0.
struct Route {
  int family = 0;
  unsigned table = 0;
  unsigned char dstLength = 0;
  unsigned char type = 0;
  unsigned char protocol = 0;
  int oif = 0;
  uint32_t metric = 0;
  std::vector<char> message;  // the kernel's own description, to delete it with
};

Route parseRoute(const nlmsghdr* nlh) {
  Route route;
  const auto* rtm = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(nlh));
  route.family = rtm->rtm_family;
  route.table = rtm->rtm_table;
  route.dstLength = rtm->rtm_dst_len;
  route.type = rtm->rtm_type;
  route.protocol = rtm->rtm_protocol;
  forEachAttribute(nlh, sizeof(rtmsg), [&](const nlattr* attr) {
    switch (mnl_attr_get_type(attr)) {
      // The table field of the header has only 8 bits; the attribute carries the full number and
      // overrides it.
      case RTA_TABLE:
        if (mnl_attr_validate(attr, MNL_TYPE_U32) >= 0) route.table = mnl_attr_get_u32(attr);
        break;
      case RTA_OIF:
        if (mnl_attr_validate(attr, MNL_TYPE_U32) >= 0) route.oif = mnl_attr_get_u32(attr);
        break;
      case RTA_PRIORITY:
        if (mnl_attr_validate(attr, MNL_TYPE_U32) >= 0) route.metric = mnl_attr_get_u32(attr);
        break;
      case RTA_MULTIPATH:
        // A route over several next hops: the first one names its interface.
        if (route.oif == 0 && mnl_attr_get_payload_len(attr) >= sizeof(rtnexthop)) {
          route.oif = static_cast<const rtnexthop*>(mnl_attr_get_payload(attr))->rtnh_ifindex;
        }
        break;
    }
  });
  const char* bytes = reinterpret_cast<const char*>(nlh);
  // A copy, because removeRoutes sends the deletions only after the whole dump has been read.
  route.message.assign(bytes, bytes + nlh->nlmsg_len);
  return route;
}

// Appends to routes. The request names no table, so routes of the other tables may come along and
// callers filter by table themselves.
Failure listRoutes(int family, std::vector<Route>& routes) {
  netlink::Socket socket;
  if (auto f = Open(socket)) return f;
  netlink::Buffer buf;
  nlmsghdr* nlh = header(buf, RTM_GETROUTE, 0);
  auto* rtm = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(rtmsg)));
  rtm->rtm_family = static_cast<unsigned char>(family);
  return fail(socket, socket.Dump(nlh, [&](const nlmsghdr* answer) {
    if (answer->nlmsg_type == RTM_NEWROUTE) routes.push_back(parseRoute(answer));
  }));
}

// Link up with the fixed MTU.
Failure setLink(int index) {
  netlink::Socket socket;
  if (auto f = Open(socket)) return f;
  netlink::Buffer buf;
  nlmsghdr* nlh = header(buf, RTM_NEWLINK, 0);
  ifinfomsg* ifi = linkHeader(nlh);
  ifi->ifi_index = index;
  ifi->ifi_flags = IFF_UP;
  // The change mask limits the request to IFF_UP; the link's other flags stay as they are.
  ifi->ifi_change = IFF_UP;
  mnl_attr_put_u32(nlh, IFLA_MTU, Fixed().mtu);
  return fail(socket, socket.Call(nlh));
}

// Writes one per-interface IPv6 setting of the calling thread's namespace.
Failure writeIPv6Setting(const std::string& adapter, const char* key, const char* value) {
  std::string path = "/proc/sys/net/ipv6/conf/" + adapter + "/" + key;
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    return {err, path + ": " + std::strerror(err)};
  }
  ssize_t n = write(fd, value, std::strlen(value));
  // errno is saved before close, which may overwrite it.
  int err = n < 0 ? errno : 0;
  close(fd);
  if (err != 0) return {err, path + ": " + std::strerror(err)};
  return {};
}

// Makes prefix the only address of its family on the adapter (IPv6 link-local ones stay: the
// kernel needs them on the link).
Failure replaceAddresses(int index, const Prefix& prefix) {
  netlink::Socket socket;
  if (auto f = Open(socket)) return f;
  netlink::Buffer buf;
  nlmsghdr* nlh = header(buf, RTM_GETADDR, 0);
  auto* ifa = static_cast<ifaddrmsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(ifaddrmsg)));
  ifa->ifa_family = static_cast<unsigned char>(prefix.family);
  std::vector<std::vector<char>> stale;
  int err = socket.Dump(nlh, [&](const nlmsghdr* answer) {
    if (answer->nlmsg_type != RTM_NEWADDR) return;
    const auto* got = static_cast<const ifaddrmsg*>(mnl_nlmsg_get_payload(answer));
    // The dump request names only the family, so addresses of other interfaces are skipped here.
    if (static_cast<int>(got->ifa_index) != index || got->ifa_family != prefix.family) return;
    bool ours = false, linkLocal = false;
    forEachAttribute(answer, sizeof(ifaddrmsg), [&](const nlattr* attr) {
      int type = mnl_attr_get_type(attr);
      // For IPv4, IFA_LOCAL is the interface's own address, while IFA_ADDRESS may be the peer's on
      // a point-to-point link. IPv6 addresses without a peer come with IFA_ADDRESS alone, so that
      // one is accepted too.
      if ((type == IFA_LOCAL || (type == IFA_ADDRESS && prefix.family == AF_INET6)) &&
          mnl_attr_get_payload_len(attr) == prefix.size()) {
        const auto* bytes = static_cast<const unsigned char*>(mnl_attr_get_payload(attr));
        ours = got->ifa_prefixlen == prefix.length &&
               std::memcmp(bytes, prefix.bytes.data(), prefix.size()) == 0;
        // Tests the first ten bits for fe80::/10. A second byte of 0xbf gives 0xbf & 0xc0 = 0x80
        // and matches; 0xc0 gives 0xc0 and does not.
        linkLocal = prefix.family == AF_INET6 && bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
      }
    });
    if (!ours && !linkLocal) {
      // Only collected here: the deletions go over the same socket, which is still busy with the
      // dump.
      const char* bytes = reinterpret_cast<const char*>(answer);
      stale.emplace_back(bytes, bytes + answer->nlmsg_len);
    }
  });
  if (err != 0) return fail(socket, err);
  for (auto& message : stale) {
    auto* del = reinterpret_cast<nlmsghdr*>(message.data());
    // The kernel's own description of the address becomes the delete request, so it matches
    // exactly. Clearing the flags drops the multipart mark of a dump answer.
    del->nlmsg_type = RTM_DELADDR;
    del->nlmsg_flags = 0;
    err = socket.Call(del);
    // EADDRNOTAVAIL means the address is already gone. Deleting a primary IPv4 address can take
    // the secondary ones of its subnet with it.
    if (err != 0 && err != EADDRNOTAVAIL) return fail(socket, err);
  }
  // Create and replace together let a repeated Up succeed when the address is already there.
  nlh = header(buf, RTM_NEWADDR, NLM_F_CREATE | NLM_F_REPLACE);
  ifa = static_cast<ifaddrmsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(ifaddrmsg)));
  ifa->ifa_family = static_cast<unsigned char>(prefix.family);
  ifa->ifa_prefixlen = prefix.length;
  ifa->ifa_scope = RT_SCOPE_UNIVERSE;
  ifa->ifa_index = static_cast<unsigned>(index);
  // Without duplicate-address detection the address is usable at once instead of staying
  // tentative.
  if (prefix.family == AF_INET6) ifa->ifa_flags = IFA_F_NODAD;
  // Both attributes carry the same address, which means that there is no peer address.
  mnl_attr_put(nlh, IFA_LOCAL, prefix.size(), prefix.bytes.data());
  mnl_attr_put(nlh, IFA_ADDRESS, prefix.size(), prefix.bytes.data());
  return fail(socket, socket.Call(nlh));
}

// Creates an on-link route of metric 0 through the adapter; gives 0 or an errno value.
Failure CreateRoute(int index, const Prefix& prefix) {
  netlink::Socket socket;
  if (auto f = Open(socket)) return f;
  netlink::Buffer buf;
  // With NLM_F_EXCL an existing route is reported as EEXIST, which addRoutes takes as success,
  // instead of being changed.
  nlmsghdr* nlh = header(buf, RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL);
  auto* rtm = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(rtmsg)));
  rtm->rtm_family = static_cast<unsigned char>(prefix.family);
  rtm->rtm_dst_len = prefix.length;
  rtm->rtm_table = RT_TABLE_MAIN;
  rtm->rtm_protocol = RTPROT_STATIC;
  // The route has no gateway, so for IPv4 its destinations are directly on the link.
  rtm->rtm_scope = prefix.family == AF_INET ? RT_SCOPE_LINK : RT_SCOPE_UNIVERSE;
  rtm->rtm_type = RTN_UNICAST;
  mnl_attr_put(nlh, RTA_DST, prefix.size(), prefix.bytes.data());
  mnl_attr_put_u32(nlh, RTA_OIF, static_cast<uint32_t>(index));
  mnl_attr_put_u32(nlh, RTA_PRIORITY, 0);
  return fail(socket, socket.Call(nlh));
}

// Each prefix in order; an existing route counts as added, a link not up yet is retried.
Result<void> addRoutes(int index, const std::vector<Prefix>& prefixes) {
  for (const Prefix& prefix : prefixes) {
    for (int attempt = 1;; ++attempt) {
      Failure f = CreateRoute(index, prefix);
      if (!f || f.err == EEXIST) break;
      // Only ENETDOWN is worth another try. With 20 attempts and 150 ms between them, one prefix
      // sleeps at most 19 times, about 2.85 s. Routes added before a failure stay until Down
      // removes them.
      if (f.err != ENETDOWN || attempt == fixed_adapter::kRouteAttempts) {
        return Error::wrap(prefix.text + ": ", f.error());
      }
      std::this_thread::sleep_for(fixed_adapter::kRouteRetry);
    }
  }
  return {};
}

// Removes the routes of the main table that go out through the adapter (except the kernel's own,
// which go with the addresses).
Failure removeRoutes(int index, int family) {
  std::vector<Route> routes;
  if (auto f = listRoutes(family, routes)) return f;
  netlink::Socket socket;
  if (auto f = Open(socket)) return f;
  // The listing is complete before the first deletion, so the table is not changed while it is
  // being read.
  for (Route& route : routes) {
    if (route.oif != index || route.table != RT_TABLE_MAIN || route.protocol == RTPROT_KERNEL) {
      continue;
    }
    auto* del = reinterpret_cast<nlmsghdr*>(route.message.data());
    // As with stale addresses, the kernel's own message is sent back as the delete request.
    del->nlmsg_type = RTM_DELROUTE;
    del->nlmsg_flags = 0;
    int err = socket.Call(del);
    // ESRCH: the route went away meanwhile.
    if (err != 0 && err != ESRCH) return fail(socket, err);
  }
  return {};
}

// The adapter no longer exists.
bool gone(const Failure& f) { return f.err == ENODEV; }

}  // namespace

void LinuxNetwork::info(const std::string& text) {
  if (Log != nullptr) Log->Info(text);
}

// Finds the cheapest usable IPv4 default route and names its interface; IPv6 routes are not looked
// at. Routes and links come from two separate dumps, so a route whose link is missing from the
// second one is skipped.
Result<std::string> LinuxNetwork::DefaultInterface() {
  int adapter;
  {
    // The lock covers just the copy, so the netlink calls below do not hold up an Up or Down that
    // needs mu_.
    std::lock_guard lock(mu_);
    adapter = index_;
  }
  std::vector<Route> routes;
  if (auto f = listRoutes(AF_INET, routes)) return f.error();
  std::map<int, Link> links;
  if (auto f = listLinks(links)) return f.error();
  const Link* best = nullptr;
  uint32_t bestCost = 0;
  for (const Route& route : routes) {
    // The adapter's own /1 routes fail the length test, and a default route that someone else put
    // on the adapter fails the index test. The type test drops blackhole and unreachable routes.
    if (route.dstLength != 0 || route.table != RT_TABLE_MAIN || route.type != RTN_UNICAST ||
        route.oif == 0 || route.oif == adapter) {
      continue;
    }
    auto link = links.find(route.oif);
    // Both flags are needed: IFF_UP says the link is switched on, IFF_RUNNING that it is
    // operational. An uplink with its cable out usually keeps the first and loses the second.
    if (link == links.end() || (link->second.flags & (IFF_UP | IFF_RUNNING)) !=
                                   static_cast<unsigned>(IFF_UP | IFF_RUNNING)) {
      continue;
    }
    // The lower metric wins: 100 on one uplink beats 200 on another. With equal metrics the route
    // listed first stays.
    if (best == nullptr || route.metric < bestCost) {
      best = &link->second;
      bestCost = route.metric;
    }
  }
  if (best == nullptr) return std::string();
  return best->name;
}

// Works from the link upwards: link, address, routes, DNS, then IPv6. A failure in the IPv4 or DNS
// steps ends Up with an error and leaves the earlier steps applied for Down to take back; an IPv6
// failure is only logged. It can be repeated on an adapter that is already configured.
Result<void> LinuxNetwork::Up(const std::string& adapter) {
  const Settings& s = Fixed();
  int index = 0;
  auto deadline = std::chrono::steady_clock::now() + fixed_adapter::kWait;
  for (;;) {
    Failure f = findLink(adapter, index);
    if (!f) break;
    // Checked after a lookup, so the adapter is looked for at least once. Any lookup error is
    // retried until the deadline, and the last one is reported.
    if (std::chrono::steady_clock::now() >= deadline) {
      return Error::wrap("no adapter " + quote(adapter) + ": ", f.error());
    }
    std::this_thread::sleep_for(fixed_adapter::kPoll);
  }
  {
    // Remembered before the first change, so that Down can undo an Up that fails halfway.
    std::lock_guard lock(mu_);
    index_ = index;
  }
  // The link goes up first, because the kernel refuses routes through a link that is down.
  if (auto f = setLink(index)) return Error::wrap("IPv4 settings: ", f.error());
  if (auto f = replaceAddresses(index, s.address4)) return Error::wrap("IPv4 address: ", f.error());
  if (auto r = addRoutes(index, s.routes4); !r) return Error::wrap("IPv4 routes: ", r.error());
  // A missing or unavailable resolver is only logged, but one that is available and refuses the
  // server fails Up.
  if (dns_ == nullptr) {
    info("no DNS server on the adapter: no resolver to tell");
  } else if (auto why = dns_->Unavailable()) {
    info("no DNS server on the adapter: " + *why);
  } else if (auto r = dns_->Set(index, s.dns4); !r) {
    return Error::wrap("DNS server: ", r.error());
  }
  if (auto r = upIPv6(index, adapter); !r) info("no IPv6 on the tunnel: " + r.error().text());
  return {};
}

// Stops at the first failure and reports it; Up turns that into a log line, so the tunnel then
// runs with IPv4 alone.
Result<void> LinuxNetwork::upIPv6(int index, const std::string& adapter) {
  const Settings& s = Fixed();
  // Router discovery off and no duplicate-address detection: the tunnel has no routers and no
  // other hosts.
  if (auto f = writeIPv6Setting(adapter, "accept_ra", "0")) return f.error();
  if (auto f = writeIPv6Setting(adapter, "dad_transmits", "0")) return f.error();
  if (auto f = replaceAddresses(index, s.address6)) return f.error();
  return addRoutes(index, s.routes6);
}

// The name is ignored: the interface is the one the last Up remembered. The adapter's addresses
// are left in place.
Result<void> LinuxNetwork::Down(const std::string&) {
  int index;
  {
    std::lock_guard lock(mu_);
    index = index_;
    // Cleared before the work starts, so a second Down does nothing, even if this one returns an
    // error.
    index_ = 0;
  }
  if (index == 0) return {};
  std::vector<Error> kept;
  // Errors are collected rather than returned at once, so every later step still runs. ENODEV is
  // dropped, as nothing is left to undo on an adapter that has vanished.
  auto keep = [&](const Failure& f) {
    if (f && !gone(f)) kept.push_back(f.error());
  };
  keep(removeRoutes(index, AF_INET));
  if (dns_ != nullptr && !dns_->Unavailable()) {
    if (auto r = dns_->Revert(index); !r) kept.push_back(r.error());
  }
  keep(removeRoutes(index, AF_INET6));
  if (kept.empty()) return {};
  Error joined = kept.front();
  for (size_t i = 1; i < kept.size(); ++i) joined = join_errors(joined, kept[i]);
  return joined;
}

namespace {

// Calls back on changes of default routes (either family) and on every link change.
class Watcher {
 public:
  // The thread uses the socket and wake_, so it must be joined before they are destroyed.
  ~Watcher() { stop(); }

  Result<void> start(std::function<void()> callback) {
    int err = socket_.Open(RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE);
    if (err != 0) return Error::wrap("netlink: ", SysError(err));
    // The poll in run has no timeout; writing to this eventfd is how stop wakes it.
    wake_ = eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) return SysError(errno);
    // Started last, when the socket and wake_ that run reads are both set.
    thread_ = std::thread([this, callback = std::move(callback)] { run(callback); });
    return {};
  }

  // Can be called again, as the thread is then no longer joinable and wake_ is -1. It must not be
  // called from the callback, which runs on the very thread joined here. Once it returns, no
  // callback is running or will follow.
  void stop() {
    if (thread_.joinable()) {
      uint64_t one = 1;
      (void)!write(wake_, &one, sizeof one);
      thread_.join();
    }
    // Closed only after the join, so the thread never polls a closed descriptor.
    if (wake_ >= 0) close(wake_);
    wake_ = -1;
  }

 private:
  void run(const std::function<void()>& callback) {
    pollfd fds[2] = {{socket_.fd(), POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Looked at before the socket, so notifications that arrive together with the stop request
      // cause no callback.
      if (fds[1].revents != 0) return;
      // One Receive leads to at most one callback, however many messages in it matter.
      bool changed = false;
      int err = socket_.Receive([&](const nlmsghdr* nlh) {
        switch (nlh->nlmsg_type) {
          case RTM_NEWROUTE:
          case RTM_DELROUTE:
            // A destination length of 0 is a default route; other routes, the adapter's /1 halves
            // among them, are ignored.
            if (static_cast<const rtmsg*>(mnl_nlmsg_get_payload(nlh))->rtm_dst_len == 0) {
              changed = true;
            }
            break;
          case RTM_NEWLINK:
          case RTM_DELLINK:
            changed = true;
            break;
        }
      });
      // ENOBUFS: notifications were lost, so something may have changed.
      if (err == ENOBUFS)
        changed = true;
      else if (err != 0 && err != EINTR && err != EAGAIN)
        return;
      if (changed) callback();
    }
  }

  netlink::Socket socket_;
  int wake_ = -1;
  std::thread thread_;
};

}  // namespace

Result<std::function<void()>> LinuxNetwork::Watch(std::function<void()> callback) {
  // Shared because std::function needs a copyable closure. The returned function keeps the watcher
  // alive, and dropping its last copy stops the thread through the destructor.
  auto watcher = std::make_shared<Watcher>();
  if (auto r = watcher->start(std::move(callback)); !r) return r.error();
  return std::function<void()>([watcher] { watcher->stop(); });
}

namespace {

// LinuxNetwork with the resolver it tells about the adapter's DNS server.
class SystemLinuxNetwork : public LinuxNetwork {
 public:
  // resolved_ is not constructed yet when its address is passed on; that works because the base
  // constructor only stores the pointer.
  explicit SystemLinuxNetwork(Logger* log) : LinuxNetwork(log, &resolved_) {}

 private:
  ResolvedDnsSetter resolved_;
};

}  // namespace

std::unique_ptr<Network> SystemNetwork(Logger* log) {
  return std::make_unique<SystemLinuxNetwork>(log);
}

}  // namespace kestrune::service
