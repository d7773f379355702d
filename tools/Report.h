// How kvhost speaks: its one-line errors, its warnings and reports, and its progress line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class ReferenceHost;

// How much a run says, set once from the command line before the command runs.
enum class ProgressStyle {
  kTerminal,  // a line that rewrites itself, when standard error is a terminal
  kJson,      // one line of JSON per update on standard error, for scripts
  kNone,
};
void SetQuiet(bool quiet);  // errors and warnings only: no report, no progress line
void SetProgressStyle(ProgressStyle style);
ProgressStyle CurrentProgressStyle();
// Standard output carries the sound itself (-o -): reports then go to standard error.
void SetSoundOnStandardOutput();
// Where reports go: standard output, standard error (see above) or nowhere (quiet).
FILE* Out();

// Prints "kvhost COMMAND: message" to standard error; returns the exit status 1.
int Fail(const char* command, const std::string& message);
// Prints "kvhost COMMAND: warning: message" to standard error, quiet or not: a warning is
// about the result (samples clipped, a file's owner not kept).
void Warn(const char* command, const std::string& message);

// The progress of a run over `total` blocks of `blockSeconds` of audio each: the share
// done, the speed against real time and the time left. A total of 0 is unknown (a
// stream): the line then shows what is done and the speed.
class Progress {
 public:
  Progress(const char* label, int64_t total, double blockSeconds);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void Update(int64_t done);

 private:
  const char* m_label;
  int64_t m_total;
  double m_blockSeconds;
  ProgressStyle m_style;
  double m_start;
  double m_lastShown = -1.0;
  bool m_shown = false;
};

// `label` padded with spaces to `width` (one space after a longer label).
std::string Indent(const std::string& label, size_t width);
// `value` with `decimals` digits after the point.
std::string Fixed(double value, int decimals);
// The shortest decimal text that reads back as the same double.
std::string Shortest(double value);
// "Branch[0] 64, Branch[1] 64, … samples per block": the instance's input pins.
std::string PinList(ReferenceHost& host);
// "DIR: input.wav, subbands.band0.wav … subbands.band4.wav, output.wav": the names in
// `names` (all in DIR), with a long run of subband files shortened.
std::string FilesSummary(const std::string& dir, const std::vector<std::string>& names);
