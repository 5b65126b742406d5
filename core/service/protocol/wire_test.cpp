// Request lines in, response and event lines out.
#include "core/service/protocol/wire.h"

#include <gtest/gtest.h>

#include "core/service/protocol/wire_base64.h"

namespace kestrune::service {
namespace {

// Feeds literal request lines to the two decoders and compares the fields or the error text, then
// checks the encoders byte for byte. DecodeRequest is tested for the envelope (id, method,
// presence of params) and DecodeStartRequest for what stands inside params. Several lines leave
// out "method" on purpose, as DecodeStartRequest is expected to read params without it.
TEST(DecodeRequest, ReadsIdMethodAndWhetherParamsCame) {
  // params comes before id and method, so its nested value has to be stepped over to reach them.
  // The unknown member "more" and the white space around the object do no harm.
  auto r = DecodeRequest(R"( {"params":{"x":[1,{"y":null}]},"id":7,"method":"start","more":1} )");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ID, 7);
  EXPECT_EQ(r->Method, "start");
  EXPECT_TRUE(r->HasParams);

  r = DecodeRequest(R"({"method":"st\u0061tus","id":null})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ID, 0);
  EXPECT_EQ(r->Method, "status");
  EXPECT_FALSE(r->HasParams);

  // The lowest 64-bit value, whose magnitude is one more than the highest positive one.
  EXPECT_EQ(DecodeRequest(R"({"id":-9223372036854775808,"method":"x"})")->ID, INT64_MIN);
  // HasParams tells whether the member was there, not whether it held anything.
  EXPECT_TRUE(DecodeRequest(R"({"method":"stop","params":null})")->HasParams);
}

// Member names are matched by case, so "Method" leaves the request without a method. 1e1 equals
// ten but is no integer as written. The last line holds two complete objects, and the second
// spoils the first.
TEST(DecodeRequest, RefusesWhatIsNotARequest) {
  for (const char* line : {
           "",
           "   ",
           "[]",
           R"("status")",
           "null",
           R"({"id":1})",
           R"({"method":""})",
           R"({"method":null})",
           R"({"method":5})",
           R"({"id":"7","method":"status"})",
           R"({"id":1.5,"method":"status"})",
           R"({"id":1e1,"method":"status"})",
           R"({"id":9223372036854775808,"method":"status"})",
           R"({"method":"status"} x)",
           R"({"method":"status",})",
           R"({"Method":"status"})",
           R"({"method":"status","params":})",
           R"({"method":"status"}{"method":"status"})",
       }) {
    EXPECT_FALSE(DecodeRequest(line)) << line;
  }
}

TEST(DecodeStartRequest, ReadsEveryField) {
  // config is JSON carried inside a JSON string, hence the escaped quotes. The geoip bytes 00 01
  // ff are given with an explicit length, since the leading NUL would otherwise end the literal;
  // they travel as "AAH/". The unknown "x" is passed over.
  std::string line =
      R"({"id":1,"method":"start","params":{"config":"{\"log\":{}}","name":"Zürich",)"
      R"("session":"s-1","geoip":")" +
      EncodeBase64(std::string("\x00\x01\xff", 3)) + R"(","geosite":"aGk=","x":[{}]}})";
  Result<StartRequest> r = DecodeStartRequest(line);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->Config, R"({"log":{}})");
  EXPECT_EQ(r->Name, "Zürich");
  EXPECT_EQ(r->Session, "s-1");
  EXPECT_EQ(r->GeoIP, std::string("\x00\x01\xff", 3));
  EXPECT_EQ(r->GeoSite, "hi");
}

