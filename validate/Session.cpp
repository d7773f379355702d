/*
 * Plays the host to one plug-in instance: makes it, answers its messages, calls its entry points
 * and records what breaks the protocol. Messages arrive in the static Callback, which finds its
 * session through the host data and passes them to Answer; there the pin picture and the property
 * list grow. Process sizes its guarded blocks from that picture and compares them after the call.
 * Problems in messages wait in m_problems for TakeProblems, those of a block return in its
 * ProcessOutcome, and those a realtime watch finds around other calls go to m_watched.
 * RegisterProperties has to run before Find and GetProperty can know a property.
 */
#include "validate/Session.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "host/GuardedBlock.h"
#include "watch/HeapWatch.h"
#include "watch/RealtimeWatch.h"

namespace {

// What the output blocks are filled with: a quiet NaN with a payload of its own (not the
// guards'), so that a sample left unwritten is seen bit for bit.
constexpr uint64_t kSentinelBits = 0x7ff8badc0ffee000ull;
constexpr uint8_t kGuardByte = 0xa5;
// The largest text destination a descriptor may ask the host for.
constexpr int32_t kMaxTextSize = 1 << 16;
// Bounds the walk through the plug-in's memory: a list claiming more entries is reported and none
// of them is read.
constexpr int32_t kMaxChoices = 256;

// Bits are compared because == would call a NaN different from itself and -0.0 equal to 0.0.
uint64_t ToBits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

bool Terminated(const char* text, size_t capacity) {
  return std::memchr(text, 0, capacity) != nullptr;
}

// `offset` counts from the first sample of the block. For a block of 64, offset 66 reads as 3
// samples past it and offset -2 as 2 samples before it.
std::string Where(const char* direction, size_t pin, int32_t offset, int32_t length) {
  std::string out = std::string(direction) + " pin " + std::to_string(pin) + ": ";
  if (offset >= length)
    return out + "wrote " + std::to_string(offset - length + 1) + " sample(s) past its " +
           std::to_string(length) + "-sample block";
  return out + "wrote " + std::to_string(-offset) + " sample(s) before its block";
}

}  // namespace

// Stops at `capacity`, so a text without a terminator can be quoted too.
std::string Quoted(const char* text, size_t capacity) {
  std::string out(1, '"');
  out.append(text, strnlen(text, capacity));
  out += '"';
  return out;
}

// Moves the caller's state on by a fixed step and returns a mixed copy, so one starting state
// repeats the whole series. A state of 0 works as well as any other.
uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

std::vector<double> Noise(uint64_t seed, int32_t pin, int32_t length) {
  // Seed and pin both enter the state: the pins of a block differ, and the same pair gives the
  // same signal again.
  uint64_t state = seed * 0x100000001b3ull + static_cast<uint64_t>(pin) * 0x9e3779b9ull;
  std::vector<double> out(static_cast<size_t>(length > 0 ? length : 0));
  // The top 53 bits fit a double exactly. Scaled by 2^-52 they span 0 up to just under 2, and the
  // subtraction moves that to -1 up to just under 1; a draw of 2^52 gives 0.0.
  for (double& x : out) x = static_cast<double>(SplitMix(state) >> 11) * 0x1.0p-52 - 1.0;
  return out;
}

Session::Session(const PluginLibrary& library, int32_t frameLength, int32_t sampleRate,
                 HostAnswers how, uint64_t junkSeed)
    : answers(how), m_pins(frameLength, sampleRate), m_junk(junkSeed) {
  if (!library.loaded()) return;
  m_effect =
      EffectHandle(library.loadEffect()(&Session::Callback, reinterpret_cast<uintptr_t>(this), 0));
  if (!m_effect) return;
  // The pins the library describes before the instance announces any.
  m_pins.Describe(m_effect, library.defProps());
}

Session::~Session() {
  if (!m_effect) return;
  // An instance is stopped before it is deleted. Stop uses the realtime watch, so a watch that was
  // set must outlive the session.
  if (m_started) Stop();
  m_effect.Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY);
}

