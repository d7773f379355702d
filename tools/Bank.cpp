#include "tools/Bank.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

double SubbandRate(const BankOptions& o, int32_t p) {
  return static_cast<double>(o.sampleRate) * SubbandBlockLength(o.settings, o.blockLength, p) /
         o.blockLength;
}

int32_t SubbandFileRate(const BankOptions& o, int32_t p) {
  return static_cast<int32_t>(std::lround(SubbandRate(o, p)));
}

void SubbandEdges(const BankOptions& o, int32_t p, double* low, double* high) {
  const double fs = o.sampleRate;
  const int32_t s = o.settings.numStages;
  if (o.settings.treeStructure == 0) {
    const double width = fs / std::ldexp(1.0, s + 1);
    *low = width * p;
    *high = width * (p + 1);
  } else if (p == 0) {
    *low = 0.0;
    *high = fs / std::ldexp(1.0, s + 1);
  } else {
    *low = fs / std::ldexp(1.0, s - p + 2);
    *high = fs / std::ldexp(1.0, s - p + 1);
  }
}

const char* FilterName(int32_t filterType) {
  static const char* const names[] = {"32C", "32D", "32E", "64E"};
  return filterType >= 0 && filterType < 4 ? names[filterType] : "?";
}

std::string DescribeBank(const BankOptions& o) {
  return std::string(o.settings.treeStructure != 0 ? "octave" : "uniform") + " tree, " +
         std::to_string(o.settings.numStages) + (o.settings.numStages == 1 ? " stage" : " stages") +
         ", filter " + FilterName(o.settings.filterType) + ", " +
         (o.settings.inputStructure != 0 ? "all subbands on one pin" : "one pin per subband") +
         ", " + std::to_string(o.blockLength) + "-sample blocks at " +
         std::to_string(o.sampleRate) + " Hz";
}

int32_t ReportedDelay(ReferenceHost& host) {
  const std::string text = host.ReadText(PROP_INFO);
  int delay = -1;
  char tail[16] = {};
  if (std::sscanf(text.c_str(), "A/S Bank delay: %d %15s", &delay, tail) != 2 ||
      std::strcmp(tail, "samples") != 0)
    return -1;
  return delay;
}

bool ConfigurePanel(ReferenceHost& panel, const BankOptions& o, int32_t* delay, std::string* why) {
  if (!ConfigureBank(panel, o.settings, o.blockLength, why)) {
    *why = "the plug-in would not take the configuration (" + DescribeBank(o) + "): " + *why;
    return false;
  }
  *delay = ReportedDelay(panel);
  if (*delay < 0) {
    *why = "the plug-in reports no bank delay: " + panel.ReadText(PROP_INFO);
    return false;
  }
  return true;
}

SynthesisChannel::SynthesisChannel(const PluginLibrary& library, const BankOptions& options)
    : m_options(options), m_host(library, options.blockLength, options.sampleRate) {
  if (!m_host.created()) {
    m_error = library.loaded() ? "the plug-in gave no instance" : library.error();
    return;
  }
  if (!ConfigureBank(m_host, options.settings, options.blockLength, &m_error)) return;
  m_host.Start();
  m_ok = true;
}

SynthesisChannel::~SynthesisChannel() = default;

void SynthesisChannel::Process(const std::vector<const double*>& subbands, double* out) {
  const BankSettings& s = m_options.settings;
  const int32_t m = m_options.blockLength;
  for (int32_t p = 0; p < SubbandCount(s); ++p) {
    const int32_t length = SubbandBlockLength(s, m, p);
    double* pin =
        s.inputStructure != 0 ? m_host.Input(0) + SubbandOffset(s, m, p) : m_host.Input(p);
    std::memcpy(pin, subbands[static_cast<size_t>(p)],
                sizeof(double) * static_cast<size_t>(length));
  }
  const auto begin = std::chrono::steady_clock::now();
  m_host.Process();
  m_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::memcpy(out, m_host.Output(), sizeof(double) * static_cast<size_t>(m));
}
