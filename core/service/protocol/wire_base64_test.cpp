// Base64 decoding of the wire's byte fields.
#include "core/service/protocol/wire_base64.h"

#include <gtest/gtest.h>

namespace kestrune::service {
namespace {

// Checks the decoder against the encoder on growing byte strings, then pins fixed texts: one
// encoding, one input with line breaks, and a table of faulty inputs with the exact position each
// must report.
TEST(Base64, RoundTripsEveryLengthAndByte) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    std::string text = EncodeBase64(bytes);
    Result<std::string> back = decodeBase64(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, bytes);
    // 37 is odd, so its multiples modulo 256 run through each byte value once in 256 steps.
    bytes.push_back(static_cast<char>(i * 37));
  }
  // The bits 111110 111111 1111(00) are 62, 63 and 60, which covers both "+" and "/".
  EXPECT_EQ(EncodeBase64("\xfb\xff"), "+/8=");
}

TEST(Base64, AcceptsLineBreaks) { EXPECT_EQ(*decodeBase64("aGVs\r\nbG8=\n"), "hello"); }

// A space is refused too; just CR and LF are skipped.
TEST(Base64, RejectsWhatIsNotStandardPadded) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (const Case& c : {
           Case{"aGVsbG8", "illegal base64 data at input byte 4"},    // no padding
           Case{"aGVsbG8==", "illegal base64 data at input byte 8"},  // one "=" too many
           Case{"aGV-bG8=", "illegal base64 data at input byte 3"},   // URL alphabet
           Case{"aG=sbG8=", "illegal base64 data at input byte 3"},   // padding inside
           Case{"aGVsbG8=aGVs", "illegal base64 data at input byte 8"},
           Case{"a===", "illegal base64 data at input byte 1"},
           Case{" aGVs", "illegal base64 data at input byte 0"},
       }) {
    Result<std::string> r = decodeBase64(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().text(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace kestrune::service
