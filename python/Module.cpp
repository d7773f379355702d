// The Python module `subbandmixer`: the bank on NumPy arrays. Every sample goes through the
// real plug-in libraries, SubbandSplitter for analysis and SubbandMixer for synthesis, hosted
// by slot exactly as kvhost hosts them, so the module gives kvhost's bits. This file holds
// the bindings; the arrays are read in Arrays.cpp, and the block and edge arithmetic is
// bankhost's (WholeSignal).
//
// The streams' `process` is a plain CPython method (vectorcall, no argument tuple) rather
// than a pybind11 binding: pybind11's dispatcher allocates on every call, and `process` on
// the audio path must make no heap call once it has seen a block of the given length and is
// handed its `out=` arrays. It releases the GIL while the plug-ins run.
#include <Python.h>
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <complex>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bankhost/Response.h"
#include "bankhost/WholeSignal.h"
#include "python/Arrays.h"
#include "python/Docstrings.h"
#include "python/Native.h"

namespace py = pybind11;
using namespace sbm;

namespace {

// A whole-signal call runs one channel at a time through one instance of each half, reset
// between channels, and checks for signals between runs of about BlocksPerRun blocks.
// A stream holds one instance of its half per channel.
constexpr int64_t kMaxStreamChannels = 1024;

BlockLayout LayoutOf(const BankConfig& config) {
  BlockLayout layout{config.blockLength, {}};
  for (int32_t p = 0; p < SubbandCount(config.settings); ++p)
    layout.lengths.push_back(SubbandBlockLength(config.settings, config.blockLength, p));
  return layout;
}

// The settings as a constructor call reads them: "tree='octave', stages=4, …, rate=48000".
std::string SettingsText(const BankConfig& c) {
  return std::string("tree='") + (c.settings.IsOctaveTree() ? "octave" : "uniform") +
         "', stages=" + std::to_string(c.settings.numStages) + ", filter='" +
         FilterName(c.settings.filterType) + "', layout='" +
         (c.settings.inputStructure != 0 ? "serial" : "parallel") +
         "', block=" + std::to_string(c.blockLength) + ", rate=" + std::to_string(c.sampleRate);
}

// Between runs of blocks of a whole-signal call: a pending Ctrl-C stops it there.
const BetweenRuns kCheckSignals = [] {
  py::gil_scoped_acquire held;
  if (PyErr_CheckSignals() != 0) throw Interrupted{};
};

// Runs `body` with T the signal's sample type.
template <typename Body>
void WithSampleType(bool single, Body body) {
  if (single)
    body(float{});
  else
    body(double{});
}

// The subbands as arrays, one per subband, checked against the layout: their blocks.
// `signals` and `samples` hold one entry per subband (a stream's own, so that no call
// allocates them).
int64_t ReadBands(py::handle bands, py::handle axis, const BankConfig& config,
                  const BlockLayout& layout, std::vector<Signal>* signals,
                  std::vector<int64_t>* samples) {
  const auto count = static_cast<Py_ssize_t>(layout.lengths.size());
  if (!PyList_Check(bands.ptr()) && !PyTuple_Check(bands.ptr()))
    throw BadValue("bands must be a list of arrays, one per subband, lowest first");
  const Py_ssize_t given = PySequence_Fast_GET_SIZE(bands.ptr());
  if (given != count)
    throw BadValue("expected " + std::to_string(count) + " subbands for the " +
                   (config.settings.IsOctaveTree() ? "octave" : "uniform") + " tree, " +
                   std::to_string(config.settings.numStages) +
                   (config.settings.numStages == 1 ? " stage" : " stages") +
                   " (one array per subband, lowest first), got " + std::to_string(given));
  bool mixed = false;
  for (Py_ssize_t p = 0; p < count; ++p) {
    Signal& s = (*signals)[static_cast<size_t>(p)];
    s = ReadSignal(PySequence_Fast_GET_ITEM(bands.ptr(), p), axis,
                   "bands[" + std::to_string(p) + "]");
    const Signal& first = (*signals)[0];
    if (p > 0 && (s.array.ndim() != first.array.ndim() || s.channels != first.channels))
      throw BadValue("bands[" + std::to_string(p) +
                     "] has another shape than bands[0]: every subband has the same channels, "
                     "one after another");
    mixed = mixed || s.single != first.single;
  }
  if (mixed)
    for (Signal& s : *signals) AsDouble(&s);
  for (size_t p = 0; p < signals->size(); ++p) (*samples)[p] = (*signals)[p].frames;
  int64_t blocks = 0;
  const std::string problem = CountBlocks(*samples, layout, &blocks);
  if (!problem.empty()) throw BadValue(problem);
  return blocks;
}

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

// The `process` methods' arguments: the input, then `out` and `axis` by position or keyword.
bool ProcessArguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** input,
                      PyObject** out, PyObject** axis) {
  static PyObject* const kLast = PyLong_FromLong(-1);
  *out = Py_None;
  *axis = kLast;
  if (nargs < 1 || nargs > 3) {
    PyErr_SetString(PyExc_TypeError, "process() takes the input and, optionally, out= and axis=");
    return false;
  }
  *input = args[0];
  if (nargs >= 2) *out = args[1];
  if (nargs == 3) *axis = args[2];
  const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < keywords; ++k) {
    PyObject* name = PyTuple_GET_ITEM(kwnames, k);
    if (PyUnicode_CompareWithASCIIString(name, "out") == 0 && nargs < 2) {
      *out = args[nargs + k];
    } else if (PyUnicode_CompareWithASCIIString(name, "axis") == 0 && nargs < 3) {
      *axis = args[nargs + k];
    } else {
      PyErr_SetString(PyExc_TypeError, "process() takes two keywords, out= and axis=");
      return false;
    }
  }
  return true;
}

