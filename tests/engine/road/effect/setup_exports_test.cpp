// The set-up and trace exports of the C interface do nothing and return 0.
#include <gtest/gtest.h>

#include "foundation/library_setup.h"
#include "vlisorbel30.h"

namespace {

TEST(SetupExports, ReturnZeroForEveryArgument) {
  for (int option : {-1, 0, 7, 1 << 30}) EXPECT_EQ(vlSetupLib(option), 0);
  EXPECT_EQ(setDebugTrace(), 0);
  EXPECT_EQ(returnZero(), 0);
  EXPECT_EQ(returnZero("CB: Progress  rc=", 1), 0);
}

}  // namespace
