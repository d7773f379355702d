// Per-subband gains, as every front end takes them: the level rule, the grammar of
// kvhost's --gain and --solo, and the one resolution of a set of entries into a factor per
// subband, so that the same gain gives the same bits whichever front end applies it.
//
// In a critically sampled bank the aliasing of neighbouring bands cancels only while they
// keep their levels: a gain changes more than the level near the band edges, and `kvhost
// response --gain` shows how much (with a 1300 Hz tone at 44.1 kHz, octave tree, 4 stages,
// edge 1378.125 Hz, --gain 1=mute leaves an alias at 1456 Hz 5.3 dB under the tone,
// --gain 0=mute one 5.3 dB over what is left of it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The level rule: a gain of `db` dB multiplies every sample of its subband by
//   factor = 10^(db / 20),
// and a muted subband by 0. Both front ends call this; neither writes the formula.
double GainFactor(double db);
// The levels a front end takes: finite, and at most MAX_GAIN_DB (+120 dB). No lower bound
// (-inf is not finite: a silent band is muted, not given -inf dB).
bool GainInRange(double db);

// The subbands one entry names: first to last, or every subband (`all`), which a
// subband's own entry overrides.
struct SubbandSpan {
  int64_t first = 0;
  int64_t last = 0;
  bool all = false;
};

// One gain: the subbands it names and their level.
struct GainEntry {
  SubbandSpan bands;
  bool mute = false;
  double db = 0.0;  // when not muted
};

// What a set of entries cannot be, for a front end to say in its own syntax.
enum class GainProblem {
  kNone,
  kNoSuchSubband,  // an entry names a subband the bank does not have (or a range backwards)
  kNamedTwice,     // two entries name one subband (or `all` twice)
  kOutOfRange,     // a level that GainInRange refuses
};
struct GainRefusal {
  GainProblem problem = GainProblem::kNone;
  size_t entry = 0;  // which entry: of the gains, or of the solos when `solo`
  bool solo = false;
  std::string reason;  // the fault in words, without the entry: "there is no subband 7 (this
                       // bank has 5, 0 to 4)", "names subband 2 twice", "the gain is above
                       // +120 dB"
};

// The factors for a bank of `count` subbands: 1 where no entry names a subband, each
// entry's GainFactor (0 when muted) on the subbands it names, an `all` entry yielding to a
// subband's own whatever their order; with any solo, 0 on every subband no solo names.
// False, with the first fault found (entries in order, gains before solos), and *factors
// unspecified.
bool ResolveGains(const std::vector<GainEntry>& gains, const std::vector<SubbandSpan>& solos,
                  int32_t count, std::vector<double>* factors, GainRefusal* refusal);

// kvhost's grammar. BANDS is a subband ("2"), a range ("0-3") or "all"; a gain is
// "BANDS=DB" with DB a number of dB ("-6", "+3", "-6dB", "-6db") or "BANDS=mute"; a solo
// is "BANDS". False with the reason, naming the option and its value ("--gain 1=loud: …").
bool ParseGain(const std::string& text, GainEntry* entry, std::string* why);
bool ParseSolo(const std::string& text, SubbandSpan* span, std::string* why);

// What kvhost's command line gave: each --gain and each --solo as written.
struct GainOptions {
  std::vector<std::string> gains;
  std::vector<std::string> solos;
};
// Parses and resolves them for a bank of `count` subbands, every refusal one line that
// names the option ("--gain 7=3: there is no subband 7 (this bank has 5, 0 to 4)",
// "--gain names subband 2 twice").
bool ResolveGains(const GainOptions& options, int32_t count, std::vector<double>* factors,
                  std::string* why);

// "subband 1 muted, subband 3 at -6.0 dB" for a report; "" when every factor is 1.
std::string DescribeGains(const std::vector<double>& factors);