int32_t KV_CDECL Session::Callback(KVEffect* instance, int32_t message, int32_t param1,
                                   intptr_t param2) {
  // What the host allocates while it answers is its own, not the plug-in's.
  const WatchPause ownCalls;
  auto* session = reinterpret_cast<Session*>(instance->m_hostData);
  ++session->m_messageCount;
  if (session->answers == HostAnswers::AS_A_HOST) return session->Answer(message, param1, param2);
  // A host that answers nothing or junk still keeps what the instance tells it.
  if (PinPicture::Tells(message) || message == HOST_ADD_PROPERTY)
    session->Answer(message, param1, param2);
  return session->answers == HostAnswers::JUNK ? session->AnswerJunk(message, param2) : 0;
}

// Passes an entry point through and, with a realtime watch set, compares the floating-point
// control state before and after it. Process is called without this wrapper, because its findings
// belong to the outcome of the block.
template <typename S, typename... Args>
auto Session::Call(Args... args) {
  const char* name = S::name;
  if (m_realtime == nullptr) return m_effect.Call<S>(args...);
  const FloatControl before = ReadFloatControl();
  // A void result cannot be held in a variable, hence the two branches.
  if constexpr (std::is_void_v<decltype(m_effect.Call<S>(args...))>) {
    m_effect.Call<S>(args...);
    Judge(name, before, &m_watched);
  } else {
    auto result = m_effect.Call<S>(args...);
    Judge(name, before, &m_watched);
    return result;
  }
}

void Session::Judge(const char* name, const FloatControl& before, std::vector<std::string>* into) {
  for (const std::string& change : FloatChanges(before, ReadFloatControl()))
    into->push_back(std::string(name) + " changed " + change);
}

uint64_t Session::NextJunk() { return SplitMix(m_junk); }

// Draws from m_junk alone, so a junk seed gives the same answers as long as the messages come in
// the same order.
int32_t Session::AnswerJunk(int32_t message, intptr_t param2) {
  if ((message == HOST_GET_INPUT_PIN_FORMAT || message == HOST_GET_OUTPUT_PIN_FORMAT) &&
      param2 != 0) {
    // The caller's record is overwritten byte by byte, so none of its fields can be relied on.
    auto* bytes = reinterpret_cast<uint8_t*>(param2);
    for (size_t i = 0; i < sizeof(PinFormat); ++i) bytes[i] = static_cast<uint8_t>(NextJunk());
  }
  static constexpr int32_t kJunk[] = {0, -1, 1, INT32_MIN, INT32_MAX, 3, 1 << 30, -1024};
  const uint64_t r = NextJunk();
  // An odd draw picks from the table by its next three bits, an even one returns its upper half.
  // For example 7 is odd and 7 >> 1 is 3, which gives INT32_MIN.
  return (r & 1) != 0 ? kJunk[(r >> 1) % 8] : static_cast<int32_t>(r >> 32);
}

int32_t Session::Answer(int32_t message, int32_t param1, intptr_t param2) {
  // Pin messages go to the picture first; the switch below sees the others.
  if (PinPicture::Answers(message)) {
    PinPicture::Answer answer = m_pins.Follow(message, param1, param2);
    if (!answer.problem.empty()) m_problems.push_back(answer.problem);
    return answer.result;
  }
  switch (message) {
    case HOST_ADD_PROPERTY:
      if (param2 == 0)
        m_problems.push_back("a property registered without a descriptor");
      else
        Register(reinterpret_cast<const PropertyDescriptor*>(param2));
      return 0;
    case HOST_REFRESH_PROPERTY:
      return 0;
    default:
      m_problems.push_back("unknown message " + std::to_string(message));
      return 0;
  }
}

