// The properties as the descriptors announce them: well-formed records, reads that stay
// within the announced size, every named value kept, and values outside the named ones
// taken without harm.
#include <algorithm>
#include <climits>
#include <cstring>

#include "validate/Check.h"
#include "validate/Settings.h"
#include "watch/HeapWatch.h"

namespace {

// Reads every property of `session` and reports a write past its size or a text without
// its terminator; `state` names the configuration in the message.
void ReadEverything(CheckContext& c, Session& session, const std::string& state) {
  for (const Property& p : session.properties()) {
    int32_t overrun = 0;
    const std::vector<uint8_t> bytes = session.GetProperty(p.descriptor.propertyId, &overrun);
    if (overrun != 0)
      c.Fail(LabelOf(p) + " (" + state + "): GetProperty wrote " + std::to_string(overrun) +
             " byte(s) past its " + std::to_string(p.descriptor.valueSize) + "-byte value");
    if (p.descriptor.valueKind == VALUE_TEXT &&
        std::memchr(bytes.data(), 0, bytes.size()) == nullptr)
      c.Fail(LabelOf(p) + " (" + state + "): the text has no terminator within its " +
             std::to_string(bytes.size()) + " bytes");
  }
}

int32_t ReadValue(Session& session, const Setting& s) { return session.GetInt(s.id); }

void SetValue(Session& session, const Setting& s, int32_t v) {
  if (s.valueKind == VALUE_SWITCH)
    session.SetByte(s.id, static_cast<uint8_t>(v));
  else
    session.SetInt(s.id, v);
}

// One started block with the current pins, judged as in the processing check.
void ProcessOnce(CheckContext& c, Session& session, HeapWatch& watch, const std::string& state) {
  session.Start();
  const ProcessOutcome o = session.Process(7, watch.available() ? &watch : nullptr);
  session.Stop();
  std::string why;
  if (!Clean(o, &why)) c.Fail(state + ": " + why);
  if (o.heapCalls.total() != 0)
    c.Fail(state + ": " + std::to_string(o.heapCalls.total()) + " heap call(s) during Process");
}

}  // namespace

void CheckDescriptors(CheckContext& c) {
  const std::unique_ptr<Session> made = NewSession(c, 1024, 48000);
  if (!made) return;
  Session& session = *made;
  for (const std::string& p : session.TakeProblems()) c.Fail(p);
  const std::vector<Property> first = session.properties();
  // The value cells outlive the registration and still hold what they named.
  for (const Property& p : first)
    for (size_t i = 0; i < p.cells.size(); ++i)
      if (*p.cells[i] != p.choices[i])
        c.Fail(LabelOf(p) + ": choice " + std::to_string(i) + " changed its value after the call");
  // A second registration describes the same properties.
  session.RegisterProperties();
  session.TakeProblems();
  const std::vector<Property>& second = session.properties();
  if (second.size() != first.size()) {
    c.Fail("a second RegisterProperties gives " + std::to_string(second.size()) +
           " properties, the first " + std::to_string(first.size()));
    return;
  }
  for (size_t i = 0; i < first.size(); ++i) {
    const PropertyDescriptor& a = first[i].descriptor;
    const PropertyDescriptor& b = second[i].descriptor;
    if (std::memcmp(a.label, b.label, sizeof a.label) != 0 || a.valueKind != b.valueKind ||
        a.valueSize != b.valueSize || a.propertyId != b.propertyId ||
        first[i].choices != second[i].choices)
      c.Fail(LabelOf(first[i]) + ": described differently the second time");
  }
}

void CheckPropertyBounds(CheckContext& c) {
  const std::vector<Setting> settings = LearnSettings(c.library);
  const std::unique_ptr<Session> made = NewSession(c, 1024, 48000);
  if (!made) return;
  Session& session = *made;
  ReadEverything(c, session, "defaults");
  for (const Setting& s : settings)
    for (int32_t v : s.values) {
      SetValue(session, s, v);
      ReadEverything(c, session, s.label + "=" + ValueName(s, v));
    }
  for (int32_t length : {1000, 1, 0, 16384}) {
    session.ChangeFrameLength(length);
    ReadEverything(c, session, "frame length " + std::to_string(length));
  }
  for (int32_t rate : {8000, 192000, 1, 0, INT_MAX}) {
    session.ChangeSampleRate(rate);
    ReadEverything(c, session, "sampling rate " + std::to_string(rate));
  }
  // An id no descriptor names is not written at all.
  int32_t largest = 0;
  for (const Property& p : session.properties())
    largest = std::max(largest, p.descriptor.propertyId);
  for (int32_t id : {-1, largest + 1, 1000, INT_MIN}) {
    uint8_t bytes[64];
    std::memset(bytes, 0xa5, sizeof bytes);
    session.effect().Call<slot::GetProperty>(id, bytes);
    for (uint8_t b : bytes)
      if (b != 0xa5) {
        c.Fail("GetProperty wrote into the host's buffer for id " + std::to_string(id) +
               ", which no descriptor names");
        break;
      }
  }
  for (const std::string& p : session.TakeProblems()) c.Fail(p);
}

