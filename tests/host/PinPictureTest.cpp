// The host side's one picture of the pins and its guarded blocks, on their own: a script of
// messages an instance sends (well-formed and not), each row judged by the pins it leaves,
// the result the host gives and the breach it names; the answers that fill records; and
// the guard offsets a stray write is reported at.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/GuardedBlock.h"
#include "host/PinPicture.h"
#include "host/PluginLibrary.h"  // HOST_MAX_PINS

namespace {

// Value-initialised, so every field not set here is zero. The checks below compare whole records
// with memcmp, and a member left unset would make them depend on stack contents. Both lengths get
// the same number.
PinFormat Length(int32_t blockLength) {
  PinFormat format{};
  format.type = 0x41;
  format.valid = 1;
  format.blockLength = format.bufferLength = blockLength;
  return format;
}

// One row of the script. The expected lengths describe the whole picture after the row, so a
// refused message repeats the lengths of the row before it.
struct Step {
  const char* what;
  int32_t message;  // 0: the host's own frame length change to param1
  int32_t param1;
  int32_t length;  // the record's block length for the two SET_..._PIN_FORMAT; -1: no record
  std::vector<int32_t> inputs, outputs;  // the picture's lengths afterwards
  // Rows for the host's own change expect 0 here and no problem, because ChangeFrameLength gives
  // no answer to judge.
  int32_t result;
  std::string problem;  // "" when none
};

// One picture runs through all the rows, so each starts from the state the previous one left, and
// inserting or moving a row changes what later rows must expect. Output pin 0 shows it: it is
// confirmed at 2048, keeps that when the frame length is set to 512 again, and drops to 256 only
// when the frame length really changes, while pins 1 and 2 stay at 512 and 32.
TEST(PinPicture, FollowsWhatTheInstanceTellsAndRefusesWhatItCannotKeep) {
  // Zero is taken as the marker for a change by the host, so a row cannot send a message whose
  // number is 0.
  constexpr int32_t kHostFrame = 0;
  constexpr int32_t kNoSuchSetting = 7;  // neither SETTING_FRAME_LENGTH nor SETTING_SAMPLE_RATE
  // Appended, not added up: GCC 12 takes a sum of strings in an initializer for an overlap.
  std::string tooMany = "announced ";
  // One more than the most allowed, the smallest count that must be refused.
  tooMany += std::to_string(HOST_MAX_PINS + 1);
  tooMany += " output pins";
  // One row a step: what, message (kHostFrame: the host's own change), param1, the record's
  // length (-1: none), the input and output lengths after it, the result, the breach.
  // clang-format off
  const Step script[] = {
      {"the host's new frame length",      kHostFrame, 512, 0, {}, {512}, 0, ""},
      {"three input pins",                 HOST_SET_INPUT_PIN_COUNT, 3, 0, {0, 0, 0}, {512}, 1, ""},
      {"pin 1's format",                   HOST_SET_INPUT_PIN_FORMAT, 1, 64, {0, 64, 0}, {512}, 0,
                                           ""},
      {"a format past the count",          HOST_SET_INPUT_PIN_FORMAT, 3, 64, {0, 64, 0}, {512}, 0,
                                           "input pin format for pin 3 of 3 announced"},
      {"a format without a record",        HOST_SET_INPUT_PIN_FORMAT, 0, -1, {0, 64, 0}, {512}, 0,
                                           "input pin format sent without a record"},
      {"a count below zero",               HOST_SET_INPUT_PIN_COUNT, -1, 0, {0, 64, 0}, {512}, 0,
                                           "announced -1 input pins"},
      {"a count past the host's most",     HOST_SET_OUTPUT_PIN_COUNT, HOST_MAX_PINS + 1, 0,
                                           {0, 64, 0}, {512}, 0, tooMany},
      {"two input pins keep theirs",       HOST_SET_INPUT_PIN_COUNT, 2, 0, {0, 64}, {512}, 1, ""},
      {"new output pins carry the stream", HOST_SET_OUTPUT_PIN_COUNT, 3, 0, {0, 64},
                                           {512, 512, 512}, 1, ""},
      {"output pin 2's format",            HOST_SET_OUTPUT_PIN_FORMAT, 2, 32, {0, 64},
                                           {512, 512, 32}, 0, ""},
      {"output pin 0 confirmed",           HOST_SET_OUTPUT_PIN_FORMAT, 0, 2048, {0, 64},
                                           {2048, 512, 32}, 0, ""},
      {"the same frame length: nothing",   kHostFrame, 512, 0, {0, 64}, {2048, 512, 32}, 0, ""},
      {"a new one: the stream pin only",   kHostFrame, 256, 0, {0, 64}, {256, 512, 32}, 0, ""},
      {"fewer output pins",                HOST_SET_OUTPUT_PIN_COUNT, 1, 0, {0, 64}, {256}, 1, ""},
      {"a request to keep the pins",       HOST_KEEP_INPUT_PINS, 0, 0, {0, 64}, {256}, 1, ""},
      {"the frame length asked",           HOST_GET_SETTING, SETTING_FRAME_LENGTH, 0, {0, 64},
                                           {256}, 256, ""},
      {"the rate asked",                   HOST_GET_SETTING, SETTING_SAMPLE_RATE, 0, {0, 64},
                                           {256}, 44100, ""},
      {"a setting it does not have",       HOST_GET_SETTING, kNoSuchSetting, 0, {0, 64}, {256}, 0, ""},
  };
  // clang-format on
  PinPicture pins(1024, 44100);
  for (const Step& step : script) {
    // Built afresh for each row and alive until Follow returns. A row with length -1 still builds
    // one, but passes 0 in place of its address.
    PinFormat record = Length(step.length);
    std::string problem;
    int32_t result = 0;
    if (step.message == kHostFrame) {
      pins.ChangeFrameLength(step.param1);
    } else {
      // The record's address travels as an integer, the form in which a message carries its second
      // parameter.
      const PinPicture::Answer answer = pins.Follow(
          step.message, step.param1, step.length < 0 ? 0 : reinterpret_cast<intptr_t>(&record));
      problem = answer.problem;
      result = answer.result;
    }
    // These checks do not stop the script, so one wrong row can make the rows after it fail too;
    // read the first failure first.
    EXPECT_EQ(pins.BlockLengths(PIN_INPUT), step.inputs) << step.what;
    EXPECT_EQ(pins.BlockLengths(PIN_OUTPUT), step.outputs) << step.what;
    EXPECT_EQ(result, step.result) << step.what;
    EXPECT_EQ(problem, step.problem) << step.what;
  }
}

TEST(PinPicture, FillsTheRecordsTheInstanceAsksFor) {
  PinPicture pins(1024, 48000);
  PinFormat record;
  // Filled with a pattern first, so that a byte Follow leaves unwritten shows up in the comparison
  // with the host's stream.
  std::memset(&record, 0xcc, sizeof record);
  ASSERT_EQ(pins.Follow(HOST_GET_INPUT_PIN_FORMAT, 0, reinterpret_cast<intptr_t>(&record)).problem,
            "");
  EXPECT_EQ(std::memcmp(&record, &pins.inputStream, sizeof record), 0) << "the host's stream";
  EXPECT_EQ(record.type, PinPicture::kStreamType);
  EXPECT_EQ(record.blockLength, 1024);

  // Different from the frame length of 1024, so the answer below can only come from the confirmed
  // format.
  const PinFormat confirmed = Length(2048);
  pins.Follow(HOST_SET_OUTPUT_PIN_FORMAT, 0, reinterpret_cast<intptr_t>(&confirmed));
  pins.Follow(HOST_GET_OUTPUT_PIN_FORMAT, 0, reinterpret_cast<intptr_t>(&record));
  EXPECT_EQ(std::memcmp(&record, &confirmed, sizeof record), 0) << "the pin's format as confirmed";
  // Once set, this length replaces both lengths in the answer for the output pin: 1000 is reported
  // although 2048 was confirmed.
  pins.reportedOutputLength = 1000;
  pins.Follow(HOST_GET_OUTPUT_PIN_FORMAT, 0, reinterpret_cast<intptr_t>(&record));
  EXPECT_EQ(record.blockLength, 1000);
  EXPECT_EQ(record.bufferLength, 1000);

  for (int32_t message : {HOST_GET_INPUT_PIN_FORMAT, HOST_GET_OUTPUT_PIN_FORMAT})
    EXPECT_NE(pins.Follow(message, 0, 0).problem, "") << "message " << message << " with no record";
  // The picture does not claim the property messages, so whoever receives them has to deal with
  // them apart from Follow.
  EXPECT_FALSE(PinPicture::Answers(HOST_ADD_PROPERTY));
  EXPECT_FALSE(PinPicture::Answers(HOST_REFRESH_PROPERTY));
}

struct StrayWrite {
  const char* name;
  int32_t at;      // offset from the block's first sample
  int32_t broken;  // what BrokenGuard reports
};

// With 8 samples, offsets 0 to 7 are the block's own. The literals 23 and -16 hold for 16 guards
// on each side (8 + 16 - 1 = 23), so changing kGuardSamples means changing them as well.
TEST(GuardedBlock, NamesTheGuardAStrayWriteChanged) {
  const StrayWrite writes[] = {
      {"first sample", 0, GuardedBlock::kIntact},
      {"last sample", 7, GuardedBlock::kIntact},
      {"one past the end", 8, 8},
      {"the last guard after", 8 + GuardedBlock::kGuardSamples - 1, 23},
      {"one before the start", -1, -1},
      {"the first guard before", -GuardedBlock::kGuardSamples, -16},
  };
  for (const StrayWrite& w : writes) {
    // A new block for each row, since a guard broken by one row would still be broken in the next.
    GuardedBlock block(8, 0);
    // The offset may be negative, but has to stay within the guards, here -16 to 23.
    block.samples()[w.at] = 1.0;
    EXPECT_EQ(block.BrokenGuard(), w.broken) << w.name;
    EXPECT_EQ(block.intact(), w.broken == GuardedBlock::kIntact) << w.name;
  }
  GuardedBlock both(8, 0);
  // Both writes are three samples outside the block (-1, -2, -3 and 8, 9, 10), so the answer shows
  // the order of the search and not which guard is nearer.
  both.samples()[-3] = both.samples()[10] = 1.0;
  EXPECT_EQ(both.BrokenGuard(), 10) << "the guard after the block is named first";
}

TEST(GuardedPins, FollowThePictureAndKeepTheSamplesOfBlocksThatStay) {
  PinPicture picture(64, 48000);
  // The count comes before the formats, because a format for a pin past the count is refused.
  picture.SetCount(PIN_INPUT, 2);
  const PinFormat sixteen = Length(16);
  picture.SetFormat(PIN_INPUT, 0, &sixteen);
  picture.SetFormat(PIN_INPUT, 1, &sixteen);
  GuardedPins pins;
  EXPECT_TRUE(pins.Follow(picture, PIN_INPUT));
  ASSERT_EQ(pins.count(), 2);
  EXPECT_EQ(pins.records()[0]->samples, pins.block(0).samples());
  EXPECT_EQ(pins.records()[2], nullptr) << "the array ends with a null entry";
  // A mark to recognise the block by: it survives only if the Follow calls below leave pin 0's
  // samples alone.
  pins.block(0).samples()[3] = 5.0;
  EXPECT_FALSE(pins.Follow(picture, PIN_INPUT)) << "nothing changed";
  const PinFormat eight = Length(8);
  picture.SetFormat(PIN_INPUT, 1, &eight);
  EXPECT_TRUE(pins.Follow(picture, PIN_INPUT));
  EXPECT_EQ(pins.block(0).samples()[3], 5.0) << "pin 0 kept its length and its samples";
  EXPECT_EQ(pins.block(1).length(), 8);
  // The record has to point at the block as it is after the change of length; a pointer to the
  // earlier samples would send an effect to the wrong memory.
  EXPECT_EQ(pins.records()[1]->samples, pins.block(1).samples());
  GuardedPins outputs;
  // The picture has one output pin of 64 samples, so the minimum of 3 adds two pins of length 0.
  // The temporary picture is gone after this statement, and the checks below read only what the
  // pins hold themselves.
  outputs.Follow(PinPicture(64, 48000), PIN_OUTPUT, 3);
  EXPECT_EQ(outputs.count(), 3) << "at least the minimum";
  EXPECT_EQ(outputs.block(0).length(), 64);
  EXPECT_EQ(outputs.block(2).length(), 0);
  EXPECT_TRUE(outputs.intact());
}

}  // namespace
