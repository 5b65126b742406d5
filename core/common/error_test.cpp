/*
 * Checks that wrapping an Error keeps its text and leaves its code reachable, that joining puts
 * both texts into one, and that Result holds either a value or an error.
 */
#include "core/common/error.h"

#include <gtest/gtest.h>

#include "core/common/result.h"

namespace kestrune {
namespace {

TEST(Error, WrapKeepsTextAndFindsCodeDownTheChain) {
  Error coded = Error::coded("START_FAILED", "No network");
  // Two wraps deep, so find_coded has to step past two errors without a code before it reaches
  // coded.
  Error wrapped = Error::wrap("server x: ", Error::wrap("config: ", coded));
  EXPECT_EQ(wrapped.text(), "server x: config: No network");
  ASSERT_NE(wrapped.find_coded(), nullptr);
  EXPECT_EQ(*wrapped.find_coded()->code(), "START_FAILED");
  EXPECT_EQ(wrapped.find_coded()->text(), "No network");
  EXPECT_EQ(Error("plain").find_coded(), nullptr);
}

TEST(Error, JoinPutsALineFeedBetween) {
  EXPECT_EQ(join_errors(Error("a"), Error("b")).text(), "a\nb");
}

TEST(Result, HoldsValueOrError) {
  Result<int> good = 3;
  Result<int> bad = Error("nope");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 3);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "nope");
  Result<void> fine = ok();
  Result<void> failed = Error("x");
  EXPECT_TRUE(fine.ok());
  EXPECT_FALSE(failed.ok());
}

}  // namespace
}  // namespace kestrune
