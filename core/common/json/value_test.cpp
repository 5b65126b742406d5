/*
 * Checks the JSON values from single numbers up to a small tree. The number tests run tables of
 * texts through the grammar check, from_text and the conversions, printing the text of a failing
 * case. The last test builds a nested value and reads it back through find and the typed
 * accessors, then compares values for equality.
 */
#include "core/common/json/value.h"

#include <gtest/gtest.h>

namespace kestrune::json {
namespace {

// Both entry points get the same cases, so they can't drift apart on what counts as a number.
// "1e400" passes here although no double can hold it, since only the form is judged.
TEST(Number, TextFollowsTheGrammar) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"0", true},     {"-0", true},     {"1400", true}, {"1.50", true}, {"1e400", true},
      {"1.0e2", true}, {"-1E-7", true},  {"2e+3", true}, {"", false},    {"-", false},
      {"01", false},   {"+1", false},    {"1.", false},  {".5", false},  {"1e", false},
      {"1e+", false},  {"0x10", false},  {"1 ", false},  {"NaN", false}, {"Infinity", false},
      {"--1", false},  {"1.5.2", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_number_text(c.text), c.ok) << c.text;
    EXPECT_EQ(Number::from_text(c.text).has_value(), c.ok) << c.text;
  }
}

TEST(Number, IntegersByTheirText) {
  struct Case {
    const char* text;
    bool integer;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"1400", true, 1400},
      {"-0", true, 0},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", true, std::nullopt},  // an integer, but beyond 64 bits
      {"1400.0", false, std::nullopt},
      {"14e2", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto n = Number::from_text(c.text);
    // Stops the test before the lines below dereference an empty optional.
    ASSERT_TRUE(n) << c.text;
    EXPECT_EQ(n->is_integer(), c.integer) << c.text;
    EXPECT_EQ(n->to_int64(), c.value) << c.text;
    // The text must come back exactly as given, even for "1400.0" and "14e2", which have no
    // integer value here.
    EXPECT_EQ(n->text(), c.text);
  }
  // The largest unsigned 64-bit value is accepted; the next line goes one past it and must get
  // nothing.
  EXPECT_EQ(Number::from_text("18446744073709551615")->to_uint64(), 18446744073709551615u);
  EXPECT_EQ(Number::from_text("18446744073709551616")->to_uint64(), std::nullopt);
  EXPECT_EQ(Number::from_text("-1")->to_uint64(), std::nullopt);
  EXPECT_EQ(Number::of(-42).text(), "-42");
  EXPECT_EQ(Number::of_unsigned(18446744073709551615u).text(), "18446744073709551615");
}

TEST(Number, AsDouble) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"1.50", 1.5},           {"-0", -0.0},
      {"1e2", 100.0},          {"1E-2", 0.01},
      {"1e400", std::nullopt}, {"-1e400", std::nullopt},
      {"1e-400", 0.0},         {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const auto& c : cases) EXPECT_EQ(Number::from_text(c.text)->to_double(), c.value) << c.text;
}

TEST(Value, KindsAndAccess) {
  Value obj = Object{{"a", Value(Array{Value(true), Value(), Value("x")})}, {"n", Number::of(3)}};
  EXPECT_EQ(obj.kind(), Value::Kind::kObject);
  // A fatal check, because the next line dereferences the result of the same lookup.
  ASSERT_NE(obj.find("a"), nullptr);
  EXPECT_EQ(obj.find("a")->array()->size(), 3u);
  EXPECT_EQ(obj.find("missing"), nullptr);
  EXPECT_EQ(obj.find("n")->find("x"), nullptr);  // not an object
  EXPECT_EQ(obj.find("n")->string(), nullptr);
  EXPECT_EQ(obj.find("n")->number()->text(), "3");
  EXPECT_EQ(kind_name(obj.find("a")->kind()), "array");

  // Numbers are equal by their text: 1.0 and 1 are different documents.
  EXPECT_NE(Value(*Number::from_text("1.0")), Value(*Number::from_text("1")));
  // False and null must stay different, although both hold little more than their kind.
  EXPECT_NE(Value(false), Value());
  EXPECT_EQ(Value(Object{{"k", Value("v")}}), Value(Object{{"k", Value("v")}}));
}

}  // namespace
}  // namespace kestrune::json