// Judges a descriptor while its records are valid, and keeps what the host needs of it.
void Session::Register(const PropertyDescriptor* d) {
  // Reported but still kept, like the other faults below: reading goes on wherever the record
  // allows it, so one registration can yield several problems.
  if (!m_registering) m_problems.push_back("a property registered outside RegisterProperties");
  Property p;
  p.descriptor = *d;
  if (!Terminated(d->label, sizeof d->label)) {
    m_problems.push_back("a property label runs past its " + std::to_string(LABEL_BYTES) +
                         " bytes");
    // Ends the label in the host's copy; the plug-in's record is left as it was.
    p.descriptor.label[sizeof p.descriptor.label - 1] = 0;
  }
  const std::string name = Quoted(p.descriptor.label, sizeof p.descriptor.label);
  auto problem = [&](const std::string& what) { m_problems.push_back(name + ": " + what); };
  if (d->editable > 1) problem("editable is " + std::to_string(d->editable));
  // -1 stands for a kind without a fixed size, a text or an unknown one, and switches off the
  // comparison after the switch.
  int32_t expectedSize = -1;
  switch (d->valueKind) {
    case VALUE_INT:
      expectedSize = 4;
      break;
    case VALUE_SWITCH:
      expectedSize = 1;
      break;
    case VALUE_PIN_FORMAT:
      expectedSize = static_cast<int32_t>(sizeof(PinFormat));
      break;
    case VALUE_TEXT:
      if (d->valueSize < 1 || d->valueSize > kMaxTextSize)
        problem("a text of " + std::to_string(d->valueSize) + " bytes");
      break;
    default:
      problem("unknown value kind " + std::to_string(d->valueKind));
  }
  if (expectedSize >= 0 && d->valueSize != expectedSize)
    problem("value size " + std::to_string(d->valueSize) + " for a kind of " +
            std::to_string(expectedSize) + " bytes");
  // A repeated id is reported and stored all the same; Find returns the earlier of the two.
  for (const Property& q : m_properties)
    if (q.descriptor.propertyId == d->propertyId)
      problem("id " + std::to_string(d->propertyId) + " registered twice");

  if (d->choices != nullptr) {
    int32_t kind;
    // Both record types start with their kind, so it is read before the untyped pointer is cast to
    // either.
    std::memcpy(&kind, d->choices, sizeof kind);
    if (kind == CHOICE_LIST) {
      const auto* list = static_cast<const ChoiceList*>(d->choices);
      if (d->valueKind != VALUE_INT) problem("a choice list on a value that is not an integer");
      if (list->recordSize != static_cast<int32_t>(sizeof(ChoiceList)))
        problem("choice list of record size " + std::to_string(list->recordSize));
      // A count out of range or a null array ends the reading here; the loop can then trust both.
      if (list->count < 1 || list->count > kMaxChoices || list->entries == nullptr) {
        problem("choice list of " + std::to_string(list->count) + " entries");
      } else {
        for (int32_t i = 0; i < list->count; ++i) {
          const ChoiceEntry& e = list->entries[i];
          if (!Terminated(e.label, sizeof e.label))
            problem("choice " + std::to_string(i) + " label runs past its " +
                    std::to_string(LABEL_BYTES) + " bytes");
          if (e.value == nullptr) {
            problem("choice " + std::to_string(i) + " without a value cell");
            // Skipping the entry whole keeps choices, cells and names equally long, so one index
            // means the same entry in all three. After a skip that index no longer matches the
            // plug-in's own.
            continue;
          }
          p.choices.push_back(*e.value);
          p.cells.push_back(e.value);
          p.names.emplace_back(e.label, strnlen(e.label, sizeof e.label));
        }
      }
    } else if (kind == CHOICE_SWITCH) {
      const auto* labels = static_cast<const SwitchLabels*>(d->choices);
      if (d->valueKind != VALUE_SWITCH) problem("switch labels on a value that is not a switch");
      if (labels->recordSize != static_cast<int32_t>(sizeof(SwitchLabels)))
        problem("switch labels of record size " + std::to_string(labels->recordSize));
      if (!Terminated(labels->onLabel, sizeof labels->onLabel) ||
          !Terminated(labels->offLabel, sizeof labels->offLabel))
        problem("a switch label runs past its " + std::to_string(LABEL_BYTES) + " bytes");
      p.onLabel.assign(labels->onLabel, strnlen(labels->onLabel, sizeof labels->onLabel));
      p.offLabel.assign(labels->offLabel, strnlen(labels->offLabel, sizeof labels->offLabel));
    } else {
      problem("unknown choice record kind " + std::to_string(kind));
    }
  } else if (d->valueKind == VALUE_SWITCH) {
    problem("a switch without its labels");
  }
  p.descriptor.choices = nullptr;  // valid only during the call
  m_properties.push_back(p);
}

std::vector<std::string> Session::TakeProblems() {
  std::vector<std::string> out;
  out.swap(m_problems);
  return out;
}

// The pointer leads into m_properties, so registering properties again makes it invalid.
const Property* Session::Find(int32_t id) const {
  for (const Property& p : m_properties)
    if (p.descriptor.propertyId == id) return &p;
  return nullptr;
}

