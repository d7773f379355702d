// Readable names of a bank's settings for failure messages and tables.
#pragma once

#include <cstdint>

namespace testsupport {

// Every nonzero tree value is the octave-spaced tree.
inline const char* TreeName(int32_t tree) { return tree != 0 ? "octave" : "uniform"; }

inline const char* DesignName(int32_t filter) {
  static const char* const names[] = {"32C", "32D", "32E", "64E"};
  return filter >= 0 && filter < 4 ? names[filter] : "unknown";
}

// Every nonzero layout byte is the single pin.
inline const char* LayoutName(uint8_t layout) { return layout != 0 ? "one pin" : "pin per band"; }

}  // namespace testsupport
