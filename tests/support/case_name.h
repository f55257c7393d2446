// Names of parameterised test cases.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// Names parameterised cases after their `name` member.
struct CaseName {
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& info) const {
    return info.param.name;
  }
};

}  // namespace testsupport