void Session::RegisterProperties() {
  // Starting from an empty list lets an instance register again without its ids counting as
  // duplicates.
  m_properties.clear();
  // The flag is up just for the length of the call, which is how Register recognises a
  // registration at any other time.
  m_registering = true;
  Call<slot::RegisterProperties>();
  m_registering = false;
}

void Session::SetProperty(int32_t id, void* value) { Call<slot::SetProperty>(id, value, 0); }

// Reads into a buffer with guard bytes behind the value and reports how far the plug-in wrote into
// them. An unknown id, or a declared size out of range, is given 4 bytes. Bytes the plug-in leaves
// alone come back as kGuardByte.
std::vector<uint8_t> Session::GetProperty(int32_t id, int32_t* overrun) {
  const Property* p = Find(id);
  const size_t size =
      p != nullptr && p->descriptor.valueSize > 0 && p->descriptor.valueSize <= kMaxTextSize
          ? static_cast<size_t>(p->descriptor.valueSize)
          : 4;
  std::vector<uint8_t> bytes(size + kGuardBytes, kGuardByte);
  Call<slot::GetProperty>(id, bytes.data());
  int32_t past = 0;
  for (size_t i = size; i < bytes.size(); ++i)
    if (bytes[i] != kGuardByte) past = static_cast<int32_t>(i - size + 1);
  if (overrun != nullptr) *overrun = past;
  bytes.resize(size);
  return bytes;
}

int32_t Session::GetInt(int32_t id) {
  std::vector<uint8_t> bytes = GetProperty(id);
  int32_t v = 0;
  std::memcpy(&v, bytes.data(), bytes.size() < 4 ? bytes.size() : 4);
  // A one-byte value is assigned directly, so the result does not depend on the machine's byte
  // order.
  if (bytes.size() == 1) v = bytes[0];
  return v;
}

void Session::ChangeSampleRate(int32_t rate) {
  // The picture changes first, because the plug-in may send pin messages from inside the call and
  // these must meet the new rate.
  m_pins.ChangeSampleRate(rate);
  Call<slot::OnSampleRateChanged>(rate, 1);
}

void Session::ChangeFrameLength(int32_t length) {
  // Same order as for the rate: messages sent during the call are followed against the new length.
  m_pins.ChangeFrameLength(length);
  Call<slot::OnFrameLengthChanged>(length, 1);
}

void Session::OfferOutput(int32_t pin, int32_t blockLength, int32_t type) {
  PinFormat offer{};
  offer.type = type;
  offer.blockLength = blockLength;
  offer.bufferLength = blockLength;
  // The picture is not touched here; it changes when the instance announces a format by message.
  Call<slot::OnPinFormatChange>(PIN_OUTPUT, pin, &offer);
}

void Session::Start() {
  Call<slot::Start>();
  m_started = true;
}

void Session::Stop() {
  // The watch covers the Stop call alone, and what it caught goes to m_watched under Stop's name.
  if (m_realtime != nullptr) m_realtime->Begin();
  Call<slot::Stop>();
  if (m_realtime != nullptr)
    for (const std::string& call : m_realtime->End())
      m_watched.push_back("Stop, on the audio thread, called " + call);
  m_started = false;
}

// Refuses the block, with `called` left unset, when inputs and outputs together exceed
// `maxSamples`; a total equal to the limit is still run. It does not check that the instance was
// started.
ProcessOutcome Session::Process(uint64_t seed, HeapCallCounter* counter, int64_t maxSamples) {
  int64_t total = 0;
  for (int32_t direction : {PIN_INPUT, PIN_OUTPUT})
    for (int32_t l : m_pins.BlockLengths(direction)) total += l < 0 ? maxSamples + 1 : l;
  if (total > maxSamples) return ProcessOutcome{};
  std::vector<std::vector<double>> signals;
  for (int32_t p = 0; p < m_pins.Count(PIN_INPUT); ++p)
    signals.push_back(Noise(seed, p, m_pins.BlockLength(PIN_INPUT, p)));
  return ProcessBlocks(signals, counter);
}

