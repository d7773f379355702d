// The cases of a table are records with a `name`: a failure message prints a case as its
// name, and a parameterised test takes its name from it, so that `ctest -R` picks one.
//
//   INSTANTIATE_TEST_SUITE_P(Cases, Suite, ::testing::ValuesIn(kCases), testsupport::CaseName());
//
// The printer joins the unnamed namespace of the test file that includes this header, where
// the file's case records live, so that GoogleTest finds it beside them.
#pragma once

#include <ostream>
#include <string>

namespace {
template <typename Case>
auto operator<<(std::ostream& os, const Case& c) -> decltype(os << c.name) {
  return os << c.name;
}
}  // namespace

namespace testsupport {

// The test name of a case: its `name`, which must be a valid test name (letters, digits,
// underscores).
struct CaseName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace testsupport
