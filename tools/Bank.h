// The filter bank as kvhost runs it: the subband layout that a configuration calls for,
// and one synthesis channel, which is one plug-in instance driven by the reference host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bankhost/Bank.h"
#include "host/PluginLibrary.h"
#include "host/ReferenceHost.h"

struct BankOptions {
  BankSettings settings;
  int32_t blockLength = 1024;  // M, samples per block on the output pin
  int32_t sampleRate = 48000;  // the full-band rate, Hz
};

// The subband's exact sampling rate, and the nearest whole rate that a file can carry.
double SubbandRate(const BankOptions& options, int32_t subband);
int32_t SubbandFileRate(const BankOptions& options, int32_t subband);
// The band's edges in Hz: [low, high).
void SubbandEdges(const BankOptions& options, int32_t subband, double* low, double* high);
// "octave tree, 4 stages, filter 32C, one pin per subband, 1024-sample blocks at 48000 Hz"
std::string DescribeBank(const BankOptions& options);
// The short names of the four designs, "32C", "32D", "32E", "64E".
const char* FilterName(int32_t filterType);

// The bank delay the plug-in reports in its information text, or -1 when the text is the
// output-length warning or unreadable.
int32_t ReportedDelay(ReferenceHost& host);

// Configures `panel` as `o` asks and reads the bank delay it then reports; on failure
// `why` says what the plug-in refused.
bool ConfigurePanel(ReferenceHost& panel, const BankOptions& o, int32_t* delay, std::string* why);

class SynthesisChannel {
 public:
  // Creates and configures one instance and starts it; ok() tells whether that worked.
  SynthesisChannel(const PluginLibrary& library, const BankOptions& options);
  ~SynthesisChannel();
  SynthesisChannel(const SynthesisChannel&) = delete;
  SynthesisChannel& operator=(const SynthesisChannel&) = delete;

  bool ok() const { return m_ok; }
  const std::string& error() const { return m_error; }
  ReferenceHost& host() { return m_host; }

  // Rebuilds one block: `subbands[p]` holds SubbandBlockLength(p) samples of subband p
  // (whatever the pin layout: the channel puts them on the pins), `out` receives M.
  void Process(const std::vector<const double*>& subbands, double* out);
  // Wall-clock seconds spent inside the plug-in's Process.
  double processSeconds() const { return m_seconds; }

 private:
  BankOptions m_options;
  ReferenceHost m_host;
  bool m_ok = false;
  std::string m_error;
  double m_seconds = 0.0;
};
