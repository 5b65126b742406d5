// The adapter's DNS server told to systemd-resolved over D-Bus.
#include "core/service/network/network_resolved.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace kestrune::service {
namespace {

// Sets and reverts a link's DNS server by calling systemd-resolved's Manager object on the system
// bus. Each operation opens its own connection through openBus, builds a message, passes it to
// send and lets the smart pointers release both, so no state is kept between calls. Failures from
// any step become an Error through busError, prefixed with the name of the call. Unavailable is
// the check to make beforehand: Set and Revert do not look at the network namespace themselves.
constexpr const char* kService = "org.freedesktop.resolve1";
constexpr const char* kPath = "/org/freedesktop/resolve1";
constexpr const char* kManager = "org.freedesktop.resolve1.Manager";

struct BusDeleter {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Bus = std::unique_ptr<sd_bus, BusDeleter>;
using Message = std::unique_ptr<sd_bus_message, MessageDeleter>;

// Prefers the peer's message, then the error's name, then the errno text. r is a negative errno as
// sd-bus returns it, hence the sign change for strerror.
Error busError(const char* what, int r, const sd_bus_error* error) {
  std::string text = what;
  text += ": ";
  if (error != nullptr && sd_bus_error_is_set(error)) {
    text += error->message != nullptr ? error->message : error->name;
  } else {
    text += std::strerror(-r);
  }
  return Error(text);
}

Result<Bus> openBus() {
  sd_bus* bus = nullptr;
  int r = sd_bus_open_system(&bus);
  if (r < 0) return busError("system bus", r, nullptr);
  return Bus(bus);
}

// Sends a prepared call; gives its failure, or none.
Result<void> send(sd_bus* bus, sd_bus_message* call, const char* what, bool missingLinkIsDone) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_call(bus, call, 0, &error, nullptr);
  Result<void> result;
  // With missingLinkIsDone set, an answer of NoSuchLink leaves result as success; other failures
  // are still reported. The error is freed only after busError has copied its text.
  if (r < 0 && !(missingLinkIsDone &&
                 sd_bus_error_has_name(&error, "org.freedesktop.resolve1.NoSuchLink"))) {
    result = busError(what, r, &error);
  }
  sd_bus_error_free(&error);
  return result;
}

}  // namespace

std::optional<std::string> OutsideInitialNetns() {
  struct stat mine, init;
  // Namespaces belong to threads, so this looks at thread-self; /proc/self would describe the main
  // thread, which may be in another one.
  if (stat("/proc/thread-self/ns/net", &mine) != 0) {
    return std::string("cannot tell the network namespace: ") + std::strerror(errno);
  }
  bool initial;
  if (stat("/proc/1/ns/net", &init) == 0) {
    // The namespace of the machine's init process, where its resolver runs.
    initial = mine.st_dev == init.st_dev && mine.st_ino == init.st_ino;
  } else {
    // Init is out of reach (no ptrace rights over it): the kernel numbers its own first
    // namespace with a fixed inode.
    constexpr ino_t kInitialNetnsInode = 0xEFFFFFF9;
    initial = mine.st_ino == kInitialNetnsInode;
  }
  if (!initial) return std::string("not in the initial network namespace");
  return std::nullopt;
}

std::optional<std::string> ResolvedDnsSetter::Unavailable() {
  // Checked first, so that a thread in another namespace does not even connect to the bus.
  if (auto why = OutsideInitialNetns()) return why;
  auto bus = openBus();
  if (!bus.ok()) return bus.error().text();
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus->get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s", kService);
  std::optional<std::string> why;
  // sd-bus writes a D-Bus boolean as a whole int, so a C++ bool would be too small here.
  int owned = 0;
  if (r < 0) {
    why = busError("system bus", r, &error).text();
  } else if (sd_bus_message_read(reply, "b", &owned) < 0 || !owned) {
    why = "systemd-resolved is not running";
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return why;
}

Result<void> ResolvedDnsSetter::Set(int ifindex, const std::string& server) {
  unsigned char address[4];
  if (inet_pton(AF_INET, server.c_str(), address) != 1) return Error("not an IPv4 address");
  auto bus = openBus();
  if (!bus.ok()) return bus.error();
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(bus->get(), &raw, kService, kPath, kManager, "SetLinkDNS");
  if (r < 0) return busError("SetLinkDNS", r, nullptr);
  Message call(raw);
  // Builds the arguments "ia(iay)": the link, then an array with one structure of address family
  // and address bytes. The containers must be closed inner first, and the chain stops at the first
  // failure with its code in r.
  if ((r = sd_bus_message_append(call.get(), "i", ifindex)) < 0 ||
      (r = sd_bus_message_open_container(call.get(), 'a', "(iay)")) < 0 ||
      (r = sd_bus_message_open_container(call.get(), 'r', "iay")) < 0 ||
      (r = sd_bus_message_append(call.get(), "i", AF_INET)) < 0 ||
      (r = sd_bus_message_append_array(call.get(), 'y', address, sizeof address)) < 0 ||
      (r = sd_bus_message_close_container(call.get())) < 0 ||
      (r = sd_bus_message_close_container(call.get())) < 0) {
    return busError("SetLinkDNS", r, nullptr);
  }
  if (auto sent = send(bus->get(), call.get(), "SetLinkDNS", false); !sent) return sent;
  r = sd_bus_message_new_method_call(bus->get(), &raw, kService, kPath, kManager, "SetLinkDomains");
  if (r < 0) return busError("SetLinkDomains", r, nullptr);
  // The first message is released only here; call owned it while raw was reused for the second.
  call.reset(raw);
  // The routing-only domain "." ("~." to resolvectl): every lookup goes to this link's server.
  r = sd_bus_message_append(call.get(), "ia(sb)", ifindex, 1, ".", 1);
  if (r < 0) return busError("SetLinkDomains", r, nullptr);
  return send(bus->get(), call.get(), "SetLinkDomains", false);
}

// One call takes back both the server and the domain that Set gave the link. A link that resolved
// no longer knows has nothing left to revert, so that answer counts as success.
Result<void> ResolvedDnsSetter::Revert(int ifindex) {
  auto bus = openBus();
  if (!bus.ok()) return bus.error();
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(bus->get(), &raw, kService, kPath, kManager, "RevertLink");
  if (r < 0) return busError("RevertLink", r, nullptr);
  Message call(raw);
  if ((r = sd_bus_message_append(call.get(), "i", ifindex)) < 0) {
    return busError("RevertLink", r, nullptr);
  }
  return send(bus->get(), call.get(), "RevertLink", true);
}

}  // namespace kestrune::service
