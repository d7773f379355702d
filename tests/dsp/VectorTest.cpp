// ScaleInPlace and AddVectors. The special factors (1.0, ±0.0) are checked bit for bit:
// their contract is about bits (payloads, signs), not values.
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dsp/Vector.h"
#include "tests/dsp/Reference.h"
#include "tests/support/NamedCases.h"

namespace {

double FromBits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Odd length, so that every vector width leaves a tail; values that arithmetic would
// change: a signalling NaN (any multiplication quietens it), a quiet NaN with a payload,
// both zeros, infinities, subnormals and the extremes.
std::vector<double> Specials() {
  std::vector<double> v = {0.0,
                           -0.0,
                           1.5,
                           -2.25,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           FromBits(0x7FF0000000000123ull),  // signalling NaN
                           FromBits(0xFFF8000000ABCDEFull),  // negative quiet NaN, payload
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::max(),
                           -std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::min()};
  const std::vector<double> noise = dsptest::Noise(24, 5);
  v.insert(v.end(), noise.begin(), noise.end());
  return v;
}

struct ScaleCase {
  const char* name;
  double factor;
  // Whether `after` is the right result for an element that was `before`.
  std::function<bool(double before, double after)> right;
};

// Cases print by name (their padding bytes hold nothing worth printing).
class Scale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(Scale, GivesEachElementItsResult) {
  const std::vector<double> before = Specials();
  std::vector<double> after = before;
  ASSERT_EQ(ScaleInPlace(GetParam().factor, after.data(), static_cast<int32_t>(after.size())),
            STATUS_OK);
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_TRUE(GetParam().right(before[i], after[i]))
        << "element " << i << ": bits " << std::hex << Bits(before[i]) << " became "
        << Bits(after[i]);
  }
}

bool SameBits(double a, double b) { return Bits(a) == Bits(b); }
bool PositiveZero(double, double after) { return Bits(after) == 0u; }

INSTANTIATE_TEST_SUITE_P(
    Factors, Scale,
    ::testing::Values(
        ScaleCase{"One", 1.0, SameBits}, ScaleCase{"Zero", 0.0, PositiveZero},
        ScaleCase{"NegativeZero", -0.0, PositiveZero},
        // Doubling is exact (or overflows to infinity); ldexp gives it without a product.
        ScaleCase{"Two", 2.0,
                  [](double b, double a) {
                    return std::isnan(b) ? std::isnan(a) : SameBits(a, std::ldexp(b, 1));
                  }},
        ScaleCase{"MinusOne", -1.0,
                  [](double b, double a) {
                    return std::isnan(b) ? std::isnan(a) : SameBits(a, std::copysign(b, -b));
                  }},
        ScaleCase{"Half", 0.5,
                  [](double b, double a) {
                    // Subnormals lose their last bit; compare with the exact scaling rounded.
                    return std::isnan(b) ? std::isnan(a) : SameBits(a, std::ldexp(b, -1));
                  }},
        ScaleCase{"NaN", std::numeric_limits<double>::quiet_NaN(),
                  [](double, double a) { return std::isnan(a); }}),
    testsupport::CaseName());

struct AddCase {
  const char* name;
  int destination;  // 0 a separate array, 1 the first input, 2 the second
};

// Cases print by name (their padding bytes hold nothing worth printing).
class Add : public ::testing::TestWithParam<AddCase> {};

TEST_P(Add, SumsElementByElementIntoTheDestination) {
  constexpr std::size_t kCount = 37;
  const std::vector<double> a = dsptest::Noise(kCount, 8);
  const std::vector<double> b = dsptest::Noise(kCount, 9);
  // One element past the count, which must stay as it is.
  std::vector<double> first = a;
  std::vector<double> second = b;
  std::vector<double> separate(kCount, -7.0);
  first.push_back(-7.0);
  second.push_back(-7.0);
  separate.push_back(-7.0);
  double* destination = GetParam().destination == 1   ? first.data()
                        : GetParam().destination == 2 ? second.data()
                                                      : separate.data();
  ASSERT_EQ(AddVectors(first.data(), second.data(), destination, kCount), STATUS_OK);
  for (std::size_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(destination[i], a[i] + b[i]) << "element " << i;
  }
  EXPECT_EQ(destination[kCount], -7.0);
  // The input that is not the destination is untouched.
  if (GetParam().destination != 1) {
    EXPECT_TRUE(dsptest::SameBits(first.data(), a.data(), kCount));
  }
  if (GetParam().destination != 2) {
    EXPECT_TRUE(dsptest::SameBits(second.data(), b.data(), kCount));
  }
}

INSTANTIATE_TEST_SUITE_P(Destinations, Add,
                         ::testing::Values(AddCase{"Separate", 0}, AddCase{"IntoFirst", 1},
                                           AddCase{"IntoSecond", 2}),
                         testsupport::CaseName());

TEST(Add, FirstPlusItself) {
  std::vector<double> a = dsptest::Noise(19, 10);
  const std::vector<double> original = a;
  ASSERT_EQ(AddVectors(a.data(), a.data(), a.data(), static_cast<int32_t>(a.size())), STATUS_OK);
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i], std::ldexp(original[i], 1)) << "element " << i;
  }
}

}  // namespace