void CheckChoices(CheckContext& c) {
  const std::vector<Setting> settings = LearnSettings(c.library);
  const std::unique_ptr<Session> made = NewSession(c, 1024, 48000);
  if (!made) return;
  Session& session = *made;
  for (const Setting& s : settings) {
    // Every value, then back to the first: both directions of every change are seen.
    std::vector<int32_t> order = s.values;
    order.push_back(s.values.front());
    for (int32_t v : order) {
      SetValue(session, s, v);
      const int32_t back = ReadValue(session, s);
      if (back != v)
        c.Fail(s.label + " set to " + ValueName(s, v) + " reads back " + ValueName(s, back));
    }
  }
  for (const std::string& p : session.TakeProblems()) c.Fail(p);
}

// Values outside the named ones: a value is taken as one of the named values (clamped),
// refused (the value stays), or kept as given where the descriptor's kind allows any number
// (an integer; a switch byte); never anything else. A block processed afterwards stays in
// bounds, whatever the plug-in made of the value.
void CheckOutOfRange(CheckContext& c) {
  const std::vector<Setting> settings = LearnSettings(c.library);
  const PluginLibrary& library = c.library;
  HeapWatch watch(library);
  for (const Setting& s : settings) {
    std::vector<int32_t> values;
    if (s.valueKind == VALUE_SWITCH) {
      values = {2, 127, 255};
    } else {
      const auto [low, high] = std::minmax_element(s.values.begin(), s.values.end());
      values = {*low - 1, *high + 1, -1, INT_MIN, INT_MAX, 1 << 30, *high + 1000};
    }
    for (int32_t x : values) {
      if (std::find(s.values.begin(), s.values.end(), x) != s.values.end()) continue;
      Session session(library, 1024, 48000);
      session.RegisterProperties();
      const int32_t before = ReadValue(session, s);
      SetValue(session, s, x);
      const int32_t given = s.valueKind == VALUE_SWITCH ? static_cast<uint8_t>(x) : x;
      const int32_t back = ReadValue(session, s);
      const bool named = std::find(s.values.begin(), s.values.end(), back) != s.values.end();
      const std::string state = s.label + "=" + std::to_string(x);
      if (!named && back != before && back != given)
        c.Fail(state + " reads back " + std::to_string(back) +
               ": neither a named value, nor the value before, nor the value given");
      ReadEverything(c, session, state);
      ProcessOnce(c, session, watch, state);
      for (const std::string& p : session.TakeProblems()) c.Fail(state + ": " + p);
      if (c.enough()) return;
    }
  }
  // Pin format properties: lengths and types no host would offer.
  Session probe(library, 1024, 48000);
  probe.RegisterProperties();
  for (const Property& p : probe.properties()) {
    if (p.descriptor.editable == 0 || p.descriptor.valueKind != VALUE_PIN_FORMAT) continue;
    for (int32_t length : {0, -1, -4096, 1, 3, 1000, 1 << 28, INT_MAX, INT_MIN}) {
      for (int32_t type : {PinPicture::kStreamType, 0, -1, 0x41}) {
        Session session(library, 1024, 48000);
        session.RegisterProperties();
        PinFormat format{};
        format.type = type;
        format.valid = 1;
        format.blockLength = length;
        format.bufferLength = length;
        session.SetProperty(p.descriptor.propertyId, &format);
        const std::string state = LabelOf(p) + " with " + std::to_string(length) +
                                  " samples, type " + std::to_string(type);
        ReadEverything(c, session, state);
        ProcessOnce(c, session, watch, state);
        for (const std::string& problem : session.TakeProblems()) c.Fail(state + ": " + problem);
        if (c.enough()) return;
      }
    }
  }
}