// A null field reads like an absent one, and null params like an empty object. Neither is a fault.
TEST(DecodeStartRequest, NullGivesNothing) {
  for (const char* line :
       {R"({"method":"start","params":null})",
        R"({"method":"start","params":{"session":null,"geoip":null,"config":null}})"}) {
    Result<StartRequest> r = DecodeStartRequest(line);
    ASSERT_TRUE(r) << line;
    EXPECT_TRUE(r->Config.empty());
    EXPECT_FALSE(r->Session);
    EXPECT_TRUE(r->GeoIP.empty());
  }
  // The last "params" counts.
  Result<StartRequest> r =
      DecodeStartRequest(R"({"params":{"config":"a"},"method":"start","params":{"config":"b"}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Config, "b");
}

// An earlier occurrence leaves no trace, neither its value nor its fault: the incomplete "abc" is
// forgiven once "AQ==" follows, and a closing null empties what came before.
TEST(DecodeStartRequest, TheLastOfARepeatedFieldCounts) {
  struct Case {
    const char* params;
    const char* config;
    const char* geoip;
  };
  for (const Case& c : {
           Case{R"({"geoip":"abc","geoip":"AQ=="})", "", "\x01"},
           Case{R"({"config":5,"config":"x"})", "x", ""},
           Case{R"({"config":"x","config":null})", "", ""},
           Case{R"({"geoip":"AQ==","geoip":null})", "", ""},
       }) {
    Result<StartRequest> r =
        DecodeStartRequest(std::string(R"({"method":"start","params":)") + c.params + "}");
    ASSERT_TRUE(r) << c.params << ": " << r.error().text();
    EXPECT_EQ(r->Config, c.config) << c.params;
    EXPECT_EQ(r->GeoIP, c.geoip) << c.params;
  }
  // A fault in the last occurrence still spoils the request, and of two the first one is told.
  EXPECT_FALSE(DecodeStartRequest(R"({"params":{"geoip":"AQ==","geoip":"abc"}})"));
  // Both fields are faulty. "abc" is an unfinished group that starts at byte 0, and its error wins
  // over the wrong type of config, which comes later in the line.
  auto two = DecodeStartRequest(R"({"params":{"geoip":"abc","config":5}})");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().text(), "\"geoip\": illegal base64 data at input byte 0");
}

TEST(DecodeStartRequest, DescribesTheFault) {
  struct Case {
    const char* line;
    const char* error;
  };
  for (const Case& c : {
           Case{R"({"method":"start"})", "no params"},
           Case{R"({"method":"start","params":[]})", "params are an array, not an object"},
           Case{R"({"method":"start","params":"x"})", "params are a string, not an object"},
           Case{R"({"method":"start","params":{"config":5}})",
                "\"config\" is a number, not a string"},
           Case{R"({"method":"start","params":{"session":{}}})",
                "\"session\" is an object, not a string"},
           Case{R"({"method":"start","params":{"geoip":"abc"}})",
                "\"geoip\": illegal base64 data at input byte 0"},
           Case{R"({"method":"start","params":{"geosite":"ab\u002dc"}})",
                "\"geosite\": illegal base64 data at input byte 2"},
       }) {
    Result<StartRequest> r = DecodeStartRequest(c.line);
    ASSERT_FALSE(r) << c.line;
    EXPECT_EQ(r.error().text(), c.error) << c.line;
  }
  // An escaped "/" is still base64.
  EXPECT_EQ(DecodeStartRequest(R"({"params":{"geoip":"\/w=="}})")->GeoIP, "\xff");
}

// Whole lines are compared, so the order of the members and the closing newline are part of what
// is checked.
TEST(Encode, KeepsTheWireOrder) {
  Status connected{kConnected, 1700000000123, "s"};
  EXPECT_EQ(*EventLine(connected),
            "{\"event\":\"status\",\"status\":{\"state\":\"connected\",\"since\":1700000000123,"
            "\"session\":\"s\"}}\n");
  // An empty state is written as "disconnected", and since and session are left out although both
  // are set here.
  EXPECT_EQ(*EventLine(Status{"", 5, "x"}),
            "{\"event\":\"status\",\"status\":{\"state\":\"disconnected\"}}\n");
  EXPECT_EQ(
      *ResponseLine(7, StatusJson(Status{kDisconnected, std::nullopt, std::nullopt}), std::nullopt),
      "{\"id\":7,\"result\":{\"state\":\"disconnected\"}}\n");
  // A failed response still carries "result":null ahead of the error. In the response after this
  // one, the stray byte ff comes out as ef bf bd, the UTF-8 form of U+FFFD.
  EXPECT_EQ(*ResponseLine(0, nullptr, ErrorBody{"BAD_REQUEST", "not a request"}),
            "{\"id\":0,\"result\":null,\"error\":{\"code\":\"BAD_REQUEST\","
            "\"message\":\"not a request\"}}\n");
  // A message with bytes that are not UTF-8 is still sent.
  EXPECT_EQ(*ResponseLine(1, nullptr, ErrorBody{"START_FAILED", "bad \xff"}),
            "{\"id\":1,\"result\":null,\"error\":{\"code\":\"START_FAILED\","
            "\"message\":\"bad \xef\xbf\xbd\"}}\n");
}

}  // namespace
}  // namespace kestrune::service
