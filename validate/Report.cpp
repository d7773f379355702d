/*
 * Turns a finished RunReport into JSON or JUnit XML text and puts such text on disk in one move.
 * ToJson and ToJunit each build the document in a single string from the same report, passing free
 * text through JsonString or Xml so that it cannot break the syntax. They use the pass, fail and
 * skip counts as the caller left them, so these must be final before either is called. WriteWhole
 * knows nothing of the formats: it writes a temporary file, then renames it over the target.
 */
#include "validate/Report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Returns the text with its surrounding quotes. The loop reads unsigned bytes, so those from 0x80
// up, as in UTF-8, pass unchanged; as signed chars they would be negative and fall under the 0x20
// test.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char ch : text) {
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (ch < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", ch);
          out += escaped;
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  return out + "\"";
}

// Serves element text and attribute values alike. The apostrophe is not escaped, so attributes
// must stay in double quotes.
std::string Xml(const std::string& text) {
  std::string out;
  for (unsigned char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // XML 1.0 takes no control character but tab and line feed.
        out += ch < 0x20 && ch != '\n' && ch != '\t' ? '?' : static_cast<char>(ch);
    }
  }
  return out;
}

// Load times ask for six digits, since 0.0004 s would show as 0.000 with the usual three.
std::string Seconds(double s, int digits = 3) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, s);
  return text;
}

}  // namespace

// These words go into the printed lines, the JSON and the JUnit failure type, so a change here
// changes all three outputs.
const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::PASSED:
      return "PASSED";
    case Verdict::FAILED:
      return "FAILED";
    case Verdict::SKIPPED:
      return "SKIPPED";
    case Verdict::CRASHED:
      return "CRASHED";
    case Verdict::TIMEOUT:
      return "TIMEOUT";
  }
  return "?";
}

std::string ToJson(const RunReport& r) {
  std::string out = "{\n";
  out += "  \"library\": " + JsonString(r.library) + ",\n";
  out += "  \"name\": " + JsonString(r.plugInName) + ",\n";
  out +=
      "  \"version\": " + (r.version.empty() ? std::string("null") : JsonString(r.version)) + ",\n";
  out += "  \"seed\": " + std::to_string(r.seed) + ",\n";
  out += "  \"strictness\": " + std::to_string(r.strictness) + ",\n";
  out += "  \"load_seconds\": " + Seconds(r.loadSeconds, 6) + ",\n";
  out += "  \"first_instance_seconds\": " + Seconds(r.firstInstanceSeconds, 6) + ",\n";
  out += "  \"unload_seconds\": " + Seconds(r.unloadSeconds, 6) + ",\n";
  out += "  \"checks\": [";
  for (size_t i = 0; i < r.checks.size(); ++i) {
    const CheckResult& c = r.checks[i];
    // The comma goes before each entry but the first, so none trails the last one, which JSON
    // forbids.
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"name\": " + JsonString(c.name) +
           ", \"verdict\": " + JsonString(VerdictName(c.verdict)) +
           ", \"seconds\": " + Seconds(c.seconds);
    if (!c.note.empty()) out += ", \"note\": " + JsonString(c.note);
    if (!c.notes.empty()) {
      out += ", \"notes\": [";
      for (size_t n = 0; n < c.notes.size(); ++n)
        out += (n == 0 ? "" : ", ") + JsonString(c.notes[n]);
      out += "]";
    }
    out += ", \"breaches\": [";
    for (size_t b = 0; b < c.breaches.size(); ++b)
      out += (b == 0 ? "" : ", ") + JsonString(c.breaches[b]);
    out += "]}";
  }
  out += "\n  ],\n";
  out += "  \"passed\": " + std::to_string(r.passed) + ",\n";
  out += "  \"failed\": " + std::to_string(r.failed) + ",\n";
  out += "  \"skipped\": " + std::to_string(r.skipped) + "\n}\n";
  return out;
}

