/*
 * Turns the --gain and --solo texts into one linear factor per subband, and such factors back into
 * words. Every factor starts at 1, the --gain values are written over that, and the solos then
 * zero what they do not name. Both options go through ParseBands, so they share one band syntax.
 * The first mistake ends the work with a reason and may leave the factors half filled, so use them
 * only after true.
 */
#include "tools/Gains.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "bankhost/Bank.h"
#include "tools/Report.h"

namespace {

// "2", "0-3" or "all" into [first, last]; false when it names no band of `count`.
bool ParseBands(const std::string& text, int32_t count, int32_t* first, int32_t* last,
                std::string* why, const std::string& option) {
  if (text == "all") {
    *first = 0;
    *last = count - 1;
    return true;
  }
  // The search skips the first character, so "-3" is not split as a range with an empty start; it
  // reaches number() whole and is refused for its sign.
  const size_t dash = text.find('-', 1);
  auto number = [](const std::string& t, long* v) {
    char* end = nullptr;
    errno = 0;
    *v = std::strtol(t.c_str(), &end, 10);
    // strtol stops quietly at the first character it cannot use, so "2x" is caught by *end, and
    // the empty half of "2-" by the empty test.
    return !t.empty() && *end == '\0' && errno == 0 && t[0] != '-' && t[0] != '+';
  };
  long a = 0, b = 0;
  if (!number(text.substr(0, dash), &a) ||
      (dash != std::string::npos && !number(text.substr(dash + 1), &b))) {
    *why = option + ": write a subband (2), a range (0-3) or all before the '='";
    return false;
  }
  if (dash == std::string::npos) b = a;
  // With a <= b, checking b alone keeps both ends below count. For 5 subbands, "3-7" is refused
  // naming 7, while the reversed "3-1" is quoted as written.
  if (a > b || b >= count) {
    *why = option + ": " + NoSuchSubband(b >= count ? std::to_string(b) : text, count);
    return false;
  }
  *first = static_cast<int32_t>(a);
  *last = static_cast<int32_t>(b);
  return true;
}

}  // namespace

bool ResolveGains(const GainOptions& options, int32_t count, std::vector<double>* gains,
                  std::string* why) {
  gains->assign(static_cast<size_t>(count), 1.0);
  std::vector<bool> named(static_cast<size_t>(count), false);
  // all= first, so that a band's own value wins whatever the order.
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& text : options.gains) {
      const std::string option = "--gain " + text;
      const size_t equals = text.find('=');
      if (equals == std::string::npos) {
        *why = option + ": write BAND=DB or BAND=mute, for example 2=-6, 0-3=mute or all=-3dB";
        return false;
      }
      const std::string bands = text.substr(0, equals);
      // Only the literal word all belongs to pass 0. A range that happens to span every band is
      // handled in pass 1 and counts as naming each of them.
      if ((bands == "all") != (pass == 0)) continue;
      int32_t first = 0, last = 0;
      if (!ParseBands(bands, count, &first, &last, why, option)) return false;
      std::string value = text.substr(equals + 1);
      double factor = 0.0;
      if (value != "mute") {
        // The size test leaves a bare "dB" whole, so that strtod refuses it instead of seeing an
        // empty value.
        if (value.size() > 2 && (value.compare(value.size() - 2, 2, "dB") == 0 ||
                                 value.compare(value.size() - 2, 2, "db") == 0))
          value.erase(value.size() - 2);
        char* end = nullptr;
        errno = 0;
        const double db = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || errno != 0 || !std::isfinite(db) || db > MAX_GAIN_DB) {
          *why = option + ": the gain is a number of dB up to +120 (-6 or -6dB), or mute";
          return false;
        }
        // Decibels of amplitude: -6 gives 10^(-0.3), about 0.501, and +20 gives 10.
        factor = std::pow(10.0, db / 20.0);
      }
      for (int32_t p = first; p <= last; ++p) {
        // Ranges count band by band: 0-3=-6 followed by 2=mute is refused at subband 2.
        if (pass == 1 && named[static_cast<size_t>(p)]) {
          *why = "--gain names subband " + std::to_string(p) + " twice";
          return false;
        }
        if (pass == 1) named[static_cast<size_t>(p)] = true;
        (*gains)[static_cast<size_t>(p)] = factor;
      }
    }
  }
  // Solos come last and only ever write zeros, so a soloed band keeps its --gain: of 5 bands,
  // --gain 1=-6 with --solo 1-2 gives 0, 0.501, 1, 0, 0.
  if (!options.solos.empty()) {
    std::vector<bool> heard(static_cast<size_t>(count), false);
    for (const std::string& text : options.solos) {
      int32_t first = 0, last = 0;
      if (!ParseBands(text, count, &first, &last, why, "--solo " + text)) {
        // ParseBands words its syntax error for --gain; a solo has no '=', so the reason is
        // rewritten.
        if (why->find("before the '='") != std::string::npos)
          *why = "--solo " + text + ": write a subband (2), a range (0-3) or all";
        return false;
      }
      for (int32_t p = first; p <= last; ++p) heard[static_cast<size_t>(p)] = true;
    }
    for (int32_t p = 0; p < count; ++p)
      if (!heard[static_cast<size_t>(p)]) (*gains)[static_cast<size_t>(p)] = 0.0;
  }
  return true;
}

std::string DescribeGains(const std::vector<double>& gains) {
  std::string text;
  for (size_t p = 0; p < gains.size(); ++p) {
    // The exact comparison holds for an explicit 0 dB too, since pow(10, 0) is exactly 1.
    if (gains[p] == 1.0) continue;
    text += (text.empty() ? "" : ", ") + std::string("subband ") + std::to_string(p) +
            (gains[p] == 0.0 ? " muted" : " at " + Fixed(20.0 * std::log10(gains[p]), 1) + " dB");
  }
  return text;
}
