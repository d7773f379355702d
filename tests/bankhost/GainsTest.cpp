// The gain rule and kvhost's grammar for it, as one table: what each --gain and --solo
// gives a bank of five subbands, or the one line that refuses it. The factors are written
// out as numbers (10^(dB/20) worked by hand), not computed by the rule under test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "bankhost/Gains.h"
#include "tests/support/NamedCases.h"

namespace {

// Feeds the texts of --gain and --solo to ResolveGains for a bank of five subbands and compares
// the outcome with a table. A row whose `refusal` is filled in must be refused with exactly that
// line; a row without one must give the listed factors. The later tests pass already parsed
// entries to the other form of ResolveGains, which reports the fault as data, and turn finished
// factors back into text with DescribeGains.
struct GainCase {
  const char* name;
  std::vector<std::string> gains, solos;
  std::vector<double> factors;  // for a bank of 5; empty when refused
  std::string refusal;          // the whole line, when refused
};

// A subband's own gain beats "all" in either order, and naming the same subband twice is refused.
// A solo sets every subband it leaves out to 0 and keeps the gains of the rest: with 2=20, 3=-20
// and solo 1-2, subband 1 stays at 1, subband 2 gets 10^(20/20) = 10, and the 0.1 of subband 3 is
// lost to the solo. A very low level is still not a mute: -400 dB gives 1e-20, not 0.
const GainCase kCases[] = {
    {"nothing_said", {}, {}, {1, 1, 1, 1, 1}, ""},
    {"one_band_in_db", {"2=-20"}, {}, {1, 1, 0.1, 1, 1}, ""},
    {"db_suffix_and_plus_sign", {"1=+20dB", "3=-40db"}, {}, {1, 10, 1, 0.01, 1}, ""},
    {"zero_db_is_unity", {"0=0"}, {}, {1, 1, 1, 1, 1}, ""},
    {"fractional_db", {"4=-6.020599913279624"}, {}, {1, 1, 1, 1, 0.5}, ""},
    {"the_upper_limit", {"0=120"}, {}, {1e6, 1, 1, 1, 1}, ""},
    {"no_lower_limit", {"0=-400"}, {}, {1e-20, 1, 1, 1, 1}, ""},
    {"mute", {"2=mute"}, {}, {1, 1, 0, 1, 1}, ""},
    {"a_range", {"0-3=mute"}, {}, {0, 0, 0, 0, 1}, ""},
    {"a_range_of_one", {"3-3=20"}, {}, {1, 1, 1, 10, 1}, ""},
    {"all", {"all=-20"}, {}, {0.1, 0.1, 0.1, 0.1, 0.1}, ""},
    {"a_bands_own_beats_all_given_after", {"all=mute", "4=0"}, {}, {0, 0, 0, 0, 1}, ""},
    {"a_bands_own_beats_all_given_before", {"4=0", "all=mute"}, {}, {0, 0, 0, 0, 1}, ""},
    {"solo_mutes_the_others", {}, {"4"}, {0, 0, 0, 0, 1}, ""},
    {"solos_add_up", {}, {"0", "3-4"}, {1, 0, 0, 1, 1}, ""},
    {"solo_keeps_the_gains_it_hears", {"2=20", "3=-20"}, {"1-2"}, {0, 1, 10, 0, 0}, ""},
    {"solo_all_keeps_everything", {}, {"all"}, {1, 1, 1, 1, 1}, ""},
    // Refusals: one line that names the option and its value, and says what to write.
    {"gain_of_no_band",
     {"7=3"},
     {},
     {},
     "--gain 7=3: there is no subband 7 (this bank has 5, 0 to 4)"},
    {"range_past_the_bank",
     {"3-9=mute"},
     {},
     {},
     "--gain 3-9=mute: there is no subband 9 (this bank has 5, 0 to 4)"},
    {"range_backwards",
     {"3-1=0"},
     {},
     {},
     "--gain 3-1=0: there is no subband 3-1 (this bank has 5, 0 to 4)"},
    {"no_equals",
     {"2"},
     {},
     {},
     "--gain 2: write BAND=DB or BAND=mute, for example 2=-6, 0-3=mute or all=-3dB"},
    {"negative_band",
     {"-1=3"},
     {},
     {},
     "--gain -1=3: write a subband (2), a range (0-3) or all before the '='"},
    {"band_not_a_number",
     {"x=3"},
     {},
     {},
     "--gain x=3: write a subband (2), a range (0-3) or all before the '='"},
    {"band_too_long_a_number",
     {"99999999999999999999=3"},
     {},
     {},
     "--gain 99999999999999999999=3: write a subband (2), a range (0-3) or all before the '='"},
    {"gain_not_a_number",
     {"1=loud"},
     {},
     {},
     "--gain 1=loud: the gain is a number of dB up to +120 (-6 or -6dB), or mute"},
    {"gain_empty",
     {"1="},
     {},
     {},
     "--gain 1=: the gain is a number of dB up to +120 (-6 or -6dB), or mute"},
    {"gain_only_the_unit",
     {"1=dB"},
     {},
     {},
     "--gain 1=dB: the gain is a number of dB up to +120 (-6 or -6dB), or mute"},
    {"gain_above_the_limit",
     {"1=120.5"},
     {},
     {},
     "--gain 1=120.5: the gain is a number of dB up to +120 (-6 or -6dB), or mute"},
    {"gain_infinite",
     {"1=inf"},
     {},
     {},
     "--gain 1=inf: the gain is a number of dB up to +120 (-6 or -6dB), or mute"},
    {"gain_minus_infinite",
     {"1=-inf"},
     {},
     {},
     "--gain 1=-inf: the gain is a number of dB up to +120 (-6 or -6dB), or mute"},
    {"gain_nan",
     {"1=nan"},
     {},
     {},
     "--gain 1=nan: the gain is a number of dB up to +120 (-6 or -6dB), or mute"},
    {"band_named_twice", {"2=-6", "2=mute"}, {}, {}, "--gain names subband 2 twice"},
    {"band_named_twice_by_ranges", {"0-2=1", "2-4=mute"}, {}, {}, "--gain names subband 2 twice"},
    {"all_named_twice", {"all=1", "all=2"}, {}, {}, "--gain names all subbands twice"},
    {"solo_of_no_band", {}, {"5"}, {}, "--solo 5: there is no subband 5 (this bank has 5, 0 to 4)"},
    {"solo_not_a_band", {}, {"a"}, {}, "--solo a: write a subband (2), a range (0-3) or all"},
    {"solo_empty", {}, {""}, {}, "--solo : write a subband (2), a range (0-3) or all"},
    {"solo_of_a_gain", {}, {"2=3"}, {}, "--solo 2=3: write a subband (2), a range (0-3) or all"},
};

class GainGrammar : public ::testing::TestWithParam<GainCase> {};

TEST_P(GainGrammar, GivesTheFactorsOrOneLine) {
  const GainCase& c = GetParam();
  std::vector<double> factors;
  std::string why;
  // The 5 must match the length of the factor lists in the table and the "0 to 4" in its refusals.
  const bool taken = ResolveGains(GainOptions{c.gains, c.solos}, 5, &factors, &why);
  // A refused row ends here, with nothing asked of `factors`.
  if (!c.refusal.empty()) {
    EXPECT_FALSE(taken);
    EXPECT_EQ(why, c.refusal);
    return;
  }
  ASSERT_TRUE(taken) << why;
  // Fatal, because the loop below indexes both lists by the same number.
  ASSERT_EQ(factors.size(), c.factors.size());
  // The tolerance is relative to the expected factor: 1e-9 for 1e6, 1e-35 for 1e-20, and none at
  // all for 0, so a muted subband must be exactly zero.
  for (size_t p = 0; p < factors.size(); ++p)
    EXPECT_NEAR(factors[p], c.factors[p], 1e-15 * c.factors[p]) << "subband " << p;
}

INSTANTIATE_TEST_SUITE_P(Cases, GainGrammar, ::testing::ValuesIn(kCases), testsupport::CaseName());

// The structured entries, as a front end with its own syntax (the Python module's dict)
// gives them: which entry is at fault and what kind of fault, for it to say in its words.
TEST(GainEntries, RefusalsNameTheEntryAndTheFault) {
  struct Row {
    const char* name;
    std::vector<GainEntry> gains;
    std::vector<SubbandSpan> solos;
    GainProblem problem;
    // Counted from 0 within the list at fault; `solo` says whether that is the solos or the gains.
    size_t entry;
    bool solo;
    // Holds no option name or value, since the front end adds its own; the text form above puts
    // "--gain 7=3: " in front of the same words.
    std::string reason;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A span that runs past the bank is reported by its last subband: 2 to 6 names 6, although 5 is
  // missing as well. In the row with the muted subband, the NaN of the first entry is passed over
  // because a mute has no level, so the fault found is the second entry naming subband 1 again.
  const Row rows[] = {
      {"negative subband",
       {{{-1, -1, false}, false, 0.0}},
       {},
       GainProblem::kNoSuchSubband,
       0,
       false,
       "there is no subband -1 (this bank has 5, 0 to 4)"},
      {"past the bank",
       {{{0, 0}, true, 0.0}, {{5, 5}, false, 0.0}},
       {},
       GainProblem::kNoSuchSubband,
       1,
       false,
       "there is no subband 5 (this bank has 5, 0 to 4)"},
      {"not a number",
       {{{1, 1}, false, nan}},
       {},
       GainProblem::kOutOfRange,
       0,
       false,
       "the gain is above +120 dB or not a number"},
      {"a muted band needs no level",
       {{{1, 1}, true, nan}, {{1, 1}, false, 0.0}},
       {},
       GainProblem::kNamedTwice,
       1,
       false,
       "names subband 1 twice"},
      {"a solo past the bank",
       {},
       {{0, 0}, {2, 6}},
       GainProblem::kNoSuchSubband,
       1,
       true,
       "there is no subband 6 (this bank has 5, 0 to 4)"},
  };
  for (const Row& r : rows) {
    std::vector<double> factors;
    GainRefusal refusal;
    // `refusal` is made anew for each row, so what is checked below cannot be left over from the
    // row before.
    EXPECT_FALSE(ResolveGains(r.gains, r.solos, 5, &factors, &refusal)) << r.name;
    EXPECT_EQ(refusal.problem, r.problem) << r.name;
    EXPECT_EQ(refusal.entry, r.entry) << r.name;
    EXPECT_EQ(refusal.solo, r.solo) << r.name;
    EXPECT_EQ(refusal.reason, r.reason) << r.name;
  }
}

TEST(GainReport, NamesEveryBandThatIsNotAtUnity) {
  // Subbands 0 and 3 are at 1.0 and go unmentioned. A factor of 0 reads as muted, since it has no
  // level in dB; 0.5 is 20·log10(0.5) = -6.02, shown with one decimal as -6.0, and 10 is 20.0.
  EXPECT_EQ(DescribeGains({1.0, 0.0, 0.5, 1.0, 10.0}),
            "subband 1 muted, subband 2 at -6.0 dB, subband 4 at 20.0 dB");
  // With every subband at unity the text is empty, so a caller can test for that to see whether
  // there is anything to report.
  EXPECT_EQ(DescribeGains({1.0, 1.0}), "");
}

}  // namespace
