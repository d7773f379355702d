// The Python module `subbandmixer`: the bank on NumPy arrays. Every sample goes through the
// real plug-in libraries, SubbandSplitter for analysis and SubbandMixer for synthesis, hosted
// by slot exactly as kvhost hosts them, so the module gives kvhost's bits.
//
// Arrays: float64 C-contiguous arrays are read in place; anything else is converted once.
// Outputs are new arrays the caller owns, or the caller's own `out=` arrays. A signal is
// (n,) for one channel or (channels, n); each channel runs its own plug-in instance.
//
// The streams' `process` is a plain CPython method (vectorcall, no argument tuple) rather
// than a pybind11 binding: pybind11's dispatcher allocates on every call, and `process` on
// the audio path must make no heap call once it has seen a block of the given length and is
// handed its `out=` arrays. It releases the GIL while the plug-ins run.
#include <Python.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bankhost/Response.h"
#include "python/Streams.h"

namespace py = pybind11;

namespace {

using sbm::BadValue;
using sbm::LibraryFailure;

// What a given argument reads as in a message: its str().
std::string Shown(py::handle value) { return py::str(value).cast<std::string>(); }

// float64, C order: read in place when the array already is, else converted once.
using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

Doubles AsDoubles(py::handle value, const std::string& what) {
  Doubles a = Doubles::ensure(value);
  if (!a) {
    PyErr_Clear();
    throw BadValue(what + " must be an array of numbers, not " +
                   Shown(py::type::handle_of(value).attr("__name__")));
  }
  return a;
}

// A signal's layout: (n,) for one channel, (channels, n) for several.
struct Layout {
  bool twoDimensional = false;
  int64_t channels = 1;
  int64_t samples = 0;
};

Layout LayoutOf(const py::array& a, const std::string& what) {
  if (a.ndim() == 1) return Layout{false, 1, a.shape(0)};
  if (a.ndim() == 2) return Layout{true, a.shape(0), a.shape(1)};
  throw BadValue(what + " must be (n,) or (channels, n), not " + std::to_string(a.ndim()) +
                 "-dimensional");
}

py::array_t<double> NewSignal(const Layout& layout, int64_t samples) {
  if (layout.twoDimensional)
    return py::array_t<double>(
        {static_cast<py::ssize_t>(layout.channels), static_cast<py::ssize_t>(samples)});
  return py::array_t<double>(static_cast<py::ssize_t>(samples));
}

// The caller's output array must take the samples as they are: float64, C order, writable,
// this exact shape. Its data, or BadValue naming it.
double* OutputData(py::handle value, const Layout& layout, int64_t samples,
                   const std::string& what) {
  const std::string shape = layout.twoDimensional ? "(" + std::to_string(layout.channels) + ", " +
                                                        std::to_string(samples) + ")"
                                                  : "(" + std::to_string(samples) + ",)";
  auto refuse = [&]() -> double* {
    throw BadValue(what + " must be a writable float64 C-contiguous array of shape " + shape);
  };
  if (!py::isinstance<py::array>(value)) return refuse();
  auto a = py::reinterpret_borrow<py::array>(value);
  if (!a.dtype().is(py::dtype::of<double>()) && !a.dtype().equal(py::dtype::of<double>()))
    return refuse();
  if ((a.flags() & py::array::c_style) == 0 || !a.writeable()) return refuse();
  const bool shapeOk = layout.twoDimensional
                           ? a.ndim() == 2 && a.shape(0) == layout.channels && a.shape(1) == samples
                           : a.ndim() == 1 && a.shape(0) == samples;
  if (!shapeOk) return refuse();
  return static_cast<double*>(a.mutable_data());
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The streams

// One half of the bank as a stream of blocks. It owns what a call needs (pointer tables,
// the arrays converted for it) sized once, so that a call with out= allocates nothing.
template <typename Stream>
class StreamObject {
 public:
  StreamObject(std::shared_ptr<const sbm::Libraries> libraries, const sbm::Config& config,
               int32_t channels)
      : m_stream(std::move(libraries), config, channels),
        m_config(config),
        m_bands(static_cast<size_t>(m_stream.subbands())),
        m_strides(static_cast<size_t>(m_stream.subbands())),
        m_kept(static_cast<size_t>(m_stream.subbands())) {
    for (int32_t p = 0; p < m_stream.subbands(); ++p) m_lengths.push_back(m_stream.length(p));
  }

  Stream& stream() { return m_stream; }
  const sbm::Config& config() const { return m_config; }
  int32_t channels() { return m_stream.channels(); }
  const std::vector<int32_t>& Lengths() const { return m_lengths; }
  std::vector<double*>& Bands() { return m_bands; }
  std::vector<int64_t>& Strides() { return m_strides; }
  std::vector<py::object>& Kept() { return m_kept; }
  void Reset() { m_stream.Reset(); }

  // The layout a stream of this many channels takes.
  void CheckChannels(const Layout& layout, const std::string& what) {
    if (layout.channels != m_stream.channels() || (!layout.twoDimensional && channels() != 1))
      throw BadValue(what + " has " +
                     (layout.twoDimensional ? std::to_string(layout.channels) + " channels"
                                            : std::string("one dimension")) +
                     ", but this stream runs " + std::to_string(channels()) + " channel" +
                     (channels() == 1 ? " ((n,) or (1, n))" : "s ((channels, n))"));
  }

  // Serialises the use of one stream: two threads on one stream would share its state.
  std::mutex busy;

 protected:
  Stream m_stream;
  sbm::Config m_config;
  std::vector<int32_t> m_lengths;
  std::vector<double*> m_bands;
  std::vector<int64_t> m_strides;
  std::vector<py::object> m_kept;  // the converted inputs, alive for one call
};

using SplitterObject = StreamObject<sbm::SplitterStream>;
using MixerObject = StreamObject<sbm::MixerStream>;

namespace {

// Blocks of `samples` samples of the full band: whole blocks of M only.
int64_t WholeBlocks(int64_t samples, int32_t m, const std::string& what) {
  if (samples <= 0 || samples % m != 0)
    throw BadValue(what + " holds " + std::to_string(samples) +
                   " samples per channel; the bank takes whole blocks of " + std::to_string(m) +
                   " (a multiple of " + std::to_string(m) + ")");
  return samples / m;
}

// Reads `bands` (one array per subband, lowest first, all of one layout) into the stream's
// pointer table; the number of blocks they hold. Converted arrays stay in `kept`.
int64_t ReadBands(py::handle bands, const BankSettings& settings, int32_t m,
                  const std::vector<int32_t>& lengths, Layout* layout,
                  std::vector<double*>* pointers, std::vector<int64_t>* strides,
                  std::vector<py::object>* kept) {
  const auto count = static_cast<int32_t>(lengths.size());
  if (!PyList_Check(bands.ptr()) && !PyTuple_Check(bands.ptr()))
    throw BadValue("bands must be a list of arrays, one per subband, lowest first");
  const Py_ssize_t given = PySequence_Fast_GET_SIZE(bands.ptr());
  if (given != count)
    throw BadValue("expected " + std::to_string(count) + " subbands for the " +
                   (settings.IsOctaveTree() ? "octave" : "uniform") + " tree, " +
                   std::to_string(settings.numStages) +
                   (settings.numStages == 1 ? " stage" : " stages") +
                   " (one array per subband, lowest first), got " + std::to_string(given));
  int64_t blocks = 0;
  for (int32_t p = 0; p < count; ++p) {
    const std::string what = "bands[" + std::to_string(p) + "]";
    py::handle item = PySequence_Fast_GET_ITEM(bands.ptr(), p);
    Doubles a = AsDoubles(item, what);
    const Layout l = LayoutOf(a, what);
    const int32_t length = lengths[static_cast<size_t>(p)];
    if (p == 0) {
      *layout = l;
      if (l.samples <= 0 || l.samples % length != 0)
        throw BadValue(what + ": " + std::to_string(l.samples) +
                       " samples, not a whole number of blocks of " + std::to_string(length) +
                       " (each " + std::to_string(m) + "-sample block carries " +
                       std::to_string(length) + " samples of subband 0)");
      blocks = l.samples / length;
    } else if (l.twoDimensional != layout->twoDimensional || l.channels != layout->channels) {
      throw BadValue(what + " has another shape than bands[0]: every subband has the same " +
                     "channels, one after another");
    } else if (l.samples != blocks * length) {
      throw BadValue(what + ": " + std::to_string(l.samples) + " samples, expected " +
                     std::to_string(blocks * length) + " to last as long as bands[0] (" +
                     std::to_string(layout->samples) + " samples)");
    }
    (*pointers)[static_cast<size_t>(p)] = static_cast<double*>(a.mutable_data());
    (*strides)[static_cast<size_t>(p)] = l.samples;
    (*kept)[static_cast<size_t>(p)] = std::move(a);
  }
  return blocks;
}

// The `process` methods' arguments: one positional, and `out` by position or keyword.
bool ProcessArguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** input,
                      PyObject** out) {
  *out = Py_None;
  if (nargs < 1 || nargs > 2) {
    PyErr_SetString(PyExc_TypeError, "process() takes the input and, optionally, out=");
    return false;
  }
  *input = args[0];
  if (nargs == 2) *out = args[1];
  const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < keywords; ++k) {
    if (PyUnicode_CompareWithASCIIString(PyTuple_GET_ITEM(kwnames, k), "out") != 0 || nargs == 2) {
      PyErr_SetString(PyExc_TypeError, "process() takes one keyword, out=");
      return false;
    }
    *out = args[nargs + k];
  }
  return true;
}

// Runs `body` and turns what it throws into the Python error.
template <typename Body>
PyObject* Guarded(Body body) {
  try {
    return body();
  } catch (const BadValue& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const LibraryFailure& e) {
    PyErr_SetString(PyExc_OSError, e.what());
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return nullptr;
}

// Splitter.process(block, out=None) -> list of arrays
PyObject* SplitterProcess(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  PyObject *input = nullptr, *out = nullptr;
  if (!ProcessArguments(args, nargs, kwnames, &input, &out)) return nullptr;
  return Guarded([&]() -> PyObject* {
    SplitterObject& s = py::handle(self).cast<SplitterObject&>();
    std::unique_lock<std::mutex> busy(s.busy, std::try_to_lock);
    if (!busy.owns_lock())
      throw std::runtime_error("this splitter is processing in another thread");
    Doubles x = AsDoubles(input, "the block");
    const Layout layout = LayoutOf(x, "the block");
    s.CheckChannels(layout, "the block");
    const int64_t blocks = WholeBlocks(layout.samples, s.config().block, "the block");
    sbm::SplitterStream& stream = s.stream();
    const int32_t count = stream.subbands();
    py::object result;
    if (out == Py_None) {
      py::list bands(count);
      for (int32_t p = 0; p < count; ++p) bands[p] = NewSignal(layout, blocks * stream.length(p));
      result = bands;
    } else {
      if ((!PyList_Check(out) && !PyTuple_Check(out)) || PySequence_Fast_GET_SIZE(out) != count)
        throw BadValue("out must be a list of " + std::to_string(count) +
                       " arrays, one per subband, lowest first");
      result = py::reinterpret_borrow<py::object>(out);
    }
    std::vector<double*>& pointers = s.Bands();
    std::vector<int64_t>& strides = s.Strides();
    for (int32_t p = 0; p < count; ++p) {
      const int64_t samples = blocks * stream.length(p);
      pointers[static_cast<size_t>(p)] =
          OutputData(PySequence_Fast_GET_ITEM(result.ptr(), p), layout, samples,
                     "out[" + std::to_string(p) + "]");
      strides[static_cast<size_t>(p)] = samples;
    }
    {
      py::gil_scoped_release released;
      stream.Process(x.data(), layout.samples, pointers.data(), strides.data(), blocks);
    }
    return result.release().ptr();
  });
}

// Mixer.process(bands, out=None) -> array
PyObject* MixerProcess(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject *input = nullptr, *out = nullptr;
  if (!ProcessArguments(args, nargs, kwnames, &input, &out)) return nullptr;
  return Guarded([&]() -> PyObject* {
    MixerObject& s = py::handle(self).cast<MixerObject&>();
    std::unique_lock<std::mutex> busy(s.busy, std::try_to_lock);
    if (!busy.owns_lock()) throw std::runtime_error("this mixer is processing in another thread");
    sbm::MixerStream& stream = s.stream();
    Layout layout;
    const int64_t blocks = ReadBands(input, s.config().settings, s.config().block, s.Lengths(),
                                     &layout, &s.Bands(), &s.Strides(), &s.Kept());
    s.CheckChannels(layout, "bands[0]");
    const int64_t samples = blocks * s.config().block;
    py::object result = out == Py_None ? py::object(NewSignal(layout, samples))
                                       : py::reinterpret_borrow<py::object>(out);
    double* output = OutputData(result.ptr(), layout, samples, "out");
    {
      py::gil_scoped_release released;
      stream.Process(s.Bands().data(), s.Strides().data(), output, samples, blocks);
    }
    for (py::object& kept : s.Kept()) kept = py::object();
    return result.release().ptr();
  });
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The bank

class Bank {
 public:
  Bank(const std::string& tree, int64_t stages, py::handle filter, const std::string& layout,
       int64_t block, int64_t rate, py::handle plugin) {
    m_config.settings = sbm::ParseSettings(tree, stages, Shown(filter), layout);
    sbm::CheckBlockAndRate(m_config.settings, block, rate);
    m_config.block = static_cast<int32_t>(block);
    m_config.rate = static_cast<int32_t>(rate);
    m_path = plugin.is_none()
                 ? sbm::DefaultMixerPath()
                 : LibraryPathAsGiven(Shown(py::module_::import("os").attr("fspath")(plugin)));
    py::gil_scoped_release released;
    m_libraries = std::make_shared<const sbm::Libraries>(m_path);
    m_report = sbm::ReadReport(*m_libraries, m_config);
  }

  const sbm::Config& config() const { return m_config; }
  const BankSettings& settings() const { return m_config.settings; }
  int32_t count() const { return SubbandCount(m_config.settings); }
  int32_t length(int32_t p) const { return SubbandBlockLength(settings(), m_config.block, p); }
  const sbm::Report& report() const { return m_report; }
  const std::string& path() const { return m_path; }
  std::shared_ptr<const sbm::Libraries> libraries() const { return m_libraries; }

  std::vector<double> Rates() const {
    std::vector<double> rates;
    for (int32_t p = 0; p < count(); ++p)
      rates.push_back(SubbandRate(settings(), m_config.block, m_config.rate, p));
    return rates;
  }
  std::vector<std::pair<double, double>> Ranges() const {
    std::vector<std::pair<double, double>> ranges;
    for (int32_t p = 0; p < count(); ++p) {
      double low = 0.0, high = 0.0;
      SubbandEdges(settings(), m_config.rate, p, &low, &high);
      ranges.emplace_back(low, high);
    }
    return ranges;
  }

  py::list Analyze(py::handle signal) {
    Doubles x = AsDoubles(signal, "x");
    const Layout layout = LayoutOf(x, "x");
    if (layout.samples == 0) throw BadValue("x holds no samples");
    if (layout.channels < 1) throw BadValue("x holds no channels");
    const int32_t m = m_config.block;
    const int64_t blocks = sbm::BlocksForSignal(layout.samples, m_report.delay, m);
    sbm::SplitterStream stream(m_libraries, m_config, static_cast<int32_t>(layout.channels));
    py::list bands(count());
    std::vector<double*> pointers(static_cast<size_t>(count()));
    std::vector<int64_t> strides(static_cast<size_t>(count()));
    for (int32_t p = 0; p < count(); ++p) {
      py::array_t<double> band = NewSignal(layout, blocks * length(p));
      pointers[static_cast<size_t>(p)] = band.mutable_data();
      strides[static_cast<size_t>(p)] = blocks * length(p);
      bands[p] = band;
    }
    // The whole blocks straight from x, the rest (its end and the bank's tail) from zeros.
    const int64_t whole = layout.samples / m;
    const int64_t rest = blocks - whole;
    std::vector<double> tail(static_cast<size_t>(layout.channels * rest * m), 0.0);
    for (int64_t c = 0; c < layout.channels; ++c)
      std::copy(x.data() + c * layout.samples + whole * m, x.data() + (c + 1) * layout.samples,
                tail.begin() + c * rest * m);
    {
      py::gil_scoped_release released;
      stream.Process(x.data(), layout.samples, pointers.data(), strides.data(), whole);
      for (int32_t p = 0; p < count(); ++p) pointers[static_cast<size_t>(p)] += whole * length(p);
      stream.Process(tail.data(), rest * m, pointers.data(), strides.data(), rest);
    }
    return bands;
  }

  py::array_t<double> Synthesize(py::handle bands, bool align, py::handle lengthGiven,
                                 py::handle gains) {
    const std::vector<double> factors = Factors(gains);
    std::vector<int32_t> lengths;
    for (int32_t p = 0; p < count(); ++p) lengths.push_back(length(p));
    std::vector<double*> pointers(lengths.size());
    std::vector<int64_t> strides(lengths.size());
    std::vector<py::object> kept(lengths.size());
    Layout layout;
    const int32_t m = m_config.block;
    const int64_t blocks =
        ReadBands(bands, settings(), m, lengths, &layout, &pointers, &strides, &kept);
    const int64_t full = blocks * m;
    const int64_t first = align ? m_report.delay : 0;
    int64_t frames = full - first;
    if (frames <= 0) throw BadValue(SHORTER_THAN_DELAY);
    if (!lengthGiven.is_none()) {
      const auto wanted = lengthGiven.cast<int64_t>();
      if (wanted < 0 || wanted > frames)
        throw BadValue("length takes 0 to " + std::to_string(frames) +
                       " samples, what these bands rebuild" +
                       (align ? " once the bank delay is dropped" : "") + ", not '" +
                       std::to_string(wanted) + "'");
      frames = wanted;
    }
    sbm::MixerStream stream(m_libraries, m_config, static_cast<int32_t>(layout.channels));
    py::array_t<double> y = NewSignal(layout, frames);
    double* output = y.mutable_data();
    {
      py::gil_scoped_release released;
      // The scaled subbands as copies, each sample times its factor as kvhost synth --gain
      // scales its blocks; then the blocks that reach [first, first + frames), in one call.
      std::vector<std::vector<double>> scaled(lengths.size());
      for (size_t p = 0; p < lengths.size(); ++p) {
        if (factors[p] == 1.0) continue;
        scaled[p].resize(static_cast<size_t>(layout.channels * strides[p]));
        for (size_t i = 0; i < scaled[p].size(); ++i) scaled[p][i] = pointers[p][i] * factors[p];
        pointers[p] = scaled[p].data();
      }
      // The blocks wholly inside go straight into y; those the edges cut, through a scratch.
      const int64_t end = first + frames;
      const int64_t inner = (first + m - 1) / m, outer = std::max(inner, end / m);
      const int64_t needed = std::min(blocks, (end + m - 1) / m);
      const int64_t edge = std::max(inner, needed - outer);
      std::vector<double> scratch(static_cast<size_t>(layout.channels * edge * m));
      auto run = [&](int64_t from, int64_t to, bool direct) {
        if (to <= from) return;
        std::vector<const double*> at(pointers.begin(), pointers.end());
        for (size_t p = 0; p < at.size(); ++p) at[p] += from * lengths[p];
        if (direct) {
          stream.Process(at.data(), strides.data(), output + (from * m - first), frames, to - from);
          return;
        }
        const int64_t stride = edge * m;
        stream.Process(at.data(), strides.data(), scratch.data(), stride, to - from);
        const int64_t lo = std::max(first, from * m), hi = std::min(end, to * m);
        for (int64_t c = 0; c < layout.channels && hi > lo; ++c)
          std::copy(scratch.begin() + c * stride + (lo - from * m),
                    scratch.begin() + c * stride + (hi - from * m),
                    output + c * frames + (lo - first));
      };
      run(0, std::min(inner, needed), false);
      run(inner, std::min(outer, needed), true);
      run(std::max(outer, inner), needed, false);
    }
    return y;
  }

  py::tuple Response(py::handle gains) {
    const std::vector<double> factors = Factors(gains);
    int64_t length = 0;
    std::vector<double> rows;
    {
      py::gil_scoped_release released;
      rows = sbm::ImpulseResponses(m_libraries, m_config, m_report.delay, factors, &length);
    }
    const ResponsePlan plan = PlanResponse(settings(), m_report.delay, m_config.block);
    const int32_t period = plan.period;
    const int64_t n = plan.points;  // the grid kvhost response draws
    py::array_t<double> table({static_cast<py::ssize_t>(period), static_cast<py::ssize_t>(length)});
    std::copy(rows.begin(), rows.end(), table.mutable_data());
    py::module_ fft = py::module_::import("numpy.fft");
    auto spectra =
        py::array_t<std::complex<double>, py::array::c_style | py::array::forcecast>::ensure(
            fft.attr("rfft")(table, py::arg("n") = n, py::arg("axis") = 1));
    ResponseTally tally(period, n);
    for (int32_t r = 0; r < period; ++r) tally.Add(spectra.data() + r * tally.bins());
    const int64_t bins = tally.bins();
    py::array_t<double> f(bins), magnitude(bins), aliasing(bins);
    for (int64_t k = 0; k < bins; ++k) {
      f.mutable_at(k) = static_cast<double>(k) * m_config.rate / static_cast<double>(n);
      magnitude.mutable_at(k) = tally.RoundTripDb(k);
      aliasing.mutable_at(k) = tally.AliasingDb(k);
    }
    return py::make_tuple(f, magnitude, aliasing);
  }

  std::string Describe() const { return DescribeBank(settings(), m_config.block, m_config.rate); }

 private:
  std::vector<double> Factors(py::handle gains) const {
    std::vector<sbm::Gain> entries;
    if (!gains.is_none()) {
      if (!py::isinstance<py::dict>(gains))
        throw BadValue("gains must be a dict {subband: dB or None (muted)}, not " +
                       Shown(py::type::handle_of(gains).attr("__name__")));
      for (auto [key, value] : py::reinterpret_borrow<py::dict>(gains)) {
        if (!py::isinstance<py::int_>(key) || PyBool_Check(key.ptr()))
          throw BadValue("gains: the keys are subband numbers, not '" + Shown(key) + "'");
        sbm::Gain g{key.cast<int64_t>(), 0.0, false, Shown(value)};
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
    return sbm::GainFactors(entries, count());
  }

  sbm::Config m_config;
  std::string m_path;
  std::shared_ptr<const sbm::Libraries> m_libraries;
  sbm::Report m_report;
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

PyMethodDef splitterProcess = {
    "process", AsCFunction(&SplitterProcess), METH_FASTCALL | METH_KEYWORDS,
    "process(block, out=None)\n--\n\n"
    "Splits whole blocks of the full-band signal, keeping every filter's state for the\n"
    "next call.\n\n"
    "block: (n,) or (channels, n), n a multiple of the bank's block length.\n"
    "out:   optional list of float64 C-contiguous arrays, one per subband, of the shapes\n"
    "       the subbands take ((n/block)*subband_lengths[p] samples per channel); the\n"
    "       subbands are written there and the same list is returned.\n"
    "Returns the subbands, lowest first. Releases the GIL; with out= it makes no heap\n"
    "call once a block of this length has been seen.\n"
    "Raises ValueError for a block of another length or shape."};

PyMethodDef mixerProcess = {
    "process", AsCFunction(&MixerProcess), METH_FASTCALL | METH_KEYWORDS,
    "process(bands, out=None)\n--\n\n"
    "Rebuilds whole blocks of the full-band signal from their subbands, keeping every\n"
    "filter's state for the next call.\n\n"
    "bands: list of arrays, one per subband, lowest first, each (k*subband_lengths[p],)\n"
    "       or (channels, k*subband_lengths[p]) for k blocks.\n"
    "out:   optional float64 C-contiguous array of k*block samples per channel, written\n"
    "       and returned.\n"
    "Returns the full-band blocks, delayed by the bank delay. Releases the GIL; with\n"
    "out= it makes no heap call once a block of this length has been seen.\n"
    "Raises ValueError for bands of another count, length or shape."};

}  // namespace

PYBIND11_MODULE(subbandmixer, module) {
  module.doc() =
      "The SubbandMixer bank on NumPy arrays: two-channel QMF analysis and synthesis trees\n"
      "(octave or uniform, 1 to 8 stages, four Johnston designs), run through the real\n"
      "plug-in libraries SubbandSplitter and SubbandMixer, driven by slot as kvhost drives\n"
      "them, so that every output is bit for bit kvhost's on the same settings and input.\n\n"
      "    bank = subbandmixer.Bank(stages=4, filter='32C')\n"
      "    bands = bank.analyze(x)             # lowest subband first\n"
      "    y = bank.synthesize(bands, align=True, length=len(x))\n";
  module.attr("__version__") = SUBBANDMIXER_VERSION;

  py::class_<Bank> bank(module, "Bank",
                        R"(A configuration of the bank and the plug-in libraries that run it.

Bank(tree='octave', stages=4, filter='32C', layout='parallel', block=1024,
     rate=48000, plugin=None)

tree:   'octave' (stages+1 subbands of halving width) or 'uniform' (2**stages
        subbands of equal width).
stages: 1 to 8.
filter: '32C', '32D', '32E', '64E' (the prototype design) or 0 to 3.
layout: 'parallel' (one input pin per subband on SubbandMixer) or 'serial' (all
        subbands one after another on one pin); the arrays are the same either way.
block:  samples per block on the full-band side, a multiple of 2**stages.
rate:   the full-band sampling rate in Hz, 1 to 10000000.
plugin: the SubbandMixer library to run (SubbandSplitter is loaded from beside it):
        None for the one installed with this module; a path for another build (a
        name without a slash is a file in the current folder); a path ending in .dll
        runs the Windows DLL under Wine through the bridge.

Raises ValueError for a setting it cannot take and OSError for a library that
cannot be loaded or is not this plug-in, each with one line saying what to do.)");
  bank.def(py::init<const std::string&, int64_t, py::handle, const std::string&, int64_t, int64_t,
                    py::handle>(),
           py::arg("tree") = "octave", py::arg("stages") = 4, py::arg("filter") = "32C",
           py::arg("layout") = "parallel", py::arg("block") = 1024, py::arg("rate") = 48000,
           py::arg("plugin") = py::none())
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
          "block", [](const Bank& b) { return b.config().block; },
          "Samples per block of the full band.")
      .def_property_readonly(
          "rate", [](const Bank& b) { return b.config().rate; }, "The full-band rate in Hz.")
      .def_property_readonly(
          "plugin", [](const Bank& b) { return b.path(); },
          "The path of the SubbandMixer library loaded.")
      .def_property_readonly(
          "delay", [](const Bank& b) { return b.report().delay; },
          "The bank delay of analysis and synthesis together, in full-band samples, as the\n"
          "plug-in reports it: (taps-1)*(2**stages-1).")
      .def_property_readonly("subband_count", &Bank::count,
                             "stages+1 (octave tree) or 2**stages (uniform tree).")
      .def_property_readonly(
          "subband_lengths",
          [](const Bank& b) {
            std::vector<int32_t> l;
            for (int32_t p = 0; p < b.count(); ++p) l.push_back(b.length(p));
            return l;
          },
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
      .def("analyze", &Bank::Analyze, py::arg("x"),
           R"(Splits a whole signal into its subbands.

x: (n,) or (channels, n), any real dtype (float64 C-contiguous is read in place).
Returns a list of arrays, lowest subband first, each (k*subband_lengths[p],) or
(channels, k*subband_lengths[p]), where k blocks cover x and the bank delay's tail,
so that synthesize gives all of x back (as kvhost analyze writes its files).
Raises ValueError for an empty or 3-dimensional x.)")
      .def("synthesize", &Bank::Synthesize, py::arg("bands"), py::arg("align") = false,
           py::arg("length") = py::none(), py::arg("gains") = py::none(),
           R"(Rebuilds the full-band signal from its subbands.

bands:  a list of arrays, one per subband, lowest first, as analyze gives them.
align:  False: the output is delayed by the bank delay, as the plug-in's output is in
        its host; True: that delay is dropped, so the output lines up with the input.
length: samples per channel to keep (default: all that the bands rebuild); pass
        len(x) to get the input's length back.
gains:  {subband: dB} scales subbands before synthesis, None mutes one (kvhost synth
        --gain). The bank cancels the aliasing of each split only when both halves
        come back as they left: around the edges of a muted or scaled subband, within
        the prototype's transition band, it stays (up to about -6 dB right at a muted
        band's edge), falling to the prototype's stop-band level away from the edge.
Raises ValueError for bands of another count, length or shape, or a bad gain.)")
      .def(
          "splitter",
          [](const Bank& b, int32_t channels) {
            if (channels < 1)
              throw BadValue("channels takes 1 or more, not '" + std::to_string(channels) + "'");
            return std::make_unique<SplitterObject>(b.libraries(), b.config(), channels);
          },
          py::arg("channels") = 1,
          "A Splitter: the analysis half as a stream, one SubbandSplitter instance per channel.")
      .def(
          "mixer",
          [](const Bank& b, int32_t channels) {
            if (channels < 1)
              throw BadValue("channels takes 1 or more, not '" + std::to_string(channels) + "'");
            return std::make_unique<MixerObject>(b.libraries(), b.config(), channels);
          },
          py::arg("channels") = 1,
          "A Mixer: the synthesis half as a stream, one SubbandMixer instance per channel.")
      .def("response", &Bank::Response, py::arg("gains") = py::none(),
           R"(The round trip's magnitude response and aliasing, as kvhost response measures it.

An impulse at each of the 2**stages positions of the bank's period goes through
analysis, the gains and synthesis; the mean of their spectra is the magnitude
response, what differs between them is the aliasing the bank leaves.
gains: as for synthesize.
Returns (f, magnitude_db, aliasing_db), three arrays over 0 to rate/2.)")
      .def("__repr__", [](const Bank& b) { return "subbandmixer.Bank(" + b.Describe() + ")"; });

  py::class_<SplitterObject> splitter(
      module, "Splitter",
      "The analysis half as a stream of blocks (Bank.splitter()): state kept from one call\n"
      "to the next. One thread at a time per stream; streams run in parallel.");
  splitter.def_property_readonly("channels", &SplitterObject::channels, "Channels it runs.")
      .def_property_readonly("subband_lengths", &SplitterObject::Lengths,
                             "Samples of each subband per block, lowest first.")
      .def("reset", &SplitterObject::Reset, py::call_guard<py::gil_scoped_release>(),
           "Back to the state of a stream that has only seen silence.");
  AddFastMethod(splitter, &splitterProcess);

  py::class_<MixerObject> mixer(
      module, "Mixer",
      "The synthesis half as a stream of blocks (Bank.mixer()): state kept from one call\n"
      "to the next. One thread at a time per stream; streams run in parallel.");
  mixer.def_property_readonly("channels", &MixerObject::channels, "Channels it runs.")
      .def_property_readonly("subband_lengths", &MixerObject::Lengths,
                             "Samples of each subband per block, lowest first.")
      .def("reset", &MixerObject::Reset, py::call_guard<py::gil_scoped_release>(),
           "Back to the state of a stream that has only seen silence.");
  AddFastMethod(mixer, &mixerProcess);

  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const BadValue& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const LibraryFailure& e) {
      PyErr_SetString(PyExc_OSError, e.what());
    }
  });
}
