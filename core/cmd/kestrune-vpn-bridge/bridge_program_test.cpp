// The bridge program as the app runs it: a child with three pipes, on Linux and on Windows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/cmd/testing/child_process.h"
#include "core/service/protocol/transport.h"
#include "core/service/testing/channel_address.h"

namespace kestrune::service {
namespace {

using namespace std::chrono_literals;

std::string testAddress() { return testing::TestChannelAddress("kestrune-bridge-program"); }

std::string pattern(std::size_t size, char seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
  s.back() = '\n';
  return s;
}

// The bridge running with KESTRUNE_VPN_ADDRESS set to address.
class BridgeProcess : public cmd::testing::ChildProcess {
 public:
  explicit BridgeProcess(const std::string& address)
      : ChildProcess({std::getenv("KESTRUNE_BRIDGE")}, {"KESTRUNE_VPN_ADDRESS=" + address}) {}
};

TEST(BridgeProgramTest, WithoutAServiceExits3WithOneLine) {
  const std::string address = testAddress();
  BridgeProcess bridge(address);
  EXPECT_EQ(bridge.wait(), 3);
  EXPECT_EQ(bridge.out(), "");
  const std::string prefix = "The VPN service isn't running: ";
  EXPECT_EQ(bridge.err().rfind(prefix, 0), 0u) << bridge.err();
  EXPECT_GT(bridge.err().size(), prefix.size() + 1);
  EXPECT_EQ(bridge.err().find('\n'), bridge.err().size() - 1) << "exactly one line";
  EXPECT_NE(bridge.err().find(address), std::string::npos) << bridge.err();
}

TEST(BridgeProgramTest, RelaysByteForByteAndEndsWithItsInput) {
  const std::string address = testAddress();
  auto listener = Listen(address);
  ASSERT_TRUE(listener) << listener.error().text();
  const std::string request = pattern(4 << 20, 3);
  const std::string event = "{\"event\":\"status\",\"status\":{\"state\":\"" + pattern(6 << 20, 5);

  BridgeProcess bridge(address);
  auto accepted = (*listener)->Accept();
  ASSERT_TRUE(accepted && *accepted);
  std::unique_ptr<Conn> conn = std::move(*accepted);
  std::thread writer([&] { EXPECT_TRUE(conn->Write(event)); });
  std::thread requester([&] { EXPECT_TRUE(bridge.write(request)); });
  std::string got;
  char chunk[65536];
  while (got.size() < request.size()) {
    auto n = conn->Read(chunk, sizeof chunk);
    ASSERT_TRUE(n && *n > 0);
    got.append(chunk, *n);
  }
  writer.join();
  requester.join();
  EXPECT_TRUE(got == request) << "the request changed on its way";

  bridge.closeInput();
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(bridge.wait(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
  EXPECT_EQ(bridge.err(), "");
  // Whatever the bridge read before its input ended came out unchanged.
  EXPECT_TRUE(bridge.out() == event.substr(0, bridge.out().size()));
  // A bridge that leaves with events still unread in its socket makes the kernel reset the
  // connection instead of ending it: either way it is closed.
  auto rest = conn->Read(chunk, sizeof chunk);
  EXPECT_TRUE(!rest || *rest == 0) << "the bridge closed its connection";
}

TEST(BridgeProgramTest, EndsWith0WhenTheServiceCloses) {
  const std::string address = testAddress();
  auto listener = Listen(address);
  ASSERT_TRUE(listener);
  const std::string event = pattern(3 << 20, 9);
  BridgeProcess bridge(address);
  auto accepted = (*listener)->Accept();
  ASSERT_TRUE(accepted && *accepted);
  ASSERT_TRUE((*accepted)->Write(event));
  (*accepted)->Close();
  EXPECT_EQ(bridge.wait(), 0);
  EXPECT_TRUE(bridge.out() == event) << bridge.out().size() << " of " << event.size();
  EXPECT_EQ(bridge.err(), "");
}

// Both ways at once, then the service ends the connection: the bridge ends with 0 after passing
// on all it got, while its own input is still open.
TEST(BridgeProgramTest, RelaysBothWaysAndEndsWhenTheServiceCloses) {
  const std::string address = testAddress();
  auto listener = Listen(address);
  ASSERT_TRUE(listener) << listener.error().text();
  BridgeProcess bridge(address);
  auto conn = (*listener)->Accept();
  ASSERT_TRUE(conn && *conn);
  const std::string event(2 << 20, 'e');
  const std::string request = std::string(1 << 20, 'r') + "\n";
  std::thread service([&] { EXPECT_TRUE((*conn)->Write(event + "\n")); });
  std::thread app([&] { EXPECT_TRUE(bridge.write(request)); });
  std::string got;
  char chunk[65536];
  while (got.size() < request.size()) {
    auto n = (*conn)->Read(chunk, sizeof chunk);
    ASSERT_TRUE(n && *n > 0);
    got.append(chunk, *n);
  }
  service.join();
  app.join();
  EXPECT_TRUE(got == request);
  (*conn)->Close();
  EXPECT_EQ(bridge.wait(), 0) << bridge.err();
  EXPECT_TRUE(bridge.out() == event + "\n") << bridge.out().size();
  EXPECT_EQ(bridge.err(), "");
}

}  // namespace
}  // namespace kestrune::service
