// The taps a new instance holds: those of its default design, 32C.
#include <gtest/gtest.h>

#include "tests/plugin/LinkedInstance.h"

namespace {

// Checks the outermost and centre taps: the low ones mirror each other, while the high ones keep
// those magnitudes with even indices negated, so mirrored taps differ in sign.
TEST(PrototypeTaps, ANewInstanceHoldsTheTapsOfDesign32C) {
  plugintest::LinkedInstance instance;
  const PlugIn& p = *instance.plugIn;
  ASSERT_EQ(p.m_numTaps, 32);
  ASSERT_NE(p.m_lowTaps, nullptr);
  ASSERT_NE(p.m_highTaps, nullptr);
  // Doubling a double is exact here, so no tolerance is needed.
  EXPECT_EQ(p.m_lowTaps[0], 2 * 0.0006910579);
  EXPECT_EQ(p.m_lowTaps[31], 2 * 0.0006910579);
  EXPECT_EQ(p.m_lowTaps[15], 2 * 0.4664053);
  EXPECT_EQ(p.m_lowTaps[16], 2 * 0.4664053);
  EXPECT_EQ(p.m_highTaps[0], -2 * 0.0006910579);
  EXPECT_EQ(p.m_highTaps[15], 2 * 0.4664053);
  EXPECT_EQ(p.m_highTaps[16], -2 * 0.4664053);
  EXPECT_EQ(p.m_highTaps[31], 2 * 0.0006910579);
}

}  // namespace
