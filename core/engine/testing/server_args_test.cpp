// The test-server programs' options: the command line over the config file, strict names.
#include "core/engine/testing/server_args.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace kestrune::engine::testing {
namespace {

Result<ServerArgs> parse(std::vector<std::string> words) {
  std::vector<char*> argv = {const_cast<char*>("server")};
  // The pointers lead into words, which this function holds by value, so they stay good during the
  // call. The parser copies what it keeps into strings of its own.
  for (auto& w : words) argv.push_back(w.data());
  return parse_server_args(int(argv.size()), argv.data(), {"port", "id", "dest"}, {"quiet"});
}

TEST(ServerArgs, TheCommandLineWinsOverTheFileAndUnknownNamesAreRefused) {
  auto file = std::filesystem::temp_directory_path() / ("server-args-" + std::to_string(getpid()));
  std::ofstream(file) << R"({"port": 8443, "id": "from-file", "quiet": true})";
  // The id is given in both places and the port in the file alone, so one run shows the precedence
  // and the fallback.
  auto args = parse({"--id", "from-line", "--config", file.string()});
  ASSERT_TRUE(args) << args.error().text();
  EXPECT_EQ(args->get("id"), "from-line");
  // The file holds a JSON number; the parser turns integers into text.
  EXPECT_EQ(args->get("port"), "8443");
  EXPECT_TRUE(args->has("quiet"));
  EXPECT_FALSE(args->has("dest"));

  std::ofstream(file) << R"({"port": 8443, "secret": "x"})";
  EXPECT_FALSE(parse({"--config", file.string()}));  // a key the program does not know
  // The key is known, but an array is not an accepted kind of value.
  std::ofstream(file) << R"({"port": [1]})";
  EXPECT_FALSE(parse({"--config", file.string()}));
  std::filesystem::remove(file);
  EXPECT_FALSE(parse({"--config", file.string()}));  // no file
  EXPECT_FALSE(parse({"--nope", "1"}));
  EXPECT_FALSE(parse({"--port"}));  // no value
  EXPECT_FALSE(parse({"8443"}));
  EXPECT_TRUE(parse({"--help"})->has("help"));
}

TEST(ServerArgs, ShortIdsAndEndpoints) {
  auto ids = parse_short_ids("0123456789abcdef,,ab");
  ASSERT_TRUE(ids) << ids.error().text();
  ASSERT_EQ(ids->size(), 3u);
  EXPECT_EQ((*ids)[0][7], 0xef);
  // The nothing between the two commas is an id too, and comes out as eight zero bytes.
  EXPECT_EQ((*ids)[1], (std::array<std::uint8_t, 8>{}));
  // A short id fills the array from the front: "ab" sets byte 0 and leaves the rest zero.
  EXPECT_EQ((*ids)[2][0], 0xab);
  EXPECT_EQ((*ids)[2][1], 0);
  // In turn: an odd number of digits, 18 digits where 16 is the limit, and an even length that is
  // not hex.
  for (const char* bad : {"abc", "0123456789abcdef00", "zz"})
    EXPECT_FALSE(parse_short_ids(bad)) << bad;

  auto v4 = parse_endpoint("192.0.2.1:443");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->address().to_string(), "192.0.2.1");
  EXPECT_EQ(v4->port(), 443);
  // The split is at the last colon, so those inside the address do no harm; the brackets are then
  // cut off, leaving "::1".
  auto v6 = parse_endpoint("[::1]:8443");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->address().to_string(), "::1");
  // Names are not looked up, so a host that is not an address in digits fails.
  EXPECT_FALSE(parse_endpoint("localhost:443"));
  EXPECT_FALSE(parse_endpoint("192.0.2.1"));
}

}  // namespace
}  // namespace kestrune::engine::testing
