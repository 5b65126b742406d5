// The server over a real Unix socket, with the real controller on test doubles.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/service/protocol/framing.h"
#include "core/service/protocol/wire_base64.h"
#include "core/service/server/server.h"
#include "core/service/server/tests/client.h"
#include "core/service/server/tests/test_controller.h"

namespace kestrune::service {
namespace {

using testing::Client;
using testing::json;

const Peer kUserA{"1000", false};
const Peer kUserB{"1001", false};
// The same user id as kUserB; only the flag differs, so a test that treats the two differently
// depends on elevation alone.
const Peer kElevatedB{"1001", true};

// Each test gets its own controller, socket and serving thread. Clients connect with a tag, and
// lookup_ turns that tag into a Peer, so one test process can act as several users.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (t_.root / "vpn.sock").string();
    auto listener = Listen(path_);
    ASSERT_TRUE(listener) << listener.error().text();
    listener_ = std::move(*listener);
    lookup_ = testing::identities({{"a", kUserA}, {"b", kUserB}, {"B", kElevatedB}});
    // Set before the serving thread starts. The lookup goes through lookup_ under the lock, so a
    // test can swap the identities while the server runs.
    listener_->PeerOf = [this](Conn& conn) {
      std::lock_guard lock(mu_);
      return lookup_(conn);
    };
    serve_ = std::thread([this] { served_ = Serve(*listener_, t_.controller); });
  }
  void TearDown() override {
    // The gates open first: a test that stopped halfway may have left an operation held at one of
    // them, and the join below could then wait for it.
    t_.engine->probe.open();
    t_.network->down.open();
    listener_->Close();
    // served_ is written by the serving thread, so it may be read only after this join.
    serve_.join();
    EXPECT_TRUE(served_) << "Serve ends without error once its listener is closed";
  }

  // A client that has read the status event every connection gets first.
  std::unique_ptr<Client> connect(const std::string& tag = "") {
    auto c = std::make_unique<Client>(path_, tag);
    EXPECT_TRUE(c->event().is_object());
    return c;
  }

  // The list "AAEC" is base64 for the bytes 0, 1, 2, while a null geosite covers a list that is
  // not given.
  static json start(const std::string& session, const std::string& config = testing::kConfig) {
    return {{"config", config},
            {"name", "Test"},
            {"session", session},
            {"geoip", "AAEC"},
            {"geosite", nullptr}};
  }

  // Counts for connections identified from now on, so call it before connecting the client it is
  // meant for.
  void identifyBy(PeerLookup lookup) {
    std::lock_guard lock(mu_);
    lookup_ = std::move(lookup);
  }

  // Declared first and so destroyed last, as the listener and the thread work with its controller.
  testing::TestController t_;
  std::mutex mu_;
  PeerLookup lookup_;
  std::string path_;
  std::unique_ptr<Listener> listener_;
  std::thread serve_;
  Result<void> served_;
};

TEST_F(ServerTest, AnswersEachMethodOnAnIdleService) {
  // Built directly rather than through connect(), which would consume the first event that the
  // next line compares.
  Client c(path_);
  EXPECT_EQ(*c.line(), R"({"event":"status","status":{"state":"disconnected"}})");
  struct Case {
    std::string request;
    std::string response;
  };
  // The cases share one connection and the exact text is compared, key order included. They show
  // that params are ignored where a method takes none, that method names are case sensitive, that
  // a carriage return before the line feed is accepted, and that a missing id is answered as 0.
  // The last case also shows that the refused start left the service disconnected.
  for (
      const Case& k : {
          Case{R"({"id":7,"method":"status"})", R"({"id":7,"result":{"state":"disconnected"}})"},
          Case{R"({"method":"traffic","id":8,"params":[1]})", R"({"id":8,"result":null})"},
          Case{
              R"({"id":9,"method":"Start"})",
              R"({"id":9,"result":null,"error":{"code":"BAD_REQUEST","message":"no method Start"}})"},
          Case{R"({"id":10,"method":"start","params":{"config":""}})",
               R"({"id":10,"result":null,"error":{"code":"BAD_REQUEST","message":"no config"}})"},
          Case{R"({"id":11,"method":"stop","params":"anything"})", R"({"id":11,"result":null})"},
          Case{R"({"id":12,"method":"forget"})", R"({"id":12,"result":null})"},
          Case{"{\"method\":\"status\"}\r", R"({"id":0,"result":{"state":"disconnected"}})"},
      }) {
    ASSERT_TRUE(c.send(k.request + "\n"));
    EXPECT_EQ(c.line(), k.response) << k.request;
  }
  // The decoder's own description follows "start: ".
  json bad = c.call(13, "start");
  EXPECT_EQ(bad["error"]["code"], "BAD_REQUEST");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(bad["error"]["message"].get<std::string>().rfind("start: ", 0), 0u) << bad;
  bad = c.call(14, "start", {{"geoip", "!!"}});
  EXPECT_EQ(bad["error"]["message"], "start: \"geoip\": illegal base64 data at input byte 0");
}

