/*
 * Turns gain and solo requests into one linear factor per subband, the form in which the runs
 * apply them. Text options are first parsed into entries, then checked against the bank's subband
 * count and resolved; a front end with its own syntax can call the entry form of ResolveGains
 * directly. A refusal carries the kind of problem and the index of the offending entry, which the
 * text form turns into a message quoting the user's option. After a refusal the factors may be
 * partly filled and are not a result.
 */
#include "bankhost/Gains.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bankhost/Bank.h"

namespace {

constexpr char kBandsSyntax[] = "write a subband (2), a range (0-3) or all";
constexpr char kLevelSyntax[] = "the gain is a number of dB up to +120 (-6 or -6dB), or mute";

// A subband number as written: digits only, no sign.
bool SubbandNumber(const std::string& text, int64_t* value) {
  // Empty text is refused here because strtoll would leave its end pointer on the terminator and
  // the text would pass as subband 0.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  // strtoll reports overflow only through errno and never clears it, so an error left by an
  // earlier call would refuse a good number.
  errno = 0;
  *value = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0' && errno == 0;
}

bool ParseSpan(const std::string& text, SubbandSpan* span) {
  *span = SubbandSpan{};
  if (text == "all") {
    span->all = true;
    return true;
  }
  // A range's dash comes after its first digit; a leading one is a sign, refused.
  const size_t dash = text.find('-', 1);
  // Without a dash the substring is the whole text, so "2" gives 2 to 2 and "0-3" gives 0 to 3. A
  // reversed range such as "3-1" passes here and is refused by Within.
  if (!SubbandNumber(text.substr(0, dash), &span->first)) return false;
  span->last = span->first;
  return dash == std::string::npos || SubbandNumber(text.substr(dash + 1), &span->last);
}

std::string SpanText(const SubbandSpan& s) {
  return s.first == s.last ? std::to_string(s.first)
                           : std::to_string(s.first) + "-" + std::to_string(s.last);
}

// [first, last] of `span` within a bank of `count`, or the reason it is not.
bool Within(const SubbandSpan& span, int32_t count, int64_t* first, int64_t* last,
            std::string* reason) {
  *first = span.all ? 0 : span.first;
  *last = span.all ? count - 1 : span.last;
  // In a bank of 5, the range 3-7 is refused by naming 7, and 3-1 by naming the whole span.
  if (*first >= 0 && *first <= *last && *last < count) return true;
  // Name the subband past the bank where there is one, else the whole span.
  *reason = NoSuchSubband(*last >= count ? std::to_string(*last)
                          : *first < 0   ? std::to_string(*first)
                                         : SpanText(span),
                          count);
  return false;
}

bool Refuse(GainRefusal* refusal, GainProblem problem, size_t entry, bool solo,
            const std::string& reason) {
  *refusal = GainRefusal{problem, entry, solo, reason};
  return false;
}

}  // namespace

// Amplitude decibels: -6 dB gives about 0.501, 0 dB exactly 1 and +120 dB a factor of 1000000.
double GainFactor(double db) { return std::pow(10.0, db / 20.0); }

// There is no lower limit, but minus infinity is refused like any value that is not finite, so
// full silence is asked for with mute.
bool GainInRange(double db) { return std::isfinite(db) && db <= MAX_GAIN_DB; }

bool ResolveGains(const std::vector<GainEntry>& gains, const std::vector<SubbandSpan>& solos,
                  int32_t count, std::vector<double>* factors, GainRefusal* refusal) {
  // Subbands that no entry names keep a factor of 1.
  factors->assign(static_cast<size_t>(count), 1.0);
  std::vector<bool> named(static_cast<size_t>(count), false);
  bool allNamed = false;
  // `all` entries first, so that a subband's own entry wins whatever the order.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < gains.size(); ++i) {
      const GainEntry& g = gains[i];
      // The first pass takes only the entries for all subbands, the second only the others. In a
      // bank of 5, 2=-6 with all=mute gives 0, 0, 0.501, 0, 0 in either order.
      if (g.bands.all != (pass == 0)) continue;
      int64_t first = 0, last = 0;
      std::string reason;
      if (!Within(g.bands, count, &first, &last, &reason))
        return Refuse(refusal, GainProblem::kNoSuchSubband, i, false, reason);
      // A muted entry skips this test because its db value is not used.
      if (!g.mute && !GainInRange(g.db))
        return Refuse(refusal, GainProblem::kOutOfRange, i, false,
                      "the gain is above +120 dB or not a number");
      if (g.bands.all) {
        if (allNamed)
          return Refuse(refusal, GainProblem::kNamedTwice, i, false, "names all subbands twice");
        allNamed = true;
      }
      const double factor = g.mute ? 0.0 : GainFactor(g.db);
      for (int64_t p = first; p <= last; ++p) {
        const auto q = static_cast<size_t>(p);
        // An entry for all subbands does not mark them as named, so a later entry of their own
        // overrides it instead of counting as a duplicate.
        if (!g.bands.all) {
          if (named[q])
            return Refuse(refusal, GainProblem::kNamedTwice, i, false,
                          "names subband " + std::to_string(p) + " twice");
          named[q] = true;
        }
        (*factors)[q] = factor;
      }
    }
  }
  // Without a solo the gains stand as they are; going on with an empty list would silence the
  // whole bank.
  if (solos.empty()) return true;
  std::vector<bool> heard(static_cast<size_t>(count), false);
  for (size_t i = 0; i < solos.size(); ++i) {
    int64_t first = 0, last = 0;
    std::string reason;
    if (!Within(solos[i], count, &first, &last, &reason))
      return Refuse(refusal, GainProblem::kNoSuchSubband, i, true, reason);
    // Solos add up and may overlap, unlike gains, where naming a subband twice is refused.
    for (int64_t p = first; p <= last; ++p) heard[static_cast<size_t>(p)] = true;
  }
  // A solo only silences the other subbands: those heard keep their gain, and one muted by its own
  // entry stays muted.
  for (size_t p = 0; p < heard.size(); ++p)
    if (!heard[p]) (*factors)[p] = 0.0;
  return true;
}

