#include "tools/Report.h"

#include <unistd.h>

#include <cstdio>

#include "host/ReferenceHost.h"

int Fail(const char* command, const std::string& message) {
  std::fprintf(stderr, "kvhost %s: %s\n", command, message.c_str());
  return 1;
}

void Warn(const char* command, const std::string& message) {
  std::fprintf(stderr, "kvhost %s: warning: %s\n", command, message.c_str());
}

Progress::Progress(const char* label, int64_t total)
    : m_label(label), m_total(total > 0 ? total : 1), m_show(isatty(STDERR_FILENO) != 0) {}

Progress::~Progress() {
  if (m_show && m_last >= 0) std::fprintf(stderr, "\r%*s\r", 40, "");
}

void Progress::Update(int64_t done) {
  if (!m_show) return;
  const int percent = static_cast<int>(100 * done / m_total);
  if (percent == m_last) return;
  m_last = percent;
  std::fprintf(stderr, "\r%s %3d%%", m_label, percent);
  std::fflush(stderr);
}

std::string Indent(const std::string& label, size_t width) {
  return label.size() >= width ? label + " " : label + std::string(width - label.size(), ' ');
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string PinList(ReferenceHost& host) {
  std::string list;
  for (int32_t p = 0; p < host.InputPinCount(); ++p) {
    std::string name;
    host.PinName(p, PIN_INPUT, &name);
    if (!list.empty()) list += ", ";
    list += name + " " + std::to_string(host.InputBlockLength(p));
  }
  return list + " samples per block";
}

std::string FilesSummary(const std::string& dir, const std::vector<std::string>& names) {
  std::vector<std::string> shown;
  for (const std::string& n : names) shown.push_back(n.substr(n.find_last_of('/') + 1));
  std::string all;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown.size() > 5 && i > 1 && i + 2 < shown.size()) {
      if (i == 2) all += " …";
      continue;
    }
    all += (all.empty() ? "" : i == shown.size() - 2 && shown.size() > 5 ? " " : ", ") + shown[i];
  }
  return dir + ": " + all;
}