TEST_F(ServerTest, NotARequestEndsTheConnection) {
  // In turn: an empty line, an array, an id that is a string, no method, an empty method and an
  // object left open.
  for (const char* line : {"", "[]", R"({"id":"7","method":"status"})", R"({"id":1})",
                           R"({"id":1,"method":""})", "{\"id\":5,\"method\":\"status\""}) {
    auto c = connect();
    // A valid request follows in the same send. The quiet end checked below proves that it is not
    // answered once the line before it was refused.
    ASSERT_TRUE(c->send(std::string(line) + "\n" + R"({"id":2,"method":"status"})" + "\n"));
    // The id is 0 even where the line carried one, such as 1 or 5.
    EXPECT_EQ(c->line(),
              R"({"id":0,"result":null,"error":{"code":"BAD_REQUEST","message":"not a request"}})")
        << line;
    EXPECT_TRUE(c->endsQuietly()) << line;
  }
  // A last line without a line end still counts.
  auto c = connect();
  // Only the sending side is shut down next: the server sees the end of input, while the answer
  // can still come back.
  ASSERT_TRUE(c->send(R"({"id":4,"method":"status"})"));
  ::shutdown(c->fd(), SHUT_WR);
  EXPECT_EQ(c->line(), R"({"id":4,"result":{"state":"disconnected"}})");
  EXPECT_TRUE(c->endsQuietly());
}

TEST_F(ServerTest, TakesLinesUpTo32MiB) {
  // The total includes the line feed, and the 3 stands for the closing quote, brace and line feed.
  // With a head of 33 characters, a total of 100 takes 64 letters of padding.
  auto padded = [](std::size_t total) {
    std::string head = R"({"id":3,"method":"status","pad":")";
    std::string line = head + std::string(total - head.size() - 3, 'x') + "\"}\n";
    EXPECT_EQ(line.size(), total);
    return line;
  };
  {
    auto c = connect();
    std::string line = padded(LineReader::kMaxLine);
    // Sent from a second thread, because a line this long does not fit in the socket's buffers and
    // the test has to be free to read meanwhile.
    std::thread writer([&] { c->send(line); });
    EXPECT_EQ(c->line(), R"({"id":3,"result":{"state":"disconnected"}})");
    writer.join();
  }
  {
    auto c = connect();
    std::string line = padded(LineReader::kMaxLine + 1);
    // One byte over the limit ends the connection without an answer. The result of send is not
    // checked, as the server may close before it has taken the whole line.
    std::thread writer([&] { c->send(line); });
    EXPECT_TRUE(c->endsQuietly());
    writer.join();
  }
}

TEST_F(ServerTest, StartCarriesTheListsToTheControllerByteForByte) {
  std::string geoip(3 << 20, '\0'), geosite(1 << 20, '\0');
  std::uint32_t x = 7;
  // x runs on from the first list into the second, so their contents differ and a mix-up of the
  // two would show.
  for (std::string* bytes : {&geoip, &geosite}) {
    for (char& c : *bytes) {
      x = x * 1103515245 + 12345;
      c = static_cast<char>(x >> 16);
    }
  }
  auto c = connect("a");
  json params = {{"config", testing::kConfig},
                 {"name", "Big"},
                 {"session", "s"},
                 {"geoip", EncodeBase64(geoip)},
                 {"geosite", EncodeBase64(geosite)}};
  ASSERT_EQ(c->call(1, "start", params)["result"], nullptr);

  auto slurp = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  int dirs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(t_.root)) {
    if (entry.path().filename().string().rfind("kestrune-lists-", 0) != 0) continue;
    ++dirs;
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(slurp(entry.path() / "geoip.dat") == geoip);
    EXPECT_TRUE(slurp(entry.path() / "geosite.dat") == geosite);
  }
  // Without this count the test would pass when no list directory was found, as the checks in the
  // loop would never run.
  EXPECT_EQ(dirs, 1);
}

