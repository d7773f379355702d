// The cases of a test run once per node form, as a per-target suite runs: every form of the
// engine's table (or every fused one), each case named by its form and skipped where this
// processor lacks the form. For test programs that link the engine.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/NodeForms.h"

namespace testsupport {

class EveryNodeForm : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    if (!IsNodeFormAvailable(GetParam()))
      GTEST_SKIP() << "this processor has no " << form().name << " form";
  }
  const NodeForm& form() const { return GetNodeForm(GetParam()); }
};

inline auto NodeFormIds() { return ::testing::Range(int32_t{0}, int32_t{NODE_FORM_COUNT}); }
// Every form but the generic one, the reference the fused forms are held against.
inline auto FusedNodeFormIds() {
  return ::testing::Range(int32_t{NODE_FORM_GENERIC + 1}, int32_t{NODE_FORM_COUNT});
}

inline std::string NodeFormCaseName(const ::testing::TestParamInfo<int32_t>& info) {
  return GetNodeForm(info.param).name;
}

}  // namespace testsupport