template <typename Body>
PyObject* Guarded(Body body) {
  try {
    return body();
  } catch (...) {
    SetPythonError(std::current_exception());
  }
  return nullptr;
}

// Splitter.process(block, out=None, axis=-1) -> list of arrays
PyObject* SplitterProcess(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  PyObject *input = nullptr, *out = nullptr, *axis = nullptr;
  if (!ProcessArguments(args, nargs, kwnames, &input, &out, &axis)) return nullptr;
  return Guarded([&]() -> PyObject* {
    SplitterObject& s = py::handle(self).cast<SplitterObject&>();
    const auto held = s.Take("splitter");
    const Signal x = ReadSignal(input, axis, "the block", s.m_config.blockLength);
    s.CheckChannels(x, "the block");
    const int64_t blocks = s.WholeBlocks(x.frames, "the block");
    const auto count = static_cast<int32_t>(s.lengths().size());
    py::object result;
    if (out == Py_None) {
      py::list bands(count);
      for (int32_t p = 0; p < count; ++p) bands[p] = NewLike(x, blocks * s.lengths()[p]);
      result = bands;
    } else if ((!PyList_Check(out) && !PyTuple_Check(out)) ||
               PySequence_Fast_GET_SIZE(out) != count) {
      throw BadValue("out must be a list of " + std::to_string(count) +
                     " arrays, one per subband, lowest first");
    } else {
      result = py::reinterpret_borrow<py::object>(out);
    }
    for (int32_t p = 0; p < count; ++p) {
      const py::array a =
          OutArray(PySequence_Fast_GET_ITEM(result.ptr(), p), x, blocks * s.lengths()[p], "out", p);
      if (x.single)
        s.m_singles[static_cast<size_t>(p)] = WriteView<float>(a, x);
      else
        s.m_doubles[static_cast<size_t>(p)] = WriteView<double>(a, x);
    }
    py::gil_scoped_release released;
    WithSampleType(x.single, [&](auto sample) {
      using T = decltype(sample);
      AnalyzeBlocks<T>(s.m_run, s.m_layout, ReadView<T>(x), s.template Views<T>(), blocks,
                       s.m_scratch, nullptr);
    });
    return result.release().ptr();
  });
}