TEST_F(ServerTest, StatusIsAnsweredWhileAStartRuns) {
  auto c = connect("a");
  t_.engine->probe.close();
  json req1 = {{"id", 1}, {"method", "start"}, {"params", start("s1")}};
  // Both requests go out in one send on one connection. If the server handled them strictly in
  // turn, the status would wait behind the held start.
  ASSERT_TRUE(c->send(req1.dump() + "\n" + R"({"id":2,"method":"status"})" + "\n"));
  t_.engine->probe.awaitHeld();
  // Events may come first; the first response is the status.
  json first;
  do {
    first = json::parse(*c->line());
  } while (first.contains("event"));
  // The two run side by side: the status may be read before or after the start published.
  EXPECT_EQ(first["id"], 2) << first;
  std::string state = first["result"]["state"];
  EXPECT_TRUE(state == kConnecting || state == kDisconnected) << first;
  t_.engine->probe.open();
  // Reads on past events to the answer of the start, which the probe held back until now.
  EXPECT_EQ(c->response(1), json::parse(R"({"id":1,"result":null})"));
  json connected = c->eventIn(kConnected);
  EXPECT_EQ(connected["session"], "s1");
  EXPECT_TRUE(connected["since"].is_number_integer());
  // Traffic while connected, keys in sorted order on the wire.
  ASSERT_TRUE(c->send(R"({"id":3,"method":"traffic"})"
                      "\n"));
  std::optional<std::string> raw;
  do {
    // Also stops when the connection ends; the comparison below then fails instead of the loop
    // running forever.
    raw = c->line();
  } while (raw && raw->rfind(R"({"event")", 0) == 0);
  EXPECT_EQ(raw, R"({"id":3,"result":{"down":22,"up":11}})");
}

TEST_F(ServerTest, AClientThatStopsReadingDoesNotHoldTheControllerBack) {
  auto slow = connect("a");
  auto driver = connect("a");
  // Large sessions make every "connected" event large, so the slow client's socket fills up.
  const std::string big(256 * 1024, 'z');
  // Twenty sessions of 256 KiB make about 5 MiB of "connected" events for the slow client, which
  // reads none of them during this loop.
  const int cycles = 20;
  for (int i = 0; i < cycles; ++i) {
    // The number added to the session makes each one distinct. Ids go in pairs, 100 and 101 for
    // the first cycle up to 138 and 139 for the last.
    json r = driver->call(100 + 2 * i, "start", start(big + std::to_string(i)));
    ASSERT_EQ(r, json::parse("{\"id\":" + std::to_string(100 + 2 * i) + ",\"result\":null}"));
    ASSERT_EQ(driver->call(101 + 2 * i, "stop")["result"], nullptr);
  }
  ASSERT_EQ(driver->call(1, "start", start("final"))["result"], nullptr);

  // Now the slow client reads again: it gets the latest status, and fewer events than were
  // published on the way.
  int events = 0;
  json last;
  // Indexing a missing "session" yields null, which differs from "final", so events without a
  // session are passed over. The name is used only by the last start and marks the end of the
  // backlog.
  while (!(last.is_object() && last["session"] == "final")) {
    last = slow->event();
    ASSERT_TRUE(last.is_object());
    ++events;
  }
  EXPECT_EQ(last["state"], kConnected);
  // The bound is four events for each cycle, 80 in all. Reaching it would mean that events had
  // been queued for the slow client instead of being replaced by newer ones.
  EXPECT_LT(events, 4 * cycles);
}

