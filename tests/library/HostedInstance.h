// One instance of the built plug-in library, created with a RecordingHost and driven only
// through its table of operations, as a host drives it. The instance's own fields are
// read (never written) for the white-box checks, through the plug-in's class declaration.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bankhost/Bank.h"
#include "host/PluginLibrary.h"
#include "host/RecordingHost.h"
#include "host/Slots.h"
#include "plugin/PlugIn.h"
#include "tests/support/MessageTrace.h"
#include "tests/support/NamedCases.h"

namespace protocol {

inline std::vector<int32_t> Repeat(size_t count, int32_t length) {
  return std::vector<int32_t>(count, length);
}

// A pin format as a host offers it.
inline PinFormat Offer(int32_t type, int32_t blockLength) {
  PinFormat format;
  std::memset(&format, 0, sizeof format);
  format.type = type;
  format.blockLength = blockLength;
  format.bufferLength = blockLength;
  return format;
}

class HostedInstance {
 public:
  HostedInstance() = default;
  HostedInstance(const HostedInstance&) = delete;
  HostedInstance& operator=(const HostedInstance&) = delete;
  ~HostedInstance() { Destroy(); }

  // Creates the instance with the host's frame length and sampling rate, then forgets the
  // construction messages.
  void Create(int32_t frameLength = 1024, int32_t sampleRate = 48000) {
    Destroy();
    host.pins = PinPicture(frameLength, sampleRate);
    ASSERT_TRUE(library.loaded()) << library.error();
    effect = library.loadEffect()(&RecordingHost::Callback, host.hostData(), 0);
    ASSERT_NE(effect, nullptr);
    host.ClearMessages();
  }
  void Destroy() {
    if (effect != nullptr) EffectHandle(effect).Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY);
    effect = nullptr;
  }

  // What the instance sent since the last call, described; the record is then cleared.
  std::string Sent() {
    std::string out = host.Describe();
    host.ClearMessages();
    return out;
  }

  // --- operations by slot ---
  void Start() { EffectHandle(effect).Call<slot::Start>(); }
  int32_t Process(PinBuffer** inputs, PinBuffer** outputs) {
    return EffectHandle(effect).Call<slot::Process>(inputs, outputs, 0);
  }
  void Stop() { EffectHandle(effect).Call<slot::Stop>(); }
  bool PinName(int32_t index, int32_t direction, char* name) {
    return EffectHandle(effect).Call<slot::GetPinName>(index, direction, name);
  }
  void SetProperty(int32_t id, void* value) {
    EffectHandle(effect).Call<slot::SetProperty>(id, value, 0);
  }
  void SetInt(int32_t id, int32_t value) { SetProperty(id, &value); }
  void SetByte(int32_t id, uint8_t value) { SetProperty(id, &value); }
  int32_t GetProperty(int32_t id, void* destination) {
    return EffectHandle(effect).Call<slot::GetProperty>(id, destination);
  }
  int32_t GetInt(int32_t id) {
    int32_t value = -12345;
    EXPECT_EQ(GetProperty(id, &value), 0);
    return value;
  }
  // A text property read into a buffer of its announced capacity.
  std::string GetText(int32_t id) {
    std::vector<char> text(1024, '#');
    EXPECT_EQ(GetProperty(id, text.data()), 0);
    EXPECT_NE(std::memchr(text.data(), '\0', text.size()), nullptr) << "no terminator";
    return std::string(text.data(), strnlen(text.data(), text.size()));
  }
  int32_t GetPinFormat(int32_t index, int32_t direction, PinFormat* format) {
    return EffectHandle(effect).Call<slot::GetPinFormat>(index, direction, format);
  }
  void OnSampleRateChanged(int32_t rate, int32_t kind) {
    EffectHandle(effect).Call<slot::OnSampleRateChanged>(rate, kind);
  }
  void OnFrameLengthChanged(int32_t length, int32_t kind) {
    EffectHandle(effect).Call<slot::OnFrameLengthChanged>(length, kind);
  }
  int32_t OnPinFormatChange(int32_t direction, int32_t index, PinFormat* format) {
    return EffectHandle(effect).Call<slot::OnPinFormatChange>(direction, index, format);
  }
  void RegisterProperties() { EffectHandle(effect).Call<slot::RegisterProperties>(); }

  // --- white-box reads ---
  const PlugIn& Fields() const { return *static_cast<const PlugIn*>(effect); }
  std::vector<int32_t> StageLengths() const {
    std::vector<int32_t> lengths;
    if (Fields().m_stages == nullptr) return lengths;
    for (int32_t k = 0; k < Fields().m_numStages; ++k)
      lengths.push_back(Fields().m_stages[k].length);
    return lengths;
  }

  PluginLibrary library{SubbandMixerLibraryPath()};
  RecordingHost host;
  KVEffect* effect = nullptr;
};

// A test fixture around one instance created with the defaults (1024, 48000 Hz).
template <typename Base>
class InstanceTest : public Base, protected HostedInstance {
 protected:
  void SetUp() override { Create(); }
};

}  // namespace protocol
