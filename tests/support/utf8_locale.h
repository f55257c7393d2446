// A test suite whose code converts through the locale's multibyte functions.
#pragma once

#include <gtest/gtest.h>

#include <clocale>

namespace testsupport {

// Sets a UTF-8 locale once for the suite, as a program's start does.
class Utf8LocaleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr); }
};

}  // namespace testsupport
