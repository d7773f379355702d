// The two per-subband texts of either half against the tree they describe: the subbands'
// sampling rates (text 6) and their frequency ranges (text 7), for every setting of the bank
// at a few sampling rates. The numbers are read out of the texts and compared with what the
// tree implies, each within the precision it is printed with, so the check holds whatever
// the layout of the text.
#include <cmath>
#include <cstdlib>

#include "abi/SubbandMixerIds.h"
#include "validate/BankSession.h"
#include "validate/Check.h"
#include "validate/Settings.h"

namespace {

struct Printed {
  double value;
  double precision;  // half a unit of its last printed digit
};

// Every unsigned number in `text`, in order: a "-" between two numbers is a range's.
std::vector<Printed> NumbersIn(const std::string& text) {
  std::vector<Printed> out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    int decimals = 0;
    if (end + 1 < text.size() && text[end] == '.' && text[end + 1] >= '0' && text[end + 1] <= '9') {
      ++end;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end, ++decimals;
    }
    out.push_back(
        {std::strtod(text.substr(i, end - i).c_str(), nullptr), 0.5 * std::pow(10.0, -decimals)});
    i = end;
  }
  return out;
}

// What the tree of `s` at `rate` Hz gives: text 6's numbers and text 7's, in their order.
void Expected(const BankSettings& s, int32_t rate, std::vector<double>* rates,
              std::vector<double>* ranges) {
  const double fs = rate;
  const int stages = s.numStages;
  if (s.IsOctaveTree()) {
    // The lowest band and the next share the deepest split's rate; each band above has
    // twice the one below. The band edges (kHz) double likewise up to fs/2.
    rates->push_back(fs / std::ldexp(1.0, stages));
    for (int k = 1; k <= stages; ++k) rates->push_back(fs / std::ldexp(1.0, stages - k + 1));
    ranges->push_back(0);
    for (int k = 0; k <= stages; ++k) {
      const double edge = fs / std::ldexp(1.0, stages + 1 - k) / 1000;
      ranges->push_back(edge);
      if (k < stages) ranges->push_back(edge);
    }
  } else {
    rates->push_back(fs / std::ldexp(1.0, stages));
    rates->push_back(std::ldexp(1.0, stages));  // the count of bands
    ranges->push_back(fs / std::ldexp(1.0, stages + 1));
  }
}

// The first way `text` departs from `want`, or empty.
std::string Departure(const std::string& text, const std::vector<double>& want) {
  const std::vector<Printed> got = NumbersIn(text);
  if (got.size() != want.size())
    return std::to_string(got.size()) + " numbers where the tree has " +
           std::to_string(want.size());
  for (size_t i = 0; i < want.size(); ++i)
    if (std::fabs(got[i].value - want[i]) > got[i].precision + 1e-9 * std::fabs(want[i])) {
      char text[96];
      std::snprintf(text, sizeof text, "number %zu is %g where the tree gives %g", i + 1,
                    got[i].value, want[i]);
      return text;
    }
  return "";
}

}  // namespace

void CheckBankTexts(CheckContext& c) {
  for (int32_t rate : {48000, 44100, 96000})
    for (const BankSettings& s : EveryBankSetting()) {
      const std::unique_ptr<Session> made = NewSession(c, 1024, rate);
      if (!made) return;
      Session& session = *made;
      ConfigureHalf(session, s, 1024);
      const std::string state = DescribeSettings(s) + ", " + std::to_string(rate) + " Hz";
      c.Step(state);
      std::vector<double> rates, ranges;
      Expected(s, rate, &rates, &ranges);
      for (const auto& [id, want] :
           {std::pair{PROP_SUBBAND_SAMPLE_RATE, &rates}, std::pair{PROP_SUBBAND_RANGE, &ranges}}) {
        const std::string text = TextOf(session, id);
        const std::string departure = Departure(text, *want);
        if (!departure.empty())
          c.Fail(state + ": text " + std::to_string(id) + " \"" + text + "\": " + departure);
      }
      if (c.enough()) return;
    }
}
