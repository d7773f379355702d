// How kvhost speaks: its one-line errors, its progress line, and the pieces its reports
// are set in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ReferenceHost;

// Prints "kvhost COMMAND: message" to standard error; returns the exit status 1.
int Fail(const char* command, const std::string& message);
// Prints "kvhost COMMAND: warning: message" to standard error.
void Warn(const char* command, const std::string& message);

// A progress line on a terminal; nothing when standard error is a file or a pipe.
class Progress {
 public:
  Progress(const char* label, int64_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void Update(int64_t done);

 private:
  const char* m_label;
  int64_t m_total;
  bool m_show;
  int m_last = -1;
};

// `label` padded with spaces to `width` (one space after a longer label).
std::string Indent(const std::string& label, size_t width);
// `value` with `decimals` digits after the point.
std::string Fixed(double value, int decimals);
// "Branch[0] 64, Branch[1] 64, … samples per block": the instance's input pins.
std::string PinList(ReferenceHost& host);
// "DIR: input.wav, subbands.band0.wav … subbands.band4.wav, output.wav": the names in
// `names` (all in DIR), with a long run of subband files shortened.
std::string FilesSummary(const std::string& dir, const std::vector<std::string>& names);
