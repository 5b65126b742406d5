#pragma once

// A real controller on the test doubles of its parts, for the server's tests only.
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "core/service/controller/controller.h"
#include "core/service/testing/fakes.h"

namespace kestrune::service::testing {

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

  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
  std::filesystem::path root;
  std::atomic<int> ticks{0};
  Controller controller;
};

}  // namespace kestrune::service::testing
