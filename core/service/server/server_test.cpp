// The owner rule for each state, and the wire codes of errors.
#include "core/service/server/server.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/service/server/tests/test_controller.h"

namespace kestrune::service {
namespace {

TEST(ErrorCode, FindsTheCodeDownTheChain) {
  EXPECT_EQ(ErrorCode(CodedError("BAD_REQUEST", "no config")),
            std::make_pair(std::string("BAD_REQUEST"), std::string("no config")));
  // The outer error has no code of its own, so the search goes down to the inner one, and the
  // message is that error's own text: "outer: " is dropped.
  Error wrapped = Error::wrap("outer: ", CodedError("X_Y", "inner"));
  EXPECT_EQ(ErrorCode(wrapped), std::make_pair(std::string("X_Y"), std::string("inner")));
  EXPECT_EQ(ErrorCode(Error("plain")),
            std::make_pair(std::string("START_FAILED"), std::string("plain")));
}

// Who may change the connection and who sees its session, for each state it can be in.
TEST(Permission, OnlyTheOwnerOrAnAdministratorWhileNotDisconnected) {
  testing::TestController t;
  Owner own;
  struct Case {
    const char* owner;
    const char* user;
    bool admin;
    bool refusedWhenBusy;
    bool sees;
  };
  // With no owner on record nobody is refused, yet "1000" still doesn't see the session, since
  // visible needs an exact match with the owner.
  const Case cases[] = {
      {"", "1000", false, false, false},
      {"1000", "1000", false, false, true},
      {"1000", "1001", false, true, false},
      {"1000", "1001", true, false, true},
  };
  auto check = [&](bool busy, const char* state) {
    for (const Case& c : cases) {
      {
        // The lock must end with this block: othersTunnel and visible take own.mu themselves, and
        // a std::mutex can't be locked twice by one thread.
        std::lock_guard lock(own.mu);
        own.user = c.owner;
      }
      EXPECT_EQ(othersTunnel(t.controller, own, c.user, c.admin), busy && c.refusedWhenBusy)
          << state << " owner " << c.owner << " user " << c.user << " admin " << c.admin;
      EXPECT_EQ(visible(own, c.user, c.admin), c.sees) << c.owner << " " << c.user;
    }
  };

  check(false, "disconnected");

  // Closed before Start runs, so that Start is held midway, on its own thread, while this one
  // checks "connecting".
  t.engine->probe.close();
  std::thread start(
      [&] { (void)t.controller.Start(Context::background(), testing::kConfig, "x", "s", "", ""); });
  t.engine->probe.awaitHeld();
  check(true, "connecting");
  t.engine->probe.open();
  start.join();
  // A failed ASSERT returns from the test at once; start is joined by then, as destroying a
  // joinable std::thread would terminate the process.
  ASSERT_EQ(t.controller.Status().State, kConnected);
  check(true, "connected");

  t.network->down.close();
  std::thread stop([&] { t.controller.Stop(); });
  t.network->down.awaitHeld();
  check(true, "disconnecting");
  t.network->down.open();
  stop.join();
  check(false, "disconnected again");
}

}  // namespace
}  // namespace kestrune::service
