// The error propagation macros: over values, move-only values and void, with and without context.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "vesk/error.h"

namespace vesk {
namespace {

Result<int> number(bool ok) {
  if (!ok) return fail("read the number");
  return 7;
}

Result<void> step(bool ok) {
  if (!ok) return fail("take the step");
  return {};
}

// Counts how often the context text is made: only on the error path.
int contexts_made = 0;
std::string context(std::string text) {
  ++contexts_made;
  return text;
}

Result<int> doubled(bool ok) {
  int n = VESK_TRY(number(ok));
  return 2 * n;
}

Result<int> doubled_in_context(bool ok) {
  int n = VESK_TRY_CONTEXT(number(ok), context("double the number"));
  return 2 * n;
}

Result<std::string> steps(bool first, bool second) {
  VESK_TRY(step(first));
  VESK_TRY_CONTEXT(step(second), "the second step");
  return std::string("walked");
}

// A value that can only be moved comes out of the macro by move.
Result<std::unique_ptr<int>> boxed(bool ok) {
  if (!ok) return fail("box");
  return std::make_unique<int>(5);
}
Result<int> unboxed(bool ok) {
  std::unique_ptr<int> box = VESK_TRY_CONTEXT(boxed(ok), "unbox");
  return *box;
}

TEST(ErrorMacrosTest, ValuesPassAndErrorsReturnEarly) {
  EXPECT_EQ(doubled(true), 14);
  ASSERT_FALSE(doubled(false));
  EXPECT_EQ(doubled(false).error().display_chain(), "read the number");
  EXPECT_TRUE(doubled(false).error().causes().empty());
  EXPECT_EQ(unboxed(true), 5);
  EXPECT_EQ(unboxed(false).error().display_chain(), "unbox: box");
}

TEST(ErrorMacrosTest, ContextWrapsTheCauseAndIsMadeOnlyOnFailure) {
  contexts_made = 0;
  EXPECT_EQ(doubled_in_context(true), 14);
  EXPECT_EQ(contexts_made, 0);
  auto failed = doubled_in_context(false);
  EXPECT_EQ(contexts_made, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "double the number");
  EXPECT_EQ(failed.error().causes(), std::vector<std::string>{"read the number"});
  EXPECT_EQ(failed.error().display_chain(), "double the number: read the number");
}

TEST(ErrorMacrosTest, VoidResults) {
  EXPECT_EQ(steps(true, true), "walked");
  EXPECT_EQ(steps(false, true).error().display_chain(), "take the step");
  EXPECT_EQ(steps(true, false).error().display_chain(), "the second step: take the step");
}

}  // namespace
}  // namespace vesk