ProcessOutcome Session::Process(const std::vector<std::vector<double>>& signals) {
  if (static_cast<int32_t>(signals.size()) != m_pins.Count(PIN_INPUT)) return ProcessOutcome{};
  // Lengths must match exactly, which also refuses a negative input length, since no signal has
  // that size. Outputs are then limited pin by pin, not in total.
  for (int32_t p = 0; p < m_pins.Count(PIN_INPUT); ++p)
    if (static_cast<int64_t>(signals[static_cast<size_t>(p)].size()) !=
        m_pins.BlockLength(PIN_INPUT, p))
      return ProcessOutcome{};
  for (int32_t l : m_pins.BlockLengths(PIN_OUTPUT))
    if (l < 0 || l > kMaxProcessSamples) return ProcessOutcome{};
  return ProcessBlocks(signals, nullptr);
}

ProcessOutcome Session::ProcessBlocks(const std::vector<std::vector<double>>& copies,
                                      HeapCallCounter* counter) {
  ProcessOutcome outcome;
  GuardedPins inputs, outputs;
  // Blocks are laid out from the picture as it stands now; a length announced during Process
  // affects a later block.
  inputs.Follow(m_pins, PIN_INPUT);
  outputs.Follow(m_pins, PIN_OUTPUT);
  for (int32_t p = 0; p < inputs.count(); ++p) {
    const std::vector<double>& copy = copies[static_cast<size_t>(p)];
    // An empty vector may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!copy.empty())
      std::memcpy(inputs.block(p).samples(), copy.data(), copy.size() * sizeof(double));
  }
  for (int32_t p = 0; p < outputs.count(); ++p) outputs.block(p).Fill(kSentinelBits);

  outcome.called = true;
  const FloatControl floats = ReadFloatControl();
  if (m_realtime != nullptr) m_realtime->Begin();
  // Begins last and ends first, so the realtime watch's own work is not counted as heap calls of
  // the plug-in.
  if (counter != nullptr) counter->Begin();
  m_effect.Call<slot::Process>(inputs.records(), outputs.records(), 0);
  if (counter != nullptr) outcome.heapCalls = counter->End();
  if (m_realtime != nullptr) {
    for (const std::string& call : m_realtime->End())
      outcome.faults.push_back("Process called " + call);
    Judge("Process", floats, &outcome.faults);
  }

  for (int32_t p = 0; p < inputs.count(); ++p) {
    const GuardedBlock& b = inputs.block(p);
    const int32_t broken = b.BrokenGuard();
    if (broken != GuardedBlock::kIntact)
      outcome.faults.push_back(Where("input", static_cast<size_t>(p), broken, b.length()));
    for (int32_t i = 0; i < b.length(); ++i) {
      if (ToBits(b.samples()[i]) !=
          ToBits(copies[static_cast<size_t>(p)][static_cast<size_t>(i)])) {
        outcome.faults.push_back("input pin " + std::to_string(p) + ": sample " +
                                 std::to_string(i) + " modified");
        // The first changed sample stands for the pin; without this a plug-in working in place
        // would report the whole block.
        break;
      }
    }
  }
  for (int32_t p = 0; p < outputs.count(); ++p) {
    const GuardedBlock& b = outputs.block(p);
    const int32_t broken = b.BrokenGuard();
    if (broken != GuardedBlock::kIntact)
      outcome.faults.push_back(Where("output", static_cast<size_t>(p), broken, b.length()));
    outcome.outputSamples += b.length();
    bool reported = false;
    for (int32_t i = 0; i < b.length(); ++i) {
      const double x = b.samples()[i];
      // A sample still holding the sentinel counts as unwritten, not as a NaN. If 1000 of 1024
      // samples were filled, writtenSamples is 1000 against outputSamples of 1024.
      if (ToBits(x) == kSentinelBits) continue;
      ++outcome.writtenSamples;
      // One report per pin, but the loop runs on so that writtenSamples stays complete.
      if (!std::isfinite(x) && !reported) {
        outcome.faults.push_back("output pin " + std::to_string(p) + ": sample " +
                                 std::to_string(i) + " is " + (std::isnan(x) ? "NaN" : "infinite"));
        reported = true;
      }
    }
    // Copied out because the guarded blocks end with this function; unwritten samples keep the
    // sentinel in the copy.
    outcome.outputs.emplace_back(b.samples(), b.samples() + b.length());
  }
  return outcome;
}