std::string ToJunit(const RunReport& r) {
  // Summed first because the opening tags carry the total time.
  double total = 0;
  for (const CheckResult& c : r.checks) total += c.seconds;
  const std::string suite = r.plugInName.empty() ? std::string("plug-in") : r.plugInName;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<testsuites name=\"kvvalidate\" tests=\"" + std::to_string(r.checks.size()) +
         "\" failures=\"" + std::to_string(r.failed) + "\" skipped=\"" + std::to_string(r.skipped) +
         "\" time=\"" + Seconds(total) + "\">\n";
  out += "  <testsuite name=\"" + Xml(suite) + "\" tests=\"" + std::to_string(r.checks.size()) +
         "\" failures=\"" + std::to_string(r.failed) + "\" skipped=\"" + std::to_string(r.skipped) +
         "\" time=\"" + Seconds(total) + "\">\n";
  out += "    <properties>\n";
  out += "      <property name=\"library\" value=\"" + Xml(r.library) + "\"/>\n";
  if (!r.version.empty())
    out += "      <property name=\"version\" value=\"" + Xml(r.version) + "\"/>\n";
  out += "      <property name=\"seed\" value=\"" + std::to_string(r.seed) + "\"/>\n";
  out += "      <property name=\"strictness\" value=\"" + std::to_string(r.strictness) + "\"/>\n";
  out += "    </properties>\n";
  for (const CheckResult& c : r.checks) {
    out += "    <testcase classname=\"kvvalidate." + Xml(suite) + "\" name=\"" + Xml(c.name) +
           "\" time=\"" + Seconds(c.seconds) + "\"";
    // Only a pass without notes can close its tag at once; a pass with notes needs a body for
    // <system-out>.
    if (c.verdict == Verdict::PASSED && c.notes.empty()) {
      out += "/>\n";
      continue;
    }
    out += ">\n";
    if (!c.notes.empty()) {
      std::string notes;
      for (const std::string& n : c.notes) notes += n + "\n";
      out += "      <system-out>" + Xml(notes) + "</system-out>\n";
    }
    // Deliberately empty: a pass with notes gets no result element, and without this branch it
    // would be written as a failure.
    if (c.verdict == Verdict::PASSED) {
    } else if (c.verdict == Verdict::SKIPPED) {
      out += "      <skipped message=\"" + Xml(c.note) + "\"/>\n";
    } else {
      std::string body;
      for (const std::string& b : c.breaches) body += b + "\n";
      // FAILED, CRASHED and TIMEOUT all become <failure>; the type and the start of the message
      // tell them apart, as in "TIMEOUT: no verdict within 360 s".
      const std::string message =
          VerdictName(c.verdict) + std::string(c.note.empty() ? "" : ": " + c.note);
      out += "      <failure type=\"" + std::string(VerdictName(c.verdict)) + "\" message=\"" +
             Xml(message) + "\">" + Xml(body) + "</failure>\n";
    }
    out += "    </testcase>\n";
  }
  out += "  </testsuite>\n</testsuites>\n";
  return out;
}

bool WriteWhole(const std::string& path, const std::string& text, std::string* why) {
#if defined(_WIN32)
  // The process id keeps two runs with the same target from writing into one temporary file.
  const std::string temporary = path + ".tmp" + std::to_string(GetCurrentProcessId());
#else
  const std::string temporary = path + ".tmp" + std::to_string(getpid());
#endif
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    *why = "cannot write " + path + " (" + std::strerror(errno) + ")";
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose flushes what is still buffered, so a full disk may show only here; both results must be
  // good before the rename.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    *why = "cannot write " + path + " (the disk may be full)";
    std::remove(temporary.c_str());
    return false;
  }
#if defined(_WIN32)
  // The flag lets the move replace an earlier report, which it would otherwise refuse to do.
  const bool renamed = MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  const bool renamed = std::rename(temporary.c_str(), path.c_str()) == 0;
#endif
  if (!renamed) {
    *why = "cannot put " + path + " in place (" + std::strerror(errno) + ")";
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}
