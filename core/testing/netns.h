#pragma once

// Network namespaces for tests that change routes, addresses or devices.
//
// Everything a test does to the network happens inside namespaces it creates here, never in the
// machine's own namespace:
//
//   if (auto why = kestrune::testing::NetnsUnavailable()) GTEST_SKIP() << *why;
//   auto ns = kestrune::testing::Netns::Create("kn");        // "kn-<pid>-<n>", loopback up
//   ASSERT_TRUE(ns.Ok()) << ns.error().text();
//   (*ns)->Sh("ip link add u1 type dummy && ip link set u1 up");   // a command inside it
//   int index = (*ns)->Run([] { return if_nametoindex("u1"); });  // a function inside it
//   auto tun = (*ns)->Run([] { return kestrune::testing::OpenTun("tun0"); });
//
// - Names are a short prefix, the process id and a counter, so parallel test programs never
//   collide. Create() first sweeps namespaces of that prefix left behind by a killed run (their
//   process id is no longer alive).
// - The destructor removes the namespace, and with it every device inside, also when an
//   assertion ends the test early. Hold the Netns in a std::unique_ptr owned by the test.
// - Run() and Spawn() execute code on a new thread that has entered the namespace (setns), so
//   every socket that code opens, netlink included, belongs to the namespace. The calling thread
//   does not change namespace, unless the test moves it there for a while with EnterNetns (for
//   code under test that starts threads of its own, which then begin inside).
// - A veth pair may join two namespaces (or have both ends in one); it goes with either of them.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/common/result.h"

namespace kestrune::testing {

// Why namespace tests cannot run here (not root, no "ip" tool, no namespace support, no
// /dev/net/tun to make TUN devices with), or nothing.
std::optional<std::string> NetnsUnavailable();

class Netns {
 public:
  static Result<std::unique_ptr<Netns>> Create(std::string_view prefix);
  ~Netns();
  Netns(const Netns&) = delete;
  Netns& operator=(const Netns&) = delete;

  const std::string& Name() const { return name_; }

  // Calls fn on a thread inside the namespace and gives back what it returns.
  template <typename F>
  std::invoke_result_t<F> Run(F&& fn) const {
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
      std::thread([&] {
        enter();
        fn();
      }).join();
    } else {
      std::optional<R> out;
      std::thread([&] {
        enter();
        out.emplace(fn());
      }).join();
      return std::move(*out);
    }
  }

  // Starts fn on a thread inside the namespace; the caller joins it.
  std::thread Spawn(std::function<void()> fn) const;

  // Runs a program inside the namespace; gives its output (stdout and stderr together), or an
  // error naming the command, its exit status and that output.
  Result<std::string> Exec(const std::vector<std::string>& argv) const;
  // Exec of "/bin/sh -c script", for fixed test setup scripts.
  Result<std::string> Sh(const std::string& script) const {
    return Exec({"/bin/sh", "-c", script});
  }
  // What goes before a shell command line to run its program inside: "ip netns exec <name> ".
  std::string ExecPrefix() const { return "ip netns exec " + name_ + " "; }

 private:
  friend class EnterNetns;
  Netns(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}
  // Moves the calling thread into the namespace; aborts when the kernel refuses.
  void enter() const;

  std::string name_;
  int fd_;
};

// Moves the calling thread into a namespace while this lives, then back to where it was.
// Threads and programs it starts meanwhile begin inside the namespace and stay there.
class EnterNetns {
 public:
  explicit EnterNetns(const Netns& ns);
  ~EnterNetns();
  EnterNetns(const EnterNetns&) = delete;
  EnterNetns& operator=(const EnterNetns&) = delete;

  // False when the thread could not move (it is then still where it was).
  bool Ok() const { return ok_; }

 private:
  int home_ = -1;
  bool ok_ = false;
};

// Creates the veth pair a (in x) and b (in y), both left down.
Result<void> AddVeth(const Netns& x, const std::string& a, const Netns& y, const std::string& b);

// A "client" namespace wired to an "internet" namespace by a veth, like a device behind its
// uplink: the client's end has 192.0.2.2/24 and the default route via 192.0.2.1, the internet's
// end 192.0.2.1/24, both up. The servers' addresses and any filtering are the test's to add.
struct ClientAndInternet {
  std::unique_ptr<Netns> client;
  std::unique_ptr<Netns> internet;
  std::string ClientVeth;    // the client's end of the wire
  std::string InternetVeth;  // the internet's end
};
Result<ClientAndInternet> CreateClientAndInternet(std::string_view clientPrefix,
                                                  std::string_view internetPrefix);

// Removes namespaces "<prefix>-<pid>-<n>" whose process is gone.
void SweepLeftovers(std::string_view prefix);

// Creates a TUN device (IFF_TUN | IFF_NO_PI) called name in the calling thread's namespace; it
// lives while the returned descriptor is open. With multiQueue, each call on the same name adds
// a queue to the device (IFF_MULTI_QUEUE).
Result<int> OpenTun(const std::string& name, bool multiQueue = false);

// Waits (up to timeout) until the device called name in the calling thread's namespace is up and
// has its carrier: packets written to a TUN device before that are lost.
Result<void> WaitForCarrier(const std::string& name,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace kestrune::testing
