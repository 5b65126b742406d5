// ResolvedDnsSetter against a stand-in for systemd-resolved on a private D-Bus daemon: the calls
// it makes and how it reads the answers. Nothing here talks to the machine's own bus.
#include "core/service/network/network_resolved.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

namespace kestrune::service {
namespace {

// A D-Bus daemon of our own, on a socket in a fresh directory.
class PrivateBus {
 public:
  // Writes a configuration that lets any user own names and send messages, starts dbus-daemon on
  // it and waits for its socket. A constructor cannot return a failure, so callers must check
  // ready(). If the directory cannot be made, the paths stay empty and pid_ stays -1, which makes
  // ready() false and leaves the destructor nothing to do.
  PrivateBus() {
    char dir[] = "/tmp/kestrune-bus-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    socket_ = dir_ + "/bus";
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before the daemon is started.
    std::ofstream(dir_ + "/bus.conf") << R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=)" << socket_ << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
    std::string config = "--config-file=" + dir_ + "/bus.conf";
    pid_ = fork();
    if (pid_ == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      // With --nofork the daemon keeps the process id that fork gave, so the destructor's kill and
      // waitpid reach the daemon itself.
      execlp("dbus-daemon", "dbus-daemon", "--nofork", "--nopidfile", config.c_str(), nullptr);
      // Reached only when execlp fails. _exit ends the child without running the exit handlers and
      // stream flushes it inherited from the test process.
      _exit(127);
    }
    // Waits at most 100 times 20 ms, about two seconds, and stops as soon as the socket exists.
    for (int i = 0; i < 100 && !ready(); ++i) usleep(20000);
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      // The daemon is stopped and reaped before its directory is removed.
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  bool ready() const {
    struct stat st;
    return !socket_.empty() && stat(socket_.c_str(), &st) == 0;
  }
  std::string address() const { return "unix:path=" + socket_; }

 private:
  std::string dir_, socket_;
  pid_t pid_ = -1;
};

// Answers the three Manager methods like resolved and writes down what it was asked.
class FakeResolved {
 public:
  explicit FakeResolved(const std::string& address) {
    sd_bus_new(&bus_);
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    // The methods are registered before the name is requested, so a client that sees the name
    // owned also finds the object. The chain stops at the first failure and leaves ok_ false.
    ok_ = sd_bus_start(bus_) >= 0 &&
          sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/resolve1",
                                   "org.freedesktop.resolve1.Manager", kVtable, this) >= 0 &&
          sd_bus_request_name(bus_, "org.freedesktop.resolve1", 0) >= 0;
    // From here until the destructor's join only this thread touches bus_, since an sd-bus
    // connection must not be used by two threads at once.
    thread_ = std::thread([this] {
      while (!stop_) {
        int r = sd_bus_process(bus_, nullptr);
        // Nothing was pending, so sleep until there is traffic, but at most 50 ms, so that stop_
        // is noticed soon. A positive result skips the wait because more messages may be queued.
        if (r == 0) sd_bus_wait(bus_, 50000);
        if (r < 0) break;
      }
    });
  }
  ~FakeResolved() {
    stop_ = true;
    // The join has to come before the bus is closed, or the loop could still be using it.
    thread_.join();
    sd_bus_flush_close_unref(bus_);
  }
  bool ok() const { return ok_; }
  // Gives a copy made under the lock, as the bus thread may be appending meanwhile.
  std::vector<std::string> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
  }
  // Picks the answer by link number: 99 is unknown, 13 is denied, others pass with 0.
  // sd_bus_error_set returns a negative errno, which the handlers return so that sd-bus sends the
  // error as the reply; a refused call is not recorded.
  static int Refuse(sd_bus_message* m, sd_bus_error* error, int ifindex) {
    if (ifindex == 99) {
      return sd_bus_error_set(error, "org.freedesktop.resolve1.NoSuchLink", "Link 99 not known");
    }
    if (ifindex == 13) return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "Not allowed");
    return 0;
  }
  static int SetLinkDNS(sd_bus_message* m, void* data, sd_bus_error* error) {
    int ifindex, family;
    std::string text = "SetLinkDNS";
    if (int r = sd_bus_message_read(m, "i", &ifindex); r < 0) return r;
    if (int r = Refuse(m, error, ifindex)) return r;
    text += " " + std::to_string(ifindex);
    sd_bus_message_enter_container(m, 'a', "(iay)");
    while (sd_bus_message_enter_container(m, 'r', "iay") > 0) {
      const void* bytes;
      size_t size;
      sd_bus_message_read(m, "i", &family);
      sd_bus_message_read_array(m, 'y', &bytes, &size);
      text += " family " + std::to_string(family) + ":";
      for (size_t i = 0; i < size; ++i) {
        text += (i ? "." : "") + std::to_string(static_cast<const unsigned char*>(bytes)[i]);
      }
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    static_cast<FakeResolved*>(data)->record(text);
    return sd_bus_reply_method_return(m, nullptr);
  }
  static int SetLinkDomains(sd_bus_message* m, void* data, sd_bus_error* error) {
    int ifindex;
    std::string text = "SetLinkDomains";
    if (int r = sd_bus_message_read(m, "i", &ifindex); r < 0) return r;
    if (int r = Refuse(m, error, ifindex)) return r;
    text += " " + std::to_string(ifindex);
    sd_bus_message_enter_container(m, 'a', "(sb)");
    const char* domain;
    int routing;
    while (sd_bus_message_read(m, "(sb)", &domain, &routing) > 0) {
      // A routing-only domain gets the "~" that resolvectl shows, so "." with a true flag is
      // written as "~.".
      text += std::string(" ") + (routing ? "~" : "") + domain;
    }
    sd_bus_message_exit_container(m);
    static_cast<FakeResolved*>(data)->record(text);
    return sd_bus_reply_method_return(m, nullptr);
  }
  static int RevertLink(sd_bus_message* m, void* data, sd_bus_error* error) {
    int ifindex;
    if (int r = sd_bus_message_read(m, "i", &ifindex); r < 0) return r;
    if (int r = Refuse(m, error, ifindex)) return r;
    static_cast<FakeResolved*>(data)->record("RevertLink " + std::to_string(ifindex));
    return sd_bus_reply_method_return(m, nullptr);
  }
  // sd-bus checks incoming calls against these signatures before a handler runs, so they have to
  // match what the setter builds.
  static constexpr sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("SetLinkDNS", "ia(iay)", "", SetLinkDNS, 0),
      SD_BUS_METHOD("SetLinkDomains", "ia(sb)", "", SetLinkDomains, 0),
      SD_BUS_METHOD("RevertLink", "i", "", RevertLink, 0),
      SD_BUS_VTABLE_END,
  };

  sd_bus* bus_ = nullptr;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> calls_;
};

class ResolvedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "no dbus-daemon here";
    bus_ = std::make_unique<PrivateBus>();
    ASSERT_TRUE(bus_->ready()) << "the private bus did not start";
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (old != nullptr) saved_ = old;
    // sd_bus_open_system reads this variable, which is how the setter reaches the private bus
    // without a parameter for it.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_->address().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_->c_str(), 1);
    } else {
      unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
  }
  std::unique_ptr<PrivateBus> bus_;
  // Empty when the variable was not set, so that TearDown removes it instead of restoring an empty
  // value.
  std::optional<std::string> saved_;
};

TEST_F(ResolvedTest, SetsTheServerWithARoutingDomainAndRevertsIt) {
  FakeResolved resolved(bus_->address());
  ASSERT_TRUE(resolved.ok());
  ResolvedDnsSetter setter;
  auto set = setter.Set(7, "1.1.1.1");
  ASSERT_TRUE(set.ok()) << set.error().text();
  auto revert = setter.Revert(7);
  ASSERT_TRUE(revert.ok()) << revert.error().text();
  EXPECT_EQ(resolved.calls(), (std::vector<std::string>{"SetLinkDNS 7 family 2:1.1.1.1",
                                                        "SetLinkDomains 7 ~.", "RevertLink 7"}));

  EXPECT_TRUE(setter.Revert(99).ok()) << "a link resolved no longer knows counts as reverted";
  // The refusal comes from the first of Set's two calls, so the text names SetLinkDNS and
  // SetLinkDomains is not sent.
  auto refused = setter.Set(13, "1.1.1.1");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "SetLinkDNS: Not allowed");
  EXPECT_EQ(setter.Revert(13).error().text(), "RevertLink: Not allowed");
}

TEST_F(ResolvedTest, UnavailableWithoutResolvedOnTheBus) {
  if (auto why = OutsideInitialNetns()) GTEST_SKIP() << "this test runs " << *why;
  ResolvedDnsSetter setter;
  EXPECT_EQ(setter.Unavailable(), std::optional<std::string>("systemd-resolved is not running"));
  // The name gets an owner only now. The second Unavailable asks the bus afresh, so the same
  // setter sees the change.
  FakeResolved resolved(bus_->address());
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(setter.Unavailable(), std::nullopt);
}

}  // namespace
}  // namespace kestrune::service
