// The plug-in library's exports as the host calls them: the default-properties export
// writes the name, its value and the record slots, and nothing more.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "abi/Exports.h"
#include "abi/KVEffect.h"
#include "bankhost/Bank.h"
#include "host/PluginLibrary.h"

namespace {

TEST(Exports, DefPropsWritesNameValueAndFourRecordSlots) {
  PluginLibrary library{SubbandMixerLibraryPath()};
  ASSERT_TRUE(library.loaded()) << library.error();
  char name[13];
  std::memset(name, '#', sizeof name);
  int32_t out = 0;
  // The record by 32-bit word, one word past the bytes the plug-in may write. The expected
  // values stay numbers: they are what the host reads, whatever abi/ names them.
  int32_t record[DEF_PROPS_RECORD_BYTES / 4 + 1] = {-1, -1, -1, -1, -1, -1};
  const auto at = [&](int32_t offset) { return record[offset / 4]; };
  constexpr int32_t kLeftAsItWas = 8;  // the one offset of the record the plug-in skips
  library.defProps()(name, &out, record);
  EXPECT_EQ(std::string(name, EFFECT_NAME_BYTES), "SubbandMixer");
  EXPECT_EQ(name[EFFECT_NAME_BYTES], '#');
  EXPECT_EQ(out, 75);
  EXPECT_EQ(at(DEF_PROPS_INPUT_PINS), 5);
  EXPECT_EQ(at(DEF_PROPS_OUTPUT_PINS), 1);
  EXPECT_EQ(at(kLeftAsItWas), -1);
  EXPECT_EQ(at(DEF_PROPS_FIELD_12), 7);
  EXPECT_EQ(at(DEF_PROPS_FIELD_16), 1);
  EXPECT_EQ(at(DEF_PROPS_RECORD_BYTES), -1) << "written past the record";

  std::memset(name, '#', sizeof name);
  library.defProps()(name, &out, nullptr);
  EXPECT_EQ(std::string(name, 13), "SubbandMixer#");
}

}  // namespace
