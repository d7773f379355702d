/*
 * Writes what a command says and formats its numbers and lists. Three settings at file scope
 * decide where it goes: Out reads them at each call, while Progress fixes its style when it is
 * constructed, so they must be set before that. Progress.Update turns a count of blocks into
 * share, speed and time left, and drops updates that come too soon. Errors and warnings go
 * straight to standard error whatever the settings are.
 */
#include "tools/Report.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>

#include "host/ReferenceHost.h"

namespace {

bool g_quiet = false;
bool g_soundOnStdout = false;
ProgressStyle g_style = ProgressStyle::kTerminal;

// Opened at the first call and kept for the rest of the run; null if that failed, in which case
// Out uses standard error.
FILE* Nowhere() {
  static FILE* null = std::fopen("/dev/null", "w");
  return null;
}

// A steady clock, so that setting the system's time during a run does not disturb the elapsed
// time.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Clock(double seconds) {
  // Rounds before splitting, so that 59.6 seconds reads 1:00 and not 0:60; 3725 seconds reads
  // 1:02:05.
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

}  // namespace

void SetQuiet(bool quiet) { g_quiet = quiet; }
void SetProgressStyle(ProgressStyle style) { g_style = style; }
ProgressStyle CurrentProgressStyle() { return g_style; }
void SetSoundOnStandardOutput() { g_soundOnStdout = true; }

FILE* Out() {
  // Quiet is tested first, so it also wins when the sound goes to standard output.
  if (g_quiet) return Nowhere() != nullptr ? Nowhere() : stderr;
  return g_soundOnStdout ? stderr : stdout;
}

int Fail(const char* command, const std::string& message) {
  std::fprintf(stderr, "kvhost %s: %s\n", command, message.c_str());
  return 1;
}

void Warn(const char* command, const std::string& message) {
  std::fprintf(stderr, "kvhost %s: warning: %s\n", command, message.c_str());
}

Progress::Progress(const char* label, int64_t total, double blockSeconds)
    : m_label(label),
      m_total(total),
      m_blockSeconds(blockSeconds),
      // JSON is asked for by name, so -q does not hide it; -q hides the terminal's line.
      m_style(g_style == ProgressStyle::kJson   ? ProgressStyle::kJson
              : g_quiet                         ? ProgressStyle::kNone
              : g_style == ProgressStyle::kNone ? ProgressStyle::kNone
              : isatty(STDERR_FILENO) != 0      ? ProgressStyle::kTerminal
                                                : ProgressStyle::kNone),
      m_start(Now()) {}

Progress::~Progress() {
  // Erases the unfinished line so that the next message starts in a clean column; JSON lines are
  // complete and stay.
  if (m_style == ProgressStyle::kTerminal && m_shown) std::fprintf(stderr, "\r\033[K");
}

void Progress::Update(int64_t done) {
  if (m_style == ProgressStyle::kNone) return;
  const double now = Now(), elapsed = now - m_start;
  const bool last = m_total > 0 && done >= m_total;
  // A few updates a second at most, and the last one always.
  if (!last && now - m_lastShown < (m_style == ProgressStyle::kJson ? 0.5 : 0.2)) return;
  m_lastShown = now;
  const double audio = static_cast<double>(done) * m_blockSeconds;
  const double speed = elapsed > 0 ? audio / elapsed : 0.0;
  const double share = m_total > 0 ? static_cast<double>(done) / static_cast<double>(m_total) : -1;
  // Assumes the rest runs at the pace so far: 10 seconds for a share of 0.25 leaves 10 · 0.75 /
  // 0.25 = 30. With an unknown total or nothing done it is -1, which JSON shows as null.
  const double left = share > 0 ? elapsed * (1.0 - share) / share : -1;
  if (m_style == ProgressStyle::kJson) {
    // The label goes in unescaped, so it must hold no quotes or backslashes.
    std::fprintf(stderr,
                 "{\"command\":\"%s\",\"done\":%s,\"audio_s\":%.3f,\"elapsed_s\":%.3f,"
                 "\"speed\":%.1f,\"left_s\":%s}\n",
                 m_label, share < 0 ? "null" : Fixed(share, 4).c_str(), audio, elapsed, speed,
                 left < 0 ? "null" : Fixed(left, 1).c_str());
    return;
  }
  m_shown = true;
  if (share >= 0)
    std::fprintf(stderr, "\r\033[K%s %3d%%  %.0f× real time  %s left", m_label,
                 static_cast<int>(100 * share), speed, Clock(left).c_str());
  else
    std::fprintf(stderr, "\r\033[K%s %s of audio  %.0f× real time", m_label, Clock(audio).c_str(),
                 speed);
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

std::string Shortest(double value) {
  char text[64];
  // to_chars writes no terminating zero; the end it returns bounds the text.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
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
  // Without a slash, npos + 1 wraps to 0 and the whole name is kept.
  for (const std::string& n : names) shown.push_back(n.substr(n.find_last_of('/') + 1));
  std::string all;
  for (size_t i = 0; i < shown.size(); ++i) {
    // Above five names the first two and last two remain: seven names a to g read "a, b … f, g".
    if (shown.size() > 5 && i > 1 && i + 2 < shown.size()) {
      if (i == 2) all += " …";
      continue;
    }
    all += (all.empty() ? "" : i == shown.size() - 2 && shown.size() > 5 ? " " : ", ") + shown[i];
  }
  return dir + ": " + all;
}