// Mixer.process(bands, out=None, axis=-1) -> array
PyObject* MixerProcess(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject *input = nullptr, *out = nullptr, *axis = nullptr;
  if (!ProcessArguments(args, nargs, kwnames, &input, &out, &axis)) return nullptr;
  return Guarded([&]() -> PyObject* {
    MixerObject& s = py::handle(self).cast<MixerObject&>();
    const auto held = s.Take("mixer");
    struct Release {  // the converted inputs are the caller's again after the call
      std::vector<Signal>& signals;
      ~Release() {
        for (Signal& signal : signals) signal.array.release().dec_ref();
      }
    } release{s.m_signals};
    const int64_t blocks =
        ReadBands(input, axis, s.m_config, s.m_layout, &s.m_signals, &s.m_samples);
    const Signal& first = s.m_signals[0];
    s.CheckChannels(first, "bands[0]");
    const int64_t samples = blocks * s.m_config.blockLength;
    py::object result = out == Py_None ? py::object(NewLike(first, samples))
                                       : py::reinterpret_borrow<py::object>(out);
    const py::array y = OutArray(result.ptr(), first, samples, "out");
    py::gil_scoped_release released;
    WithSampleType(first.single, [&](auto sample) {
      using T = decltype(sample);
      Strided<const T>* views = s.template ReadViews<T>();
      for (size_t p = 0; p < s.m_signals.size(); ++p) views[p] = ReadView<T>(s.m_signals[p]);
      SynthesizeBlocks<T>(s.m_run, s.m_layout, views, nullptr, blocks, 0, WriteView<T>(y, first),
                          s.m_scratch, nullptr);
    });
    return result.release().ptr();
  });
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The bank

class Bank {
 public:
  Bank(py::handle tree, py::handle stages, py::handle filter, py::handle layout, py::handle block,
       py::handle rate, py::handle plugin)
      : m_plugin(py::reinterpret_borrow<py::object>(plugin)) {
    const std::string filterText =
        PyUnicode_Check(filter.ptr())
            ? filter.cast<std::string>()
            : std::to_string(WholeNumber(filter, "filter", FILTER_VALUES));
    const BankSettings settings =
        ParseSettings(Text(tree, "tree", TREE_VALUES), WholeNumber(stages, "stages", STAGES_VALUES),
                      filterText, Text(layout, "layout", LAYOUT_VALUES));
    m_config = CheckBlockAndRate(settings, WholeNumber(block, "block", BLOCK_VALUES),
                                 WholeNumber(rate, "rate", RATE_VALUES, true));
    m_layout = LayoutOf(m_config);
    if (plugin.is_none()) {
      m_path = DefaultMixerPath();
    } else {
      py::module_ os = py::module_::import("os");
      m_path = LibraryPathAsGiven(Shown(os.attr("fsdecode")(plugin)));
      m_plugin = os.attr("path").attr("abspath")(m_path);
    }
    py::gil_scoped_release released;
    m_libraries = std::make_shared<const Libraries>(m_path);
    m_report = ReadReport(*m_libraries, m_config);
  }

  const BankConfig& config() const { return m_config; }
  const BankSettings& settings() const { return m_config.settings; }
  const BlockLayout& layout() const { return m_layout; }
  const PanelReport& report() const { return m_report; }
  const std::string& path() const { return m_path; }
  std::shared_ptr<const Libraries> libraries() const { return m_libraries; }
  // The arguments that make this bank again, for pickling: the library only when one was
  // named, so that a bank made with the default runs the libraries installed where it lands.
  py::tuple State() const {
    return py::make_tuple(settings().IsOctaveTree() ? "octave" : "uniform", settings().numStages,
                          FilterName(settings().filterType),
                          settings().inputStructure != 0 ? "serial" : "parallel",
                          m_config.blockLength, m_config.sampleRate, m_plugin);
  }
  std::string Describe() const {
    return "subbandmixer.Bank(" + SettingsText(m_config) +
           (m_plugin.is_none() ? "" : ", plugin=" + Shown(py::repr(m_plugin))) + ")";
  }

  std::vector<double> Rates() const {
    std::vector<double> rates;
    for (size_t p = 0; p < m_layout.lengths.size(); ++p)
      rates.push_back(SubbandRate(m_config, static_cast<int32_t>(p)));
    return rates;
  }
  std::vector<std::pair<double, double>> Ranges() const {
    std::vector<std::pair<double, double>> ranges;
    for (size_t p = 0; p < m_layout.lengths.size(); ++p) {
      double low = 0.0, high = 0.0;
      SubbandEdges(m_config, static_cast<int32_t>(p), &low, &high);
      ranges.emplace_back(low, high);
    }
    return ranges;
  }

  py::object Analyze(py::handle signal, py::handle axis) {
    const Signal x = ReadSignal(signal, axis, "x", m_config.blockLength);
    if (x.frames == 0) throw BadValue("x holds no samples");
    if (x.channels == 0) throw BadValue("x holds no channels");
    const int64_t blocks = AnalysisBlocks(x.frames, m_report.delay, m_config.blockLength);
    py::list bands;
    for (int32_t length : m_layout.lengths) bands.append(NewLike(x, blocks * length));
    WithSampleType(x.single, [&](auto sample) {
      using T = decltype(sample);
      std::vector<Strided<T>> views;
      for (py::handle band : bands) views.push_back(WriteView<T>(band.cast<py::array>(), x));
      py::gil_scoped_release released;
      Analysis run(m_libraries, m_config, 1);
      RunScratch scratch(m_layout, run.channels(), Chunk());
      AnalyzeBlocks<T>(run, m_layout, ReadView<T>(x), views.data(), blocks, scratch,
                       &kCheckSignals);
    });
    return py::module_::import("subbandmixer").attr("Bands")(bands, x.frames, axis);
  }

  py::array Synthesize(py::handle bands, py::handle axisGiven, py::handle alignGiven,
                       py::handle lengthGiven, py::handle gains) {
    const std::vector<double> factors = Factors(gains);
    if (!PyBool_Check(alignGiven.ptr()))
      throw BadType("align takes True or False, not the " + TypeName(alignGiven) + " '" +
                    Shown(alignGiven) + "'");
    const bool align = alignGiven.ptr() == Py_True;
    const bool remembered =
        py::isinstance(bands, py::module_::import("subbandmixer").attr("Bands"));
    py::object axis = py::reinterpret_borrow<py::object>(axisGiven);
    if (axis.is_none()) axis = remembered ? bands.attr("axis") : py::int_(-1);
    py::object length = py::reinterpret_borrow<py::object>(lengthGiven);
    if (length.is_none() && remembered && align) length = bands.attr("length");
    const std::optional<int64_t> kept =
        OptionalWholeNumber(length, "length", "a number of samples per channel, or None");
    std::vector<Signal> signals(m_layout.lengths.size());
    std::vector<int64_t> samples(m_layout.lengths.size());
    const int64_t blocks = ReadBands(bands, axis, m_config, m_layout, &signals, &samples);
    KeptSpan span;
    const std::string problem =
        PlanKept(blocks, m_config.blockLength, m_report.delay, align, kept, &span);
    if (!problem.empty()) throw BadValue(problem);
    py::array y = NewLike(signals[0], span.frames);
    WithSampleType(signals[0].single, [&](auto sample) {
      using T = decltype(sample);
      std::vector<Strided<const T>> views;
      for (const Signal& s : signals) views.push_back(ReadView<T>(s));
      const Strided<T> out = WriteView<T>(y, signals[0]);
      py::gil_scoped_release released;
      Synthesis run(m_libraries, m_config, 1);
      RunScratch scratch(m_layout, run.channels(), Chunk());
      SynthesizeBlocks<T>(run, m_layout, views.data(), factors.data(), blocks, span.first, out,
                          scratch, &kCheckSignals);
    });
    return y;
  }

  py::tuple Response(py::handle gains) {
    const std::vector<double> factors = Factors(gains);
    int64_t length = 0;
    std::vector<double> rows;
    {
      py::gil_scoped_release released;
      rows = ImpulseResponses(m_libraries, m_config, m_report.delay, factors, &length);
    }
    const ResponsePlan plan = PlanResponse(settings(), m_report.delay, m_config.blockLength);
    const int64_t n = plan.points;  // the grid kvhost response draws
    py::array_t<double> table(
        {static_cast<py::ssize_t>(plan.period), static_cast<py::ssize_t>(length)});
    std::copy(rows.begin(), rows.end(), table.mutable_data());
    auto spectra =
        py::array_t<std::complex<double>, py::array::c_style | py::array::forcecast>::ensure(
            py::module_::import("numpy.fft")
                .attr("rfft")(table, py::arg("n") = n, py::arg("axis") = 1));
    ResponseTally tally(plan.period, n);
    for (int32_t r = 0; r < plan.period; ++r) tally.Add(spectra.data() + r * tally.bins());
    const int64_t bins = tally.bins();
    py::array_t<double> f(bins), magnitude(bins), aliasing(bins);
    for (int64_t k = 0; k < bins; ++k) {
      f.mutable_at(k) = static_cast<double>(k) * m_config.sampleRate / static_cast<double>(n);
      magnitude.mutable_at(k) = tally.RoundTripDb(k);
      aliasing.mutable_at(k) = tally.AliasingDb(k);
    }
    return py::make_tuple(f, magnitude, aliasing);
  }

 private:
  int64_t Chunk() const { return BlocksPerRun(m_config.blockLength); }

  std::vector<double> Factors(py::handle gains) const {
    std::vector<Gain> entries;
    if (!gains.is_none()) {
      if (!py::isinstance<py::dict>(gains))
        throw BadType("gains must be a dict {subband: dB or None (muted)}, not " + TypeName(gains));
      for (auto [key, value] : py::reinterpret_borrow<py::dict>(gains)) {
        if (!py::isinstance<py::int_>(key) || PyBool_Check(key.ptr()))
          throw BadValue("gains: the keys are subband numbers, not '" + Shown(key) + "'");
        Gain g{key.cast<int64_t>(), 0.0, false, Shown(value)};
        const bool number =
            (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value)) &&
            !PyBool_Check(value.ptr());
        if (value.is_none() || (py::isinstance<py::str>(value) && Shown(value) == "mute"))
          g.mute = true;
        else if (number)
          g.db = value.cast<double>();
        else
          g.db = std::nan("");
        entries.push_back(g);
      }
    }
    return GainFactors(entries, static_cast<int32_t>(m_layout.lengths.size()));
  }

  BankConfig m_config;
  BlockLayout m_layout;
  py::object m_plugin;  // the library as named (an absolute path), or None
  std::string m_path;
  std::shared_ptr<const Libraries> m_libraries;
  PanelReport m_report;
};

