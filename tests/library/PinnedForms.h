// What the node-form tests of both halves share: a library loaded by path beside the
// program, run on the two banks below, must give the bits the engine's own functions give
// in one form. Each half supplies how its library is run and how the engine runs it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bankhost/Bank.h"
#include "engine/NodeForms.h"
#include "host/PluginLibrary.h"

namespace banktest {

// Blocks of 512 samples, six of them, from silence: the octave tree of 4 stages with the
// first design, and the uniform tree of 3 stages with the 64-tap design.
inline constexpr int32_t kFormBlockLength = 512;
inline constexpr int64_t kFormBlocks = 6;
inline const BankSettings kFormBanks[] = {BankSettings{1, 4, 0, 0}, BankSettings{0, 3, 3, 0}};

// `hosted(library, settings, &why)` returns the library's stream over kFormBlocks blocks
// (setting `why` when the library refuses the settings); `engine(form, settings)` the
// engine's stream in `form`, laid out alike. Passes when the two are the same bits for both
// banks.
template <typename Hosted, typename Engine>
::testing::AssertionResult LibraryRunsForm(const std::string& baseName, const NodeForm& form,
                                           Hosted hosted, Engine engine) {
  const PluginLibrary library(PluginLibrary::PathBesideProgram(baseName));
  if (!library.loaded()) return ::testing::AssertionFailure() << library.error();
  for (const BankSettings& s : kFormBanks) {
    std::string why;
    const std::vector<double> output = hosted(library, s, &why);
    if (!why.empty()) return ::testing::AssertionFailure() << baseName << ": " << why;
    const std::vector<double> expected = engine(form, s);
    if (output.size() != expected.size() ||
        std::memcmp(output.data(), expected.data(), output.size() * sizeof(double)) != 0)
      return ::testing::AssertionFailure() << baseName << " does not run the " << form.name
                                           << " form: " << DescribeBank(s, kFormBlockLength, 48000);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace banktest
