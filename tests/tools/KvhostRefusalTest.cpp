// What kvhost must refuse, each with the smallest fixture that shows the fault: the
// command stops with one line, "kvhost COMMAND: …", and status 1, before anything is
// written. Every case snapshots its folder first: afterwards every input is byte-identical
// and no file (finished, half-written or temporary) has appeared.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/NamedCases.h"
#include "tests/tools/KvhostRun.h"
#include "tools/AtomicFile.h"
#include "tools/Paths.h"

namespace {

using namespace kvhost_test;

// in.wav (stereo, 48 kHz) split with the defaults into in.band0.wav … in.band4.wav, whose
// comments carry the settings.
void SplitDefaults(const Folder& dir, const std::string& prefix = "in",
                   std::vector<std::string> options = {}) {
  // A second call in the same folder reuses in.wav, so splits under two prefixes come from one and
  // the same recording.
  if (access((dir / "in.wav").c_str(), F_OK) != 0) {
    ASSERT_TRUE(WriteSound(dir / "in.wav", TestSound(48000, 2, 3000)));
  }
  std::vector<std::string> args{"analyze", dir / "in.wav", "-o", dir / prefix};
  // The options go after the defaults' arguments, so an empty list leaves a plain split and
  // {"--stages", "3"} changes that one setting.
  args.insert(args.end(), options.begin(), options.end());
  const Outcome r = Kvhost(dir.path(), args);
  // A failed ASSERT returns from this helper alone; the setup that called it carries on. The test
  // body therefore has to ask for fatal failures itself before it judges the command.
  ASSERT_EQ(r.status, 0) << Show(r);
}

// One command line that must be refused. The setup builds the fixture and returns the arguments
// from the command word on, without the program's name. Since it returns a value, gtest's ASSERT
// macros cannot stand in it directly; they belong in a void helper such as SplitDefaults.
struct Refusal {
  const char* name;
  const char* command;   // the line starts "kvhost COMMAND: " ("" for none)
  // Matched anywhere in standard error, so a case can give the tail of a path and the words after
  // it without knowing where the test's folder lies.
  const char* expected;  // part of that line
  // Makes the fixture in `dir` and gives the command line.
  std::function<std::vector<std::string>(const Folder& dir)> setup;
};

class KvhostRefuses : public ::testing::TestWithParam<Refusal> {};

// Builds the fixture, snapshots the folder, runs the command once and compares the folder
// afterwards. The checks after the run are EXPECTs, so a wrong message does not hide a file that
// was left behind.
TEST_P(KvhostRefuses, WithOneLineBeforeWritingAnything) {
  const Refusal& c = GetParam();
  Folder dir;
  const std::vector<std::string> args = c.setup(dir);
  // Stops here if a split inside the setup failed; otherwise the command would run on an
  // incomplete fixture and might be refused for a reason the case is not about.
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // Taken after the setup, so the subband files, links and folders that the fixture made count as
  // present before and are not reported as left behind.
  const auto before = Snapshot(dir.path());
  const Outcome r = Kvhost(dir.path(), args);
  EXPECT_EQ(r.status, 1) << Show(r);
  // For the command "synth" the line must start "kvhost synth: "; for "" the space is dropped too
  // and it must start "kvhost: ".
  const std::string start = std::string("kvhost") + (*c.command ? " " : "") + c.command + ": ";
  // With position 0 as its limit, rfind can match at the very start or not at all, which makes
  // this a test of the prefix.
  EXPECT_EQ(r.err.rfind(start, 0), 0u) << Show(r);
  // Exactly one newline: a second line fails, and so does a message that does not end its line.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line\n" << Show(r);
  EXPECT_NE(r.err.find(c.expected), std::string::npos) << Show(r);
  EXPECT_TRUE(r.out.empty()) << Show(r);
  const auto after = Snapshot(dir.path());
  // The loop below walks the files present afterwards, so it cannot notice an input that was
  // deleted. Equal counts close that gap: with no new name and the same number, the set of names
  // is unchanged.
  EXPECT_EQ(after.size(), before.size()) << Show(r);
  for (const auto& [name, bytes] : after) {
    const auto was = before.find(name);
    if (was == before.end())
      ADD_FAILURE() << "left behind: " << name;
    else
      EXPECT_TRUE(was->second == bytes) << name << " changed";
  }
}

// Each case gets a fresh folder, so cases may reuse names such as in.wav. The default split makes
// five subbands, 0 to 4; the expected words "of 5" and the numbers chosen as out of range rest on
// that and must follow if the defaults change.
INSTANTIATE_TEST_SUITE_P(
    Faults, KvhostRefuses,
    ::testing::Values(
        // An output over an input, however it is named.
        Refusal{"synth_output_is_an_input", "synth",
                "in.band2.wav is the input " /* named as given */,
                [](const Folder& d) {
                  SplitDefaults(d);
                  return Synth(d / "in.band2.wav", Bands(d, "in"));
                }},
        Refusal{"synth_output_names_an_input_another_way", "synth",
                "an output may not replace an input",
                [](const Folder& d) {
                  SplitDefaults(d);
                  // The folder must exist for the system to resolve sub/../in.band0.wav. The path
                  // then reaches the first input, although its text differs from the name given
                  // for that input.
                  mkdir((d / "sub").c_str(), 0755);
                  return Synth(d / "sub/../in.band0.wav", Bands(d, "in"));
                }},
        Refusal{"synth_output_is_a_hard_link_to_an_input", "synth", "other.wav is the input ",
                [](const Folder& d) {
                  SplitDefaults(d);
                  // Two hard links are two equal names of one file, so resolving the paths leaves
                  // them different; what gives the clash away is that both lead to the same file.
                  link((d / "in.band3.wav").c_str(), (d / "other.wav").c_str());
                  return Synth(d / "other.wav", Bands(d, "in"));
                }},
        Refusal{"analyze_output_is_its_input", "analyze", "x.band0.wav is the input",
                [](const Folder& d) {
                  // With the prefix x, the name of subband 0 is x.band0.wav, which is the
                  // recording itself.
                  WriteSound(d / "x.band0.wav", TestSound(48000, 1, 2000));
                  return std::vector<std::string>{"analyze", d / "x.band0.wav", "-o", d / "x"};
                }},
        Refusal{"analyze_output_is_a_folder", "analyze", "in.band3.wav is a folder",
                [](const Folder& d) {
                  WriteSound(d / "in.wav", TestSound(48000, 1, 2000));
                  // The folder blocks the fourth of the five output names. The three before it are
                  // free, so a check made one file at a time while writing would leave
                  // in.band0.wav to in.band2.wav behind and fail on the snapshot.
                  mkdir((d / "in.band3.wav").c_str(), 0755);
                  return std::vector<std::string>{"analyze", d / "in.wav", "-o", d / "in"};
                }},
        // Subband files that do not belong together, or not in this order, or not with
        // these options.
        Refusal{"synth_files_of_two_splits", "synth", "in the run",
                [](const Folder& d) {
                  SplitDefaults(d, "a");
                  // Same recording and same settings as the first split, so the two sets agree in
                  // rate, length and stage count, and the run is what tells them apart.
                  SplitDefaults(d, "b");
                  std::vector<std::string> files = Bands(d, "a");
                  files[3] = Bands(d, "b")[3];
                  return Synth(d / "out.wav", files);
                }},
        Refusal{"synth_files_of_other_settings", "synth",
                "a.band4.wav was split with 4 stages, but ",
                [](const Folder& d) {
                  SplitDefaults(d, "a");
                  SplitDefaults(d, "b", {"--stages", "3"});
                  std::vector<std::string> files = Bands(d, "b", 4);
                  // An octave tree's top subband runs at half the full rate whatever the depth:
                  // subband 4 of 4 stages and subband 3 of 3 stages are both at 24000 Hz. The rate
                  // of the exchanged file therefore fits its place, and the recorded stage count
                  // has to show the mix.
                  files[3] = Bands(d, "a")[4];
                  return Synth(d / "out.wav", files);
                }},
        // Files that all record their subband go in any order; one that lost its comment
        // keeps the others to the order given.
        Refusal{"synth_files_out_of_order_beside_one_without_settings", "synth",
                "in.band2.wav holds subband 2 of 5 but is given in place 1",
                [](const Folder& d) {
                  SplitDefaults(d);
                  std::vector<std::string> files = Bands(d, "in");
                  Sound plain;
                  ReadSound(files[0], &plain);
                  // Writing the sound back without a comment keeps the audio and drops the
                  // settings, so this file can be placed by its position alone.
                  WriteSound(files[0], plain);
                  // Place 1 now holds subband 2 and place 2 holds subband 1; the first of the two
                  // is the one the message names.
                  std::swap(files[1], files[2]);
                  return Synth(d / "out.wav", files);
                }},
        Refusal{"synth_subband_given_twice", "synth",
                "copy.wav both hold subband 1 of 5: give each subband once",
                [](const Folder& d) {
                  SplitDefaults(d);
                  std::vector<std::string> files = Bands(d, "in");
                  // The link carries the same recorded settings as subband 1 under another name.
                  // Put in place 3, it makes subband 1 double and subband 3 absent at once, and
                  // the message must be about the double.
                  link(files[1].c_str(), (d / "copy.wav").c_str());
                  files[3] = d / "copy.wav";
                  return Synth(d / "out.wav", files);
                }},
        Refusal{"synth_subbands_missing", "synth", "subbands 1, 3 of 5 are missing: ",
                [](const Folder& d) {
                  SplitDefaults(d);
                  const std::vector<std::string> files = Bands(d, "in");
                  // Given as 4, 0, 2: the order is no fault here, because all three record their
                  // subband, and what remains to report is that 1 and 3 are absent.
                  return Synth(d / "out.wav", {files[4], files[0], files[2]});
                }},
        Refusal{"synth_batch_subband_given_twice", "synth", "both hold subband 2 of 5",
                [](const Folder& d) {
                  // Nothing here creates bands/; the fixture relies on analyze making the folder
                  // of its prefix, and the link below needs it to be there.
                  SplitDefaults(d, "bands/in");
                  link((d / "bands/in.band2.wav").c_str(), (d / "bands/again.wav").c_str());
                  return std::vector<std::string>{"synth",      "-j", "2",
                                                  d / "bands/", "-o", d / "back/"};
                }},
        // Two recordings whose outputs would share a name, found before any work, with
        // what keeps them apart.
        Refusal{"analyze_batch_one_name_in_two_folders", "analyze",
                "dA/song.wav and " /* dB/song.wav */,
                [](const Folder& d) {
                  for (const char* f : {"dA", "dB"}) {
                    mkdir((d / f).c_str(), 0755);
                    WriteSound(d / (std::string(f) + "/song.wav"), TestSound(48000, 1, 2000));
                  }
                  // With two workers, a clash noticed only during the work could already have put
                  // files into col/, which the snapshot would show.
                  return std::vector<std::string>{
                      "analyze", "-j", "2", d / "dA/song.wav", d / "dB/song.wav", "-o", d / "col/"};
                }},
        Refusal{"analyze_batch_one_name_two_containers", "analyze",
                "they have one name in one folder, so give one of them another name",
                [](const Folder& d) {
                  WriteSound(d / "song.wav", TestSound(48000, 1, 2000));
                  WriteSound(d / "song.flac", TestSound(48000, 1, 2000),
                             SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
                  // Without -o the outputs are named after the recordings and lie beside them. The
                  // two names differ in their extension alone, so both would lead to the same
                  // subband files.
                  return std::vector<std::string>{"analyze", d / "song.wav", d / "song.flac"};
                }},
        Refusal{"analyze_batch_one_file_twice", "analyze", "in.wav is given twice",
                [](const Folder& d) {
                  WriteSound(d / "in.wav", TestSound(48000, 1, 2000));
                  // The second path differs as text but names the same file, so comparing the
                  // arguments as strings would miss it.
                  return std::vector<std::string>{"analyze", d / "in.wav", d / "./in.wav", "-o",
                                                  d / "bands/"};
                }},
        Refusal{"synth_batch_one_recorded_name_in_two_folders", "synth",
                "back/song.wav: --names path keeps them apart",
                [](const Folder& d) {
                  for (const char* f : {"x/split", "y/split"}) {
                    // mkdir makes one level at a time, so the parent comes first: dropping the six
                    // characters of "/split" from x/split leaves x.
                    mkdir((d / f).substr(0, (d / f).size() - 6).c_str(), 0755);
                    mkdir((d / f).c_str(), 0755);
                    WriteSound(d / "song.wav", TestSound(48000, 1, 2000));
                    Kvhost(d.path(), {"analyze", d / "song.wav", "-o", d / (std::string(f) + "/")});
                    // Both rounds split a recording called song.wav in the same place, so both
                    // sets record one name. The recording is removed so that the subband folders
                    // are what is left for synth.
                    std::remove((d / "song.wav").c_str());
                  }
                  return std::vector<std::string>{"synth",       "-j", "2",        d / "x/split",
                                                  d / "y/split", "-o", d / "back/"};
                }},
        Refusal{"synth_block_against_the_files", "synth",
                "in.band0.wav records --block 1024, not 512 as given",
                [](const Folder& d) {
                  SplitDefaults(d);
                  // The split was made without --block, so the 1024 in the expected words is the
                  // default; the same holds for the parallel layout in the next case.
                  return Synth(d / "out.wav", Bands(d, "in"), {"--block", "512"});
                }},
        Refusal{"synth_layout_against_the_files", "synth",
                "records --layout parallel, not serial as given",
                [](const Folder& d) {
                  SplitDefaults(d);
                  return Synth(d / "out.wav", Bands(d, "in"), {"--layout", "serial"});
                }},
        Refusal{"synth_rate_against_the_files", "synth", "records --rate 48000, not 44100 as given",
                [](const Folder& d) {
                  SplitDefaults(d);
                  return Synth(d / "out.wav", Bands(d, "in"), {"--rate", "44100"});
                }},
        Refusal{"synth_damaged_settings", "synth",
                "in.band1.wav: its kvhost settings are damaged: no stage count",
                [](const Folder& d) {
                  SplitDefaults(d);
                  Sound band;
                  ReadSound(d / "in.band1.wav", &band);
                  // The audio is written back as it was read, so rate and length still fit. The
                  // comment begins as kvhost's settings do, but its stage count is a word, and the
                  // file must be refused as damaged, not taken for one without settings.
                  WriteSound(d / "in.band1.wav", band, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                             "kvhost subbands tree=octave stages=nine");
                  return Synth(d / "out.wav", Bands(d, "in"));
                }},
        // Per-band gains that name no band, or no gain.
        Refusal{"synth_gain_of_no_band", "synth", "--gain 7=3: there is no subband 7",
                [](const Folder& d) {
                  SplitDefaults(d);
                  return Synth(d / "out.wav", Bands(d, "in"), {"--gain", "7=3"});
                }},
        Refusal{"synth_gain_not_a_number", "synth", "--gain 1=loud: the gain is a number",
                [](const Folder& d) {
                  SplitDefaults(d);
                  return Synth(d / "out.wav", Bands(d, "in"), {"--gain", "1=loud"});
                }},
        Refusal{
            "synth_gain_twice", "synth", "--gain names subband 2 twice",
            [](const Folder& d) {
              SplitDefaults(d);
              // The two values differ, so this also shows that a later --gain does not quietly
              // replace an earlier one for the same subband.
              return Synth(d / "out.wav", Bands(d, "in"), {"--gain", "2=-6", "--gain", "2=mute"});
            }},
        Refusal{"synth_gain_range_past_the_bank", "synth", "--gain 3-9=mute: there is no subband 9",
                [](const Folder& d) {
                  SplitDefaults(d);
                  // The range starts inside the bank and leaves it after 4; the message names the
                  // end that was typed, 9, and not the first absent subband, 5.
                  return Synth(d / "out.wav", Bands(d, "in"), {"--gain", "3-9=mute"});
                }},
        Refusal{"synth_solo_of_no_band", "synth", "--solo 5: there is no subband 5",
                [](const Folder& d) {
                  SplitDefaults(d);
                  // The first number past the end: subbands count from 0, so five of them stop at
                  // 4.
                  return Synth(d / "out.wav", Bands(d, "in"), {"--solo", "5"});
                }},
        Refusal{"synth_plugin_is_the_splitter", "synth",
                "this library is SubbandSplit, not SubbandMixer",
                [](const Folder& d) {
                  SplitDefaults(d);
                  // A library that exists and is built beside kvhost, so the refusal has to come
                  // from what the library says it is, not from a failure to load. BinDirectory()
                  // already ends in a slash.
                  return Synth(d / "out.wav", Bands(d, "in"),
                               {"--plugin", BinDirectory() + "SubbandSplitter.so"});
                }},
        // Names that cannot become the output, refused before any work.
        Refusal{"synth_empty_output_name", "synth", "-o needs a file name",
                [](const Folder& d) {
                  SplitDefaults(d);
                  // The empty name is passed as it stands; joined to the folder it would no longer
                  // be empty.
                  return Synth("", Bands(d, "in"));
                }},
        Refusal{"analyze_empty_output_name", "analyze", "-o needs a file name",
                [](const Folder& d) {
                  WriteSound(d / "in.wav", TestSound(48000, 1, 2000));
                  return std::vector<std::string>{"analyze", d / "in.wav", "-o", ""};
                }},
        Refusal{"synth_output_is_a_loop_of_links", "synth", "loop.wav is a loop of symbolic links",
                [](const Folder& d) {
                  SplitDefaults(d);
                  // The targets are relative, so each link is resolved inside this folder and
                  // leads to the other. The first can be made before its target exists, as symlink
                  // does not check it.
                  symlink("loop.wav", (d / "back.wav").c_str());
                  symlink("back.wav", (d / "loop.wav").c_str());
                  return Synth(d / "loop.wav", Bands(d, "in"));
                }},
        Refusal{"synth_output_names_a_folder", "synth", "newdir/ names a folder",
                [](const Folder& d) {
                  SplitDefaults(d);
                  // newdir does not exist; the trailing slash alone makes the name a folder's, and
                  // the refusal must not create it.
                  return Synth(d / "newdir/", Bands(d, "in"));
                }},
        Refusal{"synth_output_through_a_file", "synth", "afile is a file, not a folder",
                [](const Folder& d) {
                  SplitDefaults(d);
                  WriteSound(d / "afile", TestSound(48000, 1, 10));
                  return Synth(d / "afile/out.wav", Bands(d, "in"));
                }},
        // The format the name asks for, or none.
        Refusal{"synth_extension_against_format", "synth",
                "out.flac names a flac file, but --format asks for wav",
                [](const Folder& d) {
                  SplitDefaults(d);
                  return Synth(d / "out.flac", Bands(d, "in"), {"--format", "wav"});
                }},
        Refusal{"synth_extension_nothing_writes", "synth", "kvhost writes no .xyz files",
                [](const Folder& d) {
                  SplitDefaults(d);
                  return Synth(d / "out.xyz", Bands(d, "in"));
                }},
        // Files that are not whole subband files.
        Refusal{"synth_subband_file_cut_short", "synth",
                "in.band0.wav: the header announces 256 frames, the file holds ",
                [](const Folder& d) {
                  SplitDefaults(d);
                  // Subband 0 gets 1024 / 16 = 64 frames per block, so the 256 announced are four
                  // blocks, one more than the 3000 samples fill. Cutting the file leaves its
                  // header as it was, and the two then disagree.
                  struct stat st {};
                  stat((d / "in.band0.wav").c_str(), &st);
                  // Stereo floats: half of the 256 frames, and what follows them, cut off.
                  EXPECT_EQ(truncate((d / "in.band0.wav").c_str(), st.st_size / 2), 0);
                  return Synth(d / "out.wav", Bands(d, "in"));
                }},
        Refusal{"synth_on_a_recording", "synth",
                "in.wav is not a subband file (it carries no kvhost settings, and its rate or "
                "length fits no subband of the octave tree, 4 stages): split a recording first "
                "with kvhost analyze",
                [](const Folder& d) {
                  // A default block gives the subbands 64, 64, 128, 256 and 512 frames, all
                  // multiples of 64, and 3000 / 64 is 46.875. The message must say that this is a
                  // recording, not that four subbands are missing.
                  WriteSound(d / "in.wav", TestSound(48000, 2, 3000));
                  return Synth(d / "out.wav", {d / "in.wav"});
                }},
        Refusal{"synth_serial_layout_on_a_recording", "synth", "in.wav is not a subband file",
                [](const Folder& d) {
                  WriteSound(d / "in.wav", TestSound(44100, 2, 3000));
                  return Synth(d / "out.wav", {d / "in.wav"}, {"--layout", "serial"});
                }},
        Refusal{"synth_rate_more_than_one_fits", "synth",
                "fit every full-band rate from 10398 to 10401 Hz: give the rate with --rate",
                [](const Folder& d) {
                  // A uniform tree's files at 2600 Hz over two stages: four full-band rates
                  // round to it, and none of them is a common rate that could be taken.
                  std::vector<std::string> files = Bands(d, "u", 4);
                  // Two uniform stages make four subbands at a quarter of the rate: 10398 / 4 =
                  // 2599.5 and 10401 / 4 = 2600.25 both round to 2600, while 10397 gives 2599 and
                  // 10402 gives 2601. The files carry no settings, so the tree and its stages have
                  // to be given on the command line.
                  for (const std::string& f : files) WriteSound(f, TestSound(2600, 1, 256));
                  return Synth(d / "out.wav", files, {"--tree", "uniform", "--stages", "2"});
                }},
        Refusal{"analyze_standard_input_without_prefix", "analyze",
                "reading standard input, analyze needs -o PREFIX",
                [](const Folder&) {
                  // Standard input has no file name from which a prefix could be formed.
                  return std::vector<std::string>{"analyze", "-"};
                }},
        // Rates no file can carry or kvhost cannot take.
        Refusal{"analyze_subband_rate_rounds_to_zero", "analyze",
                "subband 0 would be sampled at 0.391 Hz",
                [](const Folder& d) {
                  // Eight octave stages halve the rate eight times for subband 0: 100 / 256 =
                  // 0.390625 Hz, which a file's whole-number rate could hold only as 0.
                  WriteSound(d / "slow.wav", TestSound(100, 1, 3000));
                  return std::vector<std::string>{"analyze", d / "slow.wav", "--stages", "8"};
                }},
        Refusal{"synth_implied_rate_too_high", "synth", "implies a full-band rate of 12000000 Hz",
                [](const Folder& d) {
                  // Files from elsewhere (no settings), one block each: the rate comes from
                  // the files' own, which only 12 MHz fits.
                  std::vector<std::string> files = Bands(d, "x");
                  // The octave tree's shares of 12 MHz, 1/16, 1/16, 1/8, 1/4 and 1/2; the lengths
                  // below are the same shares of a 1024-sample block. All five files agree with
                  // one another, so the height of the rate is the one fault.
                  const int rates[] = {750000, 750000, 1500000, 3000000, 6000000};
                  const size_t lengths[] = {64, 64, 128, 256, 512};
                  for (size_t p = 0; p < files.size(); ++p)
                    WriteSound(files[p], TestSound(rates[p], 1, lengths[p]));
                  return Synth(d / "out.wav", files);
                }},
        // A bare library name is a file in this folder, not one on the system's path.
        Refusal{"plugin_name_without_a_slash", "info", "cannot load ./libc.so.6",
                [](const Folder&) {
                  // The dynamic loader searches the system's library path for a name without a
                  // slash, where this one is commonly found. The empty folder holds no such file,
                  // so loading has to fail, with "./" in the message.
                  return std::vector<std::string>{"info", "--plugin", "libc.so.6"};
                }},
        // The command line itself, in words.
        Refusal{"no_command", "", "name a command: demo, analyze, synth, edit, info or response",
                [](const Folder&) { return std::vector<std::string>{}; }},
        Refusal{"unknown_command", "", "'split' is not a command",
                [](const Folder&) { return std::vector<std::string>{"split"}; }},
        Refusal{"unknown_option", "info", "does not take '--bogus'",
                [](const Folder&) {
                  return std::vector<std::string>{"info", "--bogus"};
                }},
        Refusal{"unknown_options_in_order", "info",
                "does not take '--filtr' (did you mean --filter?), '3', '--stage' (did you mean "
                "--stages?), '4'",
                [](const Folder&) {
                  // The words after the unknown options are listed as well: kvhost cannot know
                  // whether an option it does not have would take a value.
                  return std::vector<std::string>{"info", "--filtr", "3", "--stage", "4"};
                }},
        Refusal{"option_without_value", "info", "--stages needs a value",
                [](const Folder&) {
                  return std::vector<std::string>{"info", "--stages"};
                }},
        Refusal{"short_option_without_value", "edit", "-o needs a value",
                [](const Folder& d) {
                  // in.wav is not created, so the missing value must be reported before the input
                  // is looked for.
                  return std::vector<std::string>{"edit", d / "in.wav", "-o"};
                }},
        Refusal{"edit_without_output", "edit", "needs --output",
                [](const Folder& d) {
                  WriteSound(d / "in.wav", TestSound(48000, 1, 3000));
                  return std::vector<std::string>{"edit", d / "in.wav"};
                }},
        Refusal{"edit_gain_of_no_band", "edit", "--gain 5=-3: there is no subband 5",
                [](const Folder& d) {
                  WriteSound(d / "in.wav", TestSound(48000, 1, 3000));
                  return std::vector<std::string>{"edit",        d / "in.wav", "-o",
                                                  d / "out.wav", "--gain",     "5=-3"};
                }},
        Refusal{"edit_several_into_one_file", "edit", "-o names the folder for the edited files",
                [](const Folder& d) {
                  WriteSound(d / "a.wav", TestSound(48000, 1, 3000));
                  WriteSound(d / "b.wav", TestSound(48000, 1, 3000));
                  // Two edited files cannot share one output, so with several inputs -o has to be
                  // a folder, and out.wav names a file.
                  return std::vector<std::string>{"edit", d / "a.wav", d / "b.wav", "-o",
                                                  d / "out.wav"};
                }},
        Refusal{"edit_over_its_input", "edit", "in.wav",
                [](const Folder& d) {
                  WriteSound(d / "in.wav", TestSound(48000, 1, 3000));
                  // The expected words ask for no more than the input's name; that in.wav keeps
                  // its bytes is checked by the snapshot.
                  return std::vector<std::string>{"edit", d / "in.wav", "-o", d / "in.wav"};
                }},
        Refusal{"stages_out_of_range", "info",
                "--stages takes a number of stages from 1 to 8, not '9'",
                [](const Folder&) {
                  // One past the upper limit; the slow.wav case above uses 8, the largest count
                  // taken.
                  return std::vector<std::string>{"info", "--stages", "9"};
                }},
        Refusal{"unknown_filter", "info", "--filter takes 32C, 32D, 32E, 64E or 0 to 3, not '32X'",
                [](const Folder&) {
                  return std::vector<std::string>{"info", "--filter", "32X"};
                }},
        Refusal{"seconds_not_a_number", "demo", "--seconds takes a length in seconds",
                [](const Folder& d) {
                  // C's number parsing accepts "nan" as a value, and comparisons such as less-than
                  // are false for it, so a plain range check can let it through.
                  return std::vector<std::string>{"demo", "--seconds", "nan", "-o", d / "demo"};
                }},
        Refusal{"synth_without_files", "synth", "needs the subband files",
                [](const Folder& d) {
                  return std::vector<std::string>{"synth", "-o", d / "out.wav"};
                }},
        Refusal{"analyze_empty_file", "analyze", "empty.wav holds no samples",
                [](const Folder& d) {
                  // A sound file with a header and zero frames: it can be opened, so the refusal
                  // has to come from its length.
                  WriteSound(d / "empty.wav", TestSound(48000, 1, 0));
                  return std::vector<std::string>{"analyze", d / "empty.wav"};
                }},
        Refusal{"analyze_missing_file", "analyze", "missing.wav: no such file",
                [](const Folder& d) {
                  return std::vector<std::string>{"analyze", d / "missing.wav"};
                }}),
    testsupport::CaseName());

// No command of kvhost names two outputs alike; the check still stands between every command
// and its writes, so it is tried on its own.
TEST(CheckOutputs, RefusesOneFileNamedTwiceAndAcceptsDistinctOnes) {
  Folder dir;
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  std::string why;
  // No inputs are passed, so the double name is the sole ground for refusal. Neither path exists
  // yet, so there is no file to compare and the paths themselves must be resolved: sub/../a.wav
  // comes down to a.wav, which needs the folder made above.
  EXPECT_FALSE(CheckOutputs({}, {dir / "a.wav", dir / "sub/../a.wav"}, &why));
  EXPECT_NE(why.find("would be written twice"), std::string::npos) << why;
  // The same file name in two folders is no clash, and an input that differs from both outputs
  // does not stand in the way.
  EXPECT_TRUE(CheckOutputs({dir / "in.wav"}, {dir / "a.wav", dir / "sub/a.wav"}, &why)) << why;
}

}  // namespace