namespace {

// Adds a vectorcall method to a bound class, for the audio path (see the top of the file).
void AddFastMethod(py::handle cls, PyMethodDef* method) {
  PyObject* descriptor = PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(cls.ptr()), method);
  if (descriptor == nullptr) throw py::error_already_set();
  py::setattr(cls, method->ml_name, py::reinterpret_steal<py::object>(descriptor));
}

template <typename Function>
PyCFunction AsCFunction(Function f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

PyMethodDef splitterProcess = {"process", AsCFunction(&SplitterProcess),
                               METH_FASTCALL | METH_KEYWORDS, doc::kSplitterProcess};
PyMethodDef mixerProcess = {"process", AsCFunction(&MixerProcess), METH_FASTCALL | METH_KEYWORDS,
                            doc::kMixerProcess};

// What both stream classes show: their settings, the guard, and no pickling.
template <typename Object>
void DefineStream(py::class_<Object>& cls, const char* name, PyMethodDef* process) {
  const std::string noPickle = std::string("a ") + name +
                               " holds its filters' state and does not pickle: pickle the Bank "
                               "and make the stream where it runs";
  cls.def_property_readonly("channels", &Object::channels, "Channels it runs.")
      .def_property_readonly("subband_lengths", &Object::lengths,
                             "Samples of each subband per block, lowest first.")
      .def_property_readonly("delay", &Object::delay,
                             "The bank delay in full-band samples: a Mixer fed by a Splitter "
                             "gives its input back this much later.")
      .def(
          "reset", [name](Object& s) { s.Reset(name); }, doc::kReset)
      .def("__repr__", [name](const Object& s) { return s.Describe(name); })
      .def("__reduce__", [noPickle](const Object&) -> py::object { throw BadType(noPickle); });
  AddFastMethod(cls, process);
}

}  // namespace

