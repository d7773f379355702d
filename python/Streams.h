// The two halves as streams of blocks on NumPy arrays: the stream objects the Bank hands
// out, and their Python classes. `process` is a plain CPython method (vectorcall, no
// argument tuple) rather than a pybind11 binding: pybind11's dispatcher allocates on every
// call, and `process` on the audio path must make no heap call once it has seen a block of
// the given length and is handed its `out=` arrays. It releases the GIL while the plug-ins
// run.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "bankhost/WholeSignal.h"
#include "python/Arrays.h"
#include "python/Native.h"

namespace sbm {

// A stream holds one instance of its half per channel.
inline constexpr int64_t kMaxStreamChannels = 1024;

// What the streams of both halves share: the run and its scratch, sized once so that a call
// with out= allocates nothing, and the guard every method that touches the filters takes.
template <typename Run>
class StreamObject {
 public:
  StreamObject(std::shared_ptr<const Libraries> libraries, const BankConfig& config,
               int64_t channels, int32_t delay)
      : m_run(std::move(libraries), config, Channels(channels)),
        m_config(config),
        m_layout(LayoutOf(config)),
        m_scratch(m_layout, m_run.channels(), 1),
        m_signals(m_layout.lengths.size()),
        m_samples(m_layout.lengths.size()),
        m_doubles(m_layout.lengths.size()),
        m_singles(m_layout.lengths.size()),
        m_readDoubles(m_layout.lengths.size()),
        m_readSingles(m_layout.lengths.size()),
        m_delay(delay) {
    m_scratch.Allocate();
  }

  static int32_t Channels(int64_t channels) {
    if (channels < 1 || channels > kMaxStreamChannels)
      throw BadValue("channels takes 1 to " + std::to_string(kMaxStreamChannels) +
                     " (one plug-in instance each), not '" + std::to_string(channels) + "'");
    return static_cast<int32_t>(channels);
  }

  int32_t channels() const { return m_run.channels(); }
  const std::vector<int32_t>& lengths() const { return m_layout.lengths; }
  int32_t delay() const { return m_delay; }
  std::string Describe(const char* name) const {
    return std::string("subbandmixer.") + name + "(channels=" + std::to_string(channels()) + ", " +
           SettingsText(m_config) + ", delay=" + std::to_string(m_delay) + ")";
  }

  // The stream's guard, taken by every method that touches the filters.
  std::unique_lock<std::mutex> Take(const char* name) {
    std::unique_lock<std::mutex> held(m_busy, std::try_to_lock);
    if (!held.owns_lock())
      throw Busy(std::string("this ") + name +
                 " is in use in another thread (one thread at a "
                 "time per stream)");
    return held;
  }
  void Reset(const char* name) {
    const auto held = Take(name);
    py::gil_scoped_release released;
    m_run.Reset();
  }

  // The number of whole blocks in `frames`, or BadValue naming `what`.
  int64_t WholeBlocks(int64_t frames, const char* what) const {
    const int32_t m = m_config.blockLength;
    if (frames <= 0 || frames % m != 0)
      throw BadValue(std::string(what) + " holds " + std::to_string(frames) +
                     " samples per channel; the bank takes whole blocks of " + std::to_string(m) +
                     " (a multiple of " + std::to_string(m) + ")");
    return frames / m;
  }
  void CheckChannels(const Signal& s, const char* what) const {
    if (s.channels == channels() && (s.array.ndim() == 2 || channels() == 1)) return;
    throw BadValue(std::string(what) + " has " +
                   (s.array.ndim() == 2 ? std::to_string(s.channels) + " channels"
                                        : std::string("one dimension")) +
                   ", but this stream runs " + std::to_string(channels()) + " channel" +
                   (channels() == 1 ? "" : "s") +
                   (s.array.ndim() == 2 && s.frames == channels()
                        ? " (a block of (frames, channels) takes axis=0)"
                        : ""));
  }

  Run m_run;
  BankConfig m_config;
  BlockLayout m_layout;
  RunScratch m_scratch;
  std::vector<Signal> m_signals;  // the converted inputs, alive for one call
  std::vector<int64_t> m_samples;
  // The views of one call's subbands, by sample type.
  std::vector<Strided<double>> m_doubles;
  std::vector<Strided<float>> m_singles;
  std::vector<Strided<const double>> m_readDoubles;
  std::vector<Strided<const float>> m_readSingles;

  template <typename T>
  Strided<T>* Views() {
    if constexpr (std::is_same_v<T, float>)
      return m_singles.data();
    else
      return m_doubles.data();
  }
  template <typename T>
  Strided<const T>* ReadViews() {
    if constexpr (std::is_same_v<T, float>)
      return m_readSingles.data();
    else
      return m_readDoubles.data();
  }

 private:
  int32_t m_delay;
  std::mutex m_busy;
};

using SplitterObject = StreamObject<Analysis>;
using MixerObject = StreamObject<Synthesis>;

void DefineStreams(py::module_& module);

}  // namespace sbm
