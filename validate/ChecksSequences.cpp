// Random protocol sequences, reproducible from the seed the validator prints.
#include <cmath>
#include <deque>

#include "validate/Check.h"
#include "validate/Sequence.h"

namespace {

// 100 operations at strictness 1 up to 100000 at 10, growing geometrically.
int64_t OperationsFor(int strictness) {
  return static_cast<int64_t>(std::llround(100.0 * std::pow(1000.0, (strictness - 1) / 9.0)));
}

constexpr size_t kHistory = 6;

// A short random run may never reach a started instance with its pins in place (100
// operations at strictness 1 did not, for some seeds, on a correct plug-in), which says
// nothing of the plug-in. The run then goes on with the same seed's further operations,
// up to this many times its length, before no processed block counts against the plug-in.
constexpr int64_t kLongestRun = 10;

}  // namespace

void CheckSequences(CheckContext& c) {
  SequenceRunner runner(c.library);
  SeededBytes bytes(c.seed);
  std::deque<std::string> history;
  const int64_t operations = OperationsFor(c.strictness);
  for (int64_t i = 0;
       i < operations || (runner.processedBlocks() == 0 && i < kLongestRun * operations); ++i) {
    const Operation op = Decode(bytes, runner.properties());
    history.push_back(op.Describe());
    c.Step("operation " + std::to_string(i + 1) + " (seed " + std::to_string(c.seed) +
           "): " + history.back());
    if (history.size() > kHistory) history.pop_front();
    std::string why;
    if (!runner.Apply(op, &why)) {
      std::string steps;
      for (const std::string& h : history) steps += (steps.empty() ? "" : "; ") + h;
      c.Fail("operation " + std::to_string(i + 1) + " of " + std::to_string(operations) +
             " (seed " + std::to_string(c.seed) + "): " + why + "; the last steps: " + steps);
      return;
    }
  }
  if (runner.processedBlocks() == 0)
    c.Fail("in " + std::to_string(kLongestRun * operations) +
           " operations not one block was processed");
}