PYBIND11_MODULE(subbandmixer, module) {
  py::options options;
  options.disable_function_signatures();  // each docstring starts with its own
  module.doc() = doc::kModule;
  module.attr("__version__") = SUBBANDMIXER_VERSION;
  py::exec(doc::kBandsClass, module.attr("__dict__"));
  py::register_exception_translator([](std::exception_ptr p) {
    if (p) SetPythonError(p);
  });

  py::class_<Bank> bank(module, "Bank", doc::kBank);
  bank.def(py::init<py::handle, py::handle, py::handle, py::handle, py::handle, py::handle,
                    py::handle>(),
           py::arg("tree") = "octave", py::arg("stages") = 4, py::arg("filter") = "32C",
           py::arg("layout") = "parallel", py::arg("block") = 1024, py::arg("rate") = 48000,
           py::arg("plugin") = py::none(), doc::kInit)
      .def_property_readonly(
          "tree", [](const Bank& b) { return b.settings().IsOctaveTree() ? "octave" : "uniform"; },
          "'octave' or 'uniform'.")
      .def_property_readonly(
          "stages", [](const Bank& b) { return b.settings().numStages; }, "The stage count.")
      .def_property_readonly(
          "filter", [](const Bank& b) { return FilterName(b.settings().filterType); },
          "The prototype's short name: '32C', '32D', '32E' or '64E'.")
      .def_property_readonly(
          "layout",
          [](const Bank& b) { return b.settings().inputStructure != 0 ? "serial" : "parallel"; },
          "'parallel' or 'serial', SubbandMixer's input pins.")
      .def_property_readonly(
          "block", [](const Bank& b) { return b.config().blockLength; },
          "Samples per block of the full band.")
      .def_property_readonly(
          "rate", [](const Bank& b) { return b.config().sampleRate; }, "The full-band rate in Hz.")
      .def_property_readonly(
          "plugin", [](const Bank& b) { return b.path(); },
          "The path of the SubbandMixer library loaded.")
      .def_property_readonly(
          "delay", [](const Bank& b) { return b.report().delay; },
          "The bank delay of analysis and synthesis together, in full-band samples, as the "
          "plug-in reports it: (taps-1)*(2**stages-1).")
      .def_property_readonly(
          "subband_count", [](const Bank& b) { return b.layout().lengths.size(); },
          "stages+1 (octave tree) or 2**stages (uniform tree).")
      .def_property_readonly(
          "subband_lengths", [](const Bank& b) { return b.layout().lengths; },
          "Samples of each subband per block, lowest first; they add up to block.")
      .def_property_readonly("subband_rates", &Bank::Rates,
                             "Each subband's sampling rate in Hz, lowest first.")
      .def_property_readonly("subband_ranges", &Bank::Ranges,
                             "Each subband's frequency range (low, high) in Hz, lowest first.")
      .def_property_readonly(
          "taps",
          [](const Bank& b) {
            const std::vector<double>& h = b.report().taps;
            py::array_t<double> taps(static_cast<py::ssize_t>(h.size()));
            std::copy(h.begin(), h.end(), taps.mutable_data());
            return taps;
          },
          "The chosen prototype h[0] ... h[N-1] as the plug-in gives it back (a new array).")
      .def_property_readonly(
          "texts",
          [](const Bank& b) {
            py::dict texts;
            texts["Info DRUX"] = b.report().info;
            texts["Subband Sample Rate"] = b.report().subbandRates;
            texts["Subband Range"] = b.report().subbandRanges;
            return texts;
          },
          "The plug-in's information texts as its host's panel shows them.")
      .def("analyze", &Bank::Analyze, py::arg("x"), py::arg("axis") = -1, doc::kAnalyze)
      .def("synthesize", &Bank::Synthesize, py::arg("bands"), py::arg("axis") = py::none(),
           py::arg("align") = true, py::arg("length") = py::none(), py::arg("gains") = py::none(),
           doc::kSynthesize)
      .def(
          "splitter",
          [](const Bank& b, py::handle channels) {
            return std::make_unique<SplitterObject>(b.libraries(), b.config(),
                                                    WholeNumber(channels, "channels", "1 to 1024"),
                                                    b.report().delay);
          },
          py::arg("channels") = 1, doc::kSplitter)
      .def(
          "mixer",
          [](const Bank& b, py::handle channels) {
            return std::make_unique<MixerObject>(b.libraries(), b.config(),
                                                 WholeNumber(channels, "channels", "1 to 1024"),
                                                 b.report().delay);
          },
          py::arg("channels") = 1, doc::kMixer)
      .def("response", &Bank::Response, py::arg("gains") = py::none(), doc::kResponse)
      .def("__repr__", &Bank::Describe)
      .def(py::pickle(
          [](const Bank& b) { return b.State(); },
          [](const py::tuple& t) { return Bank(t[0], t[1], t[2], t[3], t[4], t[5], t[6]); }));

  py::class_<SplitterObject> splitter(
      module, "Splitter", (std::string(doc::kSplitterClass) + doc::kStreamNotes).c_str());
  DefineStream(splitter, "Splitter", &splitterProcess);
  py::class_<MixerObject> mixer(module, "Mixer",
                                (std::string(doc::kMixerClass) + doc::kStreamNotes).c_str());
  DefineStream(mixer, "Mixer", &mixerProcess);
}
