// The plug-in library's exports as the host calls them: the default-properties export
// writes the name, its value and the record slots, and nothing more.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bankhost/Bank.h"
#include "host/PluginLibrary.h"

namespace {

TEST(Exports, DefPropsWritesNameValueAndFourRecordSlots) {
  PluginLibrary library{SubbandMixerLibraryPath()};
  ASSERT_TRUE(library.loaded()) << library.error();
  char name[13];
  std::memset(name, '#', sizeof name);
  int32_t out = 0;
  int32_t record[6] = {-1, -1, -1, -1, -1, -1};
  library.defProps()(name, &out, record);
  EXPECT_EQ(std::string(name, 12), "SubbandMixer");
  EXPECT_EQ(name[12], '#');
  EXPECT_EQ(out, 75);
  EXPECT_EQ(record[0], 5);
  EXPECT_EQ(record[1], 1);
  EXPECT_EQ(record[2], -1);
  EXPECT_EQ(record[3], 7);
  EXPECT_EQ(record[4], 1);
  EXPECT_EQ(record[5], -1);

  std::memset(name, '#', sizeof name);
  library.defProps()(name, &out, nullptr);
  EXPECT_EQ(std::string(name, 13), "SubbandMixer#");
}

}  // namespace
