/*
 * Gives Python the two stream classes and their `process` methods. A call has its raw arguments
 * sorted by ProcessArguments, then runs inside Guarded, which turns a C++ exception into a Python
 * error. The body takes the stream's guard first, because the views and scratch it uses belong to
 * the stream object, checks the arrays while it still holds the GIL, and releases the GIL for the
 * filtering. DefineStreams registers both classes and attaches `process` to each as a plain
 * CPython method.
 */
#include "python/Streams.h"

#include <pybind11/stl.h>

#include "python/Docstrings.h"

namespace sbm {

namespace {

// The `process` methods' arguments: the input, then `out` and `axis` by position or keyword.
bool ProcessArguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** input,
                      PyObject** out, PyObject** axis) {
  // Made on the first call and never released, so the default axis costs no new object per call
  // and the borrowed pointer stays valid.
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
  // Keyword values follow the positional ones in args: for process(x, axis=0) nargs is 1 and the
  // value for k = 0 is args[1]. The nargs tests send an argument given both ways to the error
  // branch.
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

// CPython calls these methods as C functions, so no C++ exception may leave them. When the catch
// runs, the body's locals are gone and the GIL is held again, as setting a Python error requires.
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
    // Taken before any member is written. Take throws instead of waiting: the thread that owns the
    // guard needs the GIL to finish its call, so waiting here with the GIL held would deadlock.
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
    // Declared last so that it is destroyed first: the GIL is back before the arrays drop their
    // references and before the guard opens, also when the run throws.
    py::gil_scoped_release released;
    WithSampleType(x.single, [&](auto sample) {
      using T = decltype(sample);
      AnalyzeBlocks<T>(s.m_run, s.m_layout, ReadView<T>(x), s.template Views<T>(), blocks,
                       s.m_scratch, nullptr);
    });
    // release() passes the reference on without touching its count, which matters because the GIL
    // is not held yet.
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
    // m_signals outlives the call, so its references are dropped here, on errors too. Declared
    // after the guard and before the GIL release, this runs with the GIL back and the stream still
    // guarded.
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

// Adds a vectorcall method to a bound class, for the audio path (see the top of the file).
void AddFastMethod(py::handle cls, PyMethodDef* method) {
  // The descriptor keeps the pointer to `method`, so the PyMethodDef must outlive the class; it
  // also checks the type of self before a call reaches the function.
  PyObject* descriptor = PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(cls.ptr()), method);
  if (descriptor == nullptr) throw py::error_already_set();
  py::setattr(cls, method->ml_name, py::reinterpret_steal<py::object>(descriptor));
}

// The detour through void (*)() avoids compiler warnings about casting between unlike function
// types. The METH flags below tell CPython the real signature, so flags and signature must change
// together.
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
  // `name` is captured as a pointer, so it must live as long as the class, as the literals passed
  // below do. copy.copy goes through __reduce__ too and is refused as well.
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

// Neither class is given a constructor, so Python code cannot build a stream by calling the class.
void DefineStreams(py::module_& module) {
  py::class_<SplitterObject> splitter(
      module, "Splitter", (std::string(doc::kSplitterClass) + doc::kStreamNotes).c_str());
  DefineStream(splitter, "Splitter", &splitterProcess);
  py::class_<MixerObject> mixer(module, "Mixer",
                                (std::string(doc::kMixerClass) + doc::kStreamNotes).c_str());
  DefineStream(mixer, "Mixer", &mixerProcess);
}

}  // namespace sbm
