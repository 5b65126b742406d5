#pragma once

// Test doubles of the controller's parts, for the server's tests only.
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "core/service/controller.h"

namespace kestrune::service::testing {

// A gate that a test closes to hold a call and opens to let it go.
class Gate {
 public:
  void close() {
    std::lock_guard lock(mu_);
    open_ = false;
  }
  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // Called by the held call: waits until the gate is open.
  void pass() {
    std::unique_lock lock(mu_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
    --waiting_;
  }
  // Waits until a call is held at the gate.
  void awaitHeld() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return waiting_ > 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = true;
  int waiting_ = 0;
};

class TestEngine : public Engine {
 public:
  Result<Duration> Probe(Duration) override {
    probe.pass();
    return Duration(std::chrono::milliseconds(3));
  }
  Result<void> Start(const std::string&, const std::string&) override { return ok(); }
  Result<void> Stop() override { return ok(); }
  std::pair<std::int64_t, std::int64_t> Traffic() override { return {11, 22}; }

  Gate probe;  // holds a start in "connecting"
};

class TestNetwork : public Network {
 public:
  Result<std::string> DefaultInterface() override { return std::string("eth0"); }
  Result<void> Up(const std::string&) override { return ok(); }
  Result<void> Down(const std::string&) override {
    down.pass();
    return ok();
  }
  Result<std::function<void()>> Watch(std::function<void()>) override {
    return std::function<void()>([] {});
  }

  Gate down;  // holds a stop in "disconnecting"
};

// A configuration that the vetting admits.
inline constexpr const char* kConfig =
    R"({"inbounds":[{"protocol":"tun"}],"outbounds":[{"protocol":"freedom","tag":"proxy"}]})";

// A real controller on the doubles, with its list directories under a fresh folder.
struct TestController {
  TestController() {
    root = std::filesystem::temp_directory_path() /
           ("kestrune-server-test-" + std::to_string(::getpid()) + "-" +
            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(root);
    controller.Engine = engine;
    controller.Network = network;
    controller.Resolve = [](const Context&,
                            const std::string&) -> Result<std::vector<asio::ip::address>> {
      return Error("no names in tests");
    };
    controller.Adapter = "Kestrune";
    // A clock that moves a second per reading, so every connection gets a "since" of its own.
    controller.Now = [this] {
      return Controller::Clock::time_point(std::chrono::seconds(1700000000 + ++ticks));
    };
    controller.ListsRoot = root.string();
  }
  ~TestController() {
    engine->probe.open();
    network->down.open();
    controller.Stop();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  std::shared_ptr<TestEngine> engine = std::make_shared<TestEngine>();
  std::shared_ptr<TestNetwork> network = std::make_shared<TestNetwork>();
  std::filesystem::path root;
  std::atomic<int> ticks{0};
  Controller controller;
};

}  // namespace kestrune::service::testing
