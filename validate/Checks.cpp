#include "validate/Check.h"

const std::vector<Check>& AllChecks() {
  static const std::vector<Check> checks = {
      {"exports", "LoadEffect and KVDRUXDefProps found by name and, in a DLL, by ordinal",
       CheckScope::ANY_PLUGIN, &CheckExports},
      {"name-bounds",
       "the defaults export and GetName write within their 12 bytes; pin names are terminated",
       CheckScope::ANY_PLUGIN, &CheckNameBounds},
      {"slots", "each slot of the table answers as the framework defines it",
       CheckScope::ANY_PLUGIN, &CheckSlots},
      {"lifecycle", "1000 instances made and destroyed keep no heap block", CheckScope::ANY_PLUGIN,
       &CheckLifecycle},
      {"descriptors", "labels terminated, known kinds, sizes that fit the kinds, stable records",
       CheckScope::ANY_PLUGIN, &CheckDescriptors},
      {"property-bounds", "GetProperty writes within the descriptor's size; texts terminated",
       CheckScope::ANY_PLUGIN, &CheckPropertyBounds},
      {"choices", "every named value and switch state set and read back", CheckScope::ANY_PLUGIN,
       &CheckChoices},
      {"out-of-range", "values outside the named ones are clamped, refused or kept, never harmful",
       CheckScope::ANY_PLUGIN, &CheckOutOfRange},
      {"processing",
       "rates x block lengths x settings: finite, in bounds, inputs intact, reproducible, no heap",
       CheckScope::ANY_PLUGIN, &CheckProcessing},
      {"sequences", "seeded random host sequences, every step judged", CheckScope::ANY_PLUGIN,
       &CheckSequences},
      {"host-callback", "a host that answers nothing, or junk", CheckScope::ANY_PLUGIN,
       &CheckHostCallback},
      {"bank-pins", "SubbandMixer: pins are the tree's subbands, the delay, unsplittable blocks",
       CheckScope::SUBBAND_MIXER, &CheckBankPins},
      {"bank-round-trip",
       "SubbandMixer: the matching analysis bank, then the plug-in, give the input delayed",
       CheckScope::SUBBAND_MIXER, &CheckBankRoundTrip},
  };
  return checks;
}

const Check* FindCheck(const std::string& name) {
  for (const Check& c : AllChecks())
    if (name == c.name) return &c;
  return nullptr;
}
