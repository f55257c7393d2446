// The main of every test program: each case starts from the platform's
// start state, as it would in a process of its own, whatever ran before it
// (ctest runs each case alone; a whole program run, repeated or shuffled,
// runs them one after another).
#include <gtest/gtest.h>

#include "platform/testing/reset.h"

namespace {

class ResetBeforeEachCase : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { plat::testing::ResetAll(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachCase);
  return RUN_ALL_TESTS();
}