bool ParseGain(const std::string& text, GainEntry* entry, std::string* why) {
  const std::string option = "--gain " + text;
  const size_t equals = text.find('=');
  if (equals == std::string::npos) {
    *why = option + ": write BAND=DB or BAND=mute, for example 2=-6, 0-3=mute or all=-3dB";
    return false;
  }
  *entry = GainEntry{};
  if (!ParseSpan(text.substr(0, equals), &entry->bands)) {
    *why = option + ": " + kBandsSyntax + " before the '='";
    return false;
  }
  std::string value = text.substr(equals + 1);
  if (value == "mute") {
    entry->mute = true;
    return true;
  }
  // The unit is dropped only when something stands before it, so a bare "dB" stays and fails as a
  // number. "-6dB" becomes "-6", while "-6 dB" keeps its space and is refused below.
  if (value.size() > 2 && (value.compare(value.size() - 2, 2, "dB") == 0 ||
                           value.compare(value.size() - 2, 2, "db") == 0))
    value.erase(value.size() - 2);
  char* end = nullptr;
  errno = 0;
  entry->db = std::strtod(value.c_str(), &end);
  // Trailing characters and values beyond a double, such as 1e999, are refused here. The words inf
  // and nan do parse, and are caught later by GainInRange.
  if (value.empty() || *end != '\0' || errno != 0) {
    *why = option + ": " + kLevelSyntax;
    return false;
  }
  return true;
}

bool ParseSolo(const std::string& text, SubbandSpan* span, std::string* why) {
  if (ParseSpan(text, span)) return true;
  *why = "--solo " + text + ": " + kBandsSyntax;
  return false;
}

bool ResolveGains(const GainOptions& options, int32_t count, std::vector<double>* factors,
                  std::string* why) {
  std::vector<GainEntry> gains(options.gains.size());
  std::vector<SubbandSpan> solos(options.solos.size());
  // Everything is parsed before anything is resolved, and each entry keeps the index of its text,
  // so that refusal.entry can find the user's wording again.
  for (size_t i = 0; i < gains.size(); ++i)
    if (!ParseGain(options.gains[i], &gains[i], why)) return false;
  for (size_t i = 0; i < solos.size(); ++i)
    if (!ParseSolo(options.solos[i], &solos[i], why)) return false;
  GainRefusal refusal;
  if (ResolveGains(gains, solos, count, factors, &refusal)) return true;
  const std::string& text =
      refusal.solo ? options.solos[refusal.entry] : options.gains[refusal.entry];
  const std::string option = refusal.solo ? "--solo" : "--gain";
  // A duplicate's reason already names the subband, so the text is left out; an excessive gain
  // gets the syntax hint in place of its reason.
  switch (refusal.problem) {
    case GainProblem::kNamedTwice:
      *why = option + " " + refusal.reason;
      break;
    case GainProblem::kOutOfRange:
      *why = option + " " + text + ": " + kLevelSyntax;
      break;
    default:
      *why = option + " " + text + ": " + refusal.reason;
      break;
  }
  return false;
}

std::string DescribeGains(const std::vector<double>& factors) {
  std::string text;
  for (size_t p = 0; p < factors.size(); ++p) {
    // Unchanged subbands are passed over, so a bank with no gains gives an empty string.
    if (factors[p] == 1.0) continue;
    char level[64];
    // For a factor of 0 the logarithm is minus infinity, but that text is dropped in favour of
    // "muted". Factors 0, 1, 0.501 read "subband 0 muted, subband 2 at -6.0 dB".
    std::snprintf(level, sizeof level, " at %.1f dB", 20.0 * std::log10(factors[p]));
    text += (text.empty() ? "" : ", ") + std::string("subband ") + std::to_string(p) +
            (factors[p] == 0.0 ? " muted" : level);
  }
  return text;
}