TEST_F(ServerTest, OneUserCannotChangeAnothersConnection) {
  auto a = connect("a");
  auto b = connect("b");
  auto elevated = connect("B");
  const std::string blocked =
      R"("error":{"code":"START_FAILED","message":"Another Windows user's VPN connection is on. Only they or an administrator can change it."})";

  // A is connecting: B may neither stop nor start.
  t_.engine->probe.close();
  json req = {{"id", 1}, {"method", "start"}, {"params", start("sa")}};
  ASSERT_TRUE(a->send(req.dump() + "\n"));
  // Waits until A's start is really under way; otherwise B's requests could arrive first and find
  // nothing to be refused for.
  t_.engine->probe.awaitHeld();
  EXPECT_NE(b->call(2, "stop").dump().find(blocked), std::string::npos);
  EXPECT_NE(b->call(3, "start", start("sb")).dump().find(blocked), std::string::npos);
  t_.engine->probe.open();
  EXPECT_EQ(a->response(1)["result"], nullptr);

  // Connected: A sees its session; B sees the same state and time, without the session.
  json seenByA = a->eventIn(kConnected);
  json seenByB = b->eventIn(kConnected);
  EXPECT_EQ(seenByA["session"], "sa");
  EXPECT_FALSE(seenByB.contains("session")) << seenByB;
  // An equal time shows that both events speak of the same connection and that only the session
  // was withheld.
  EXPECT_EQ(seenByB["since"], seenByA["since"]);
  EXPECT_FALSE(b->call(4, "status")["result"].contains("session"));
  EXPECT_EQ(a->call(4, "status")["result"]["session"], "sa");
  // Elevation opens the session to user 1001, who is not its owner.
  EXPECT_EQ(elevated->call(4, "status")["result"]["session"], "sa");
  EXPECT_NE(b->call(5, "stop").dump().find(blocked), std::string::npos);

  // Disconnecting still blocks.
  t_.network->down.close();
  ASSERT_TRUE(a->send(R"({"id":6,"method":"stop"})"
                      "\n"));
  // The stop is now held halfway, so B's forget arrives while A's connection is still going down.
  t_.network->down.awaitHeld();
  EXPECT_NE(b->call(7, "forget").dump().find(blocked), std::string::npos);
  t_.network->down.open();
  EXPECT_EQ(a->response(6)["result"], nullptr);

  // An elevated process of B may stop A's connection.
  ASSERT_EQ(a->call(8, "start", start("sa2"))["result"], nullptr);
  EXPECT_EQ(elevated->call(9, "stop"), json::parse(R"({"id":9,"result":null})"));
  // Asks the controller directly, so the check does not depend on what a client is shown.
  EXPECT_EQ(t_.controller.Status().State, kDisconnected);

  // Once disconnected B may start; then A is refused and no longer sees the session.
  ASSERT_EQ(b->call(10, "start", start("sb"))["result"], nullptr);
  EXPECT_NE(a->call(11, "start", start("sa3")).dump().find(blocked), std::string::npos);
  json status = a->call(12, "status")["result"];
  EXPECT_EQ(status["state"], kConnected);
  EXPECT_FALSE(status.contains("session"));
  json seenByOwner = b->call(13, "status")["result"];
  EXPECT_EQ(seenByOwner["session"], "sb");
  // A's events catch up with B's connection, without its session.
  json e;
  do {
    e = a->event();
  } while (e.is_object() && e["since"] != seenByOwner["since"]);
  EXPECT_EQ(e["state"], kConnected);
  EXPECT_FALSE(e.contains("session")) << e;
}

TEST_F(ServerTest, AnUnknownClientIsClosedWithNothingSent) {
  identifyBy([](Conn&) -> Result<Peer> { return Error("no identity"); });
  // Not through connect(), which expects a first event; this client must get none.
  Client c(path_);
  EXPECT_TRUE(c.endsQuietly());
}

// The kernel's own credentials: root is an administrator.
TEST_F(ServerTest, RootIsAnAdministrator) {
  if (::geteuid() != 0) GTEST_SKIP() << "the test process is not root";
  // Puts the real lookup in place of the tags, before the client connects.
  identifyBy(PeerOf);
  auto a = connect("a");  // a tag no longer matters: the kernel says who it is
  ASSERT_EQ(a->call(1, "start", start("root-session"))["result"], nullptr);
  EXPECT_EQ(a->call(2, "status")["result"]["session"], "root-session");
}

}  // namespace
}  // namespace kestrune::service
