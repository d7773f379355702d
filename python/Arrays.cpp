/*
 * Turns Python arguments into the numbers, strings and strided sample views the bank works on, and
 * C++ exceptions into Python errors. Input arrays pass through ReadSignal, which checks kind,
 * dimensions and axis and converts the samples only when Readable turns the array down; ReadBands
 * does this for each subband and brings the set to one sample type. Result arrays come from
 * NewLike or are checked by OutArray, both against a Signal already read. ReadView and WriteView
 * then divide byte strides by the sample size, relying on the whole-sample strides Readable has
 * checked.
 */
#include "python/Arrays.h"

#include <cmath>
#include <vector>

namespace sbm {

namespace {

// NumPy's flags, by the numbers pybind11 names.
constexpr int kAligned = py::detail::npy_api::NPY_ARRAY_ALIGNED_;
constexpr int kWriteable = py::detail::npy_api::NPY_ARRAY_WRITEABLE_;

[[noreturn]] void Refuse(const std::string& name, const char* values, const std::string& shown) {
  throw BadValue(name + " takes " + values + ", not '" + shown + "'");
}

[[noreturn]] void RefuseType(py::handle value, const std::string& name, const char* values) {
  throw BadType(name + " takes " + values + ", not the " + TypeName(value) + " '" + Shown(value) +
                "'");
}

// float32 or float64, native order, aligned, strides whole samples: the bank reads it.
bool Readable(const py::array& a, bool single) {
  // Dtype equality includes byte order, so a byte-swapped float32 array fails here and is
  // converted rather than read as garbage.
  const bool dtype =
      single ? a.dtype().equal(py::dtype::of<float>()) : a.dtype().equal(py::dtype::of<double>());
  if (!dtype || (a.flags() & kAligned) == 0) return false;
  // Views count strides in samples, so the division must leave nothing over: a float32 stride of 6
  // bytes leaves 2 and is refused, while a reversed array's -4 passes.
  for (py::ssize_t i = 0; i < a.ndim(); ++i)
    if (a.strides(i) % a.itemsize() != 0) return false;
  return true;
}

// Whatever Python error NumPy raises here is replaced by a BadType naming the argument.
py::array AsArray(py::handle value, const std::string& what) {
  try {
    return py::module_::import("numpy").attr("asarray")(value);
  } catch (py::error_already_set&) {
    throw BadType(what + " must be an array of numbers, not " + TypeName(value));
  }
}

// Written as Python shows a tuple: one dimension keeps its trailing comma, "(480,)", and two give
// "(2, 480)".
std::string ShapeText(const std::vector<py::ssize_t>& shape) {
  std::string text = "(";
  for (size_t i = 0; i < shape.size(); ++i)
    text += std::to_string(shape[i]) + (shape.size() == 1 ? "," : i + 1 < shape.size() ? ", " : "");
  return text + ")";
}

std::vector<py::ssize_t> ShapeLike(const Signal& like, int64_t frames) {
  std::vector<py::ssize_t> shape(like.array.shape(), like.array.shape() + like.array.ndim());
  shape[static_cast<size_t>(like.axis)] = static_cast<py::ssize_t>(frames);
  return shape;
}

}  // namespace

// Rethrowing recovers the exception's real type, and the order of the handlers matters: derived
// types must come before their bases, with std::exception last. Busy has no handler of its own and
// reaches that last one, which makes it a RuntimeError.
void SetPythonError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const Interrupted&) {
    // The handler's error is set already.
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (const BadType& e) {
    // BadType derives from BadValue, so behind that handler it would surface as ValueError.
    PyErr_SetString(PyExc_TypeError, e.what());
  } catch (const BadValue& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const LibraryFailure& e) {
    PyErr_SetString(PyExc_OSError, e.what());
  } catch (const py::builtin_exception& e) {
    e.set_error();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
}

std::string Shown(py::handle value) { return py::str(value).cast<std::string>(); }

std::string TypeName(py::handle value) {
  return py::type::handle_of(value).attr("__name__").cast<std::string>();
}

int64_t WholeNumber(py::handle value, const std::string& name, const char* values,
                    bool wholeFloat) {
  // Python's bool is a subclass of int and would pass the index check below as 0 or 1.
  if (PyBool_Check(value.ptr())) RefuseType(value, name, values);
  if (wholeFloat && PyFloat_Check(value.ptr())) {
    const double d = PyFloat_AsDouble(value.ptr());
    // The limit lies just under 2^53 (about 9.007e15), so each accepted float stands for exactly
    // one integer and the cast to int64_t cannot overflow.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15)
      Refuse(name, values, Shown(value));
    return static_cast<int64_t>(d);
  }
  if (!PyIndex_Check(value.ptr())) RefuseType(value, name, values);
  py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!number) throw py::error_already_set();
  int overflow = 0;
  // A number too large for long long is reported through `overflow` without a Python error being
  // set, so the refusal can quote the value.
  const long long n = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  if (overflow != 0) Refuse(name, values, Shown(value));
  return n;
}

std::string Text(py::handle value, const std::string& name, const char* values) {
  if (!PyUnicode_Check(value.ptr())) RefuseType(value, name, values);
  return value.cast<std::string>();
}

std::optional<int64_t> OptionalWholeNumber(py::handle value, const std::string& name,
                                           const char* values) {
  if (value.is_none()) return std::nullopt;
  return WholeNumber(value, name, values);
}

Signal ReadSignal(py::handle value, py::handle axis, const std::string& what, int32_t block) {
  py::array source = py::isinstance<py::array>(value) ? py::reinterpret_borrow<py::array>(value)
                                                      : AsArray(value, what);
  const char kind = source.dtype().kind();
  if (kind == 'c')
    throw BadType(what + " holds complex numbers (" + Shown(source.dtype()) +
                  "): the bank takes real samples; pass the real part, or each part in a call "
                  "of its own");
  if (kind == 'M' || kind == 'm')
    throw BadType(what + " holds " + Shown(source.dtype()) + " values, not samples");
  if (kind != 'f' && kind != 'i' && kind != 'u' && kind != 'b')
    throw BadType(what + " must be an array of numbers, not of " + Shown(source.dtype()));
  const py::ssize_t ndim = source.ndim();
  if (ndim < 1 || ndim > 2)
    throw BadValue(what +
                   " must be (frames,), (channels, frames), or (frames, channels) with "
                   "axis=0, not " +
                   std::to_string(ndim) + "-dimensional");
  const int64_t given = WholeNumber(axis, "axis", "an axis of the array, -1 (the last) or 0");
  if (given < -ndim || given >= ndim)
    throw BadValue("axis " + std::to_string(given) + " is out of bounds for " + what + ", " +
                   std::to_string(ndim) + "-dimensional");
  // Made from its parts, never default-constructed: an empty py::array is a new NumPy
  // array, a heap call on the audio path.
  const bool single = kind == 'f' && source.itemsize() <= 4;
  // With two dimensions, axis -1 becomes 1 and the channels lie on axis 1 - 1 = 0; with one
  // dimension there is no other axis to ask, and the channel count is 1.
  const int time = static_cast<int>(given < 0 ? given + ndim : given);
  const int64_t frames = source.shape(time), channels = ndim == 1 ? 1 : source.shape(1 - time);
  // A block of 0, the default and what ReadBands leaves it at, skips the wrong-axis check.
  if (block > 0 && ndim == 2) {
    const std::string wrong = WrongAxisProblem(frames, channels, block, static_cast<int>(given));
    if (!wrong.empty()) throw BadValue(what + ": " + wrong);
  }
  // Float16, integers, booleans, wider floats, swapped byte order and misaligned data end up here;
  // the new array keeps the shape, so `time`, `channels` and `frames` still hold.
  if (!Readable(source, single)) {
    // Converted once, into an array of the dtype the bank reads.
    py::array converted(single ? py::dtype::of<float>() : py::dtype::of<double>(),
                        std::vector<py::ssize_t>(source.shape(), source.shape() + ndim));
    py::module_::import("numpy").attr("copyto")(converted, source, py::arg("casting") = "unsafe");
    source = converted;
  }
  return Signal{std::move(source), single, time, channels, frames};
}

// Only the array and its sample type change; axis, channels and frames stay valid because the
// shape does. Each float32 value is exact in float64.
void AsDouble(Signal* s) {
  if (!s->single) return;
  s->array = py::array(py::module_::import("numpy").attr("asarray")(s->array, "float64"));
  s->single = false;
}

// `T` must be the array's sample type, since the data pointer is cast unchecked. For a float32
// C-contiguous array of shape (2, 480) with time on axis 1, the strides of 4 and 1920 bytes become
// a frame stride of 1 and a channel stride of 480.
template <typename T>
Strided<T> WriteView(const py::array& a, const Signal& like) {
  Strided<T> v;
  v.data = static_cast<T*>(const_cast<void*>(a.data()));
  const auto size = static_cast<int64_t>(sizeof(T));
  v.frames = a.shape(like.axis);
  v.frameStride = a.strides(like.axis) / size;
  v.channels = a.ndim() == 1 ? 1 : a.shape(1 - like.axis);
  v.channelStride = a.ndim() == 1 ? 0 : a.strides(1 - like.axis) / size;
  return v;
}

// Shares WriteView's stride arithmetic, with the signal serving as its own model; the result is
// const again, so the input is not written through it.
template <typename T>
Strided<const T> ReadView(const Signal& s) {
  const Strided<T> v = WriteView<T>(s.array, s);
  return {v.data, v.channels, v.frames, v.channelStride, v.frameStride};
}

// The header only declares these templates, so the sample types used elsewhere have to be
// instantiated here.
template Strided<const double> ReadView<double>(const Signal&);
template Strided<const float> ReadView<float>(const Signal&);
template Strided<double> WriteView<double>(const py::array&, const Signal&);
template Strided<float> WriteView<float>(const py::array&, const Signal&);

// `signals` and `samples` must already hold one entry per subband, as they are filled by index.
// Frame counts may differ between bands and are judged together by CountBlocks, whose nonempty
// text becomes the error.
int64_t ReadBands(py::handle bands, py::handle axis, const BankConfig& config,
                  const BlockLayout& layout, std::vector<Signal>* signals,
                  std::vector<int64_t>* samples) {
  const auto count = static_cast<Py_ssize_t>(layout.lengths.size());
  if (!PyList_Check(bands.ptr()) && !PyTuple_Check(bands.ptr()))
    throw BadValue("bands must be a list of arrays, one per subband, lowest first");
  // This macro does no type check of its own and depends on the list or tuple test above.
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
  // One float64 band among float32 ones moves the whole set to float64, so that a single sample
  // type serves every band.
  if (mixed)
    for (Signal& s : *signals) AsDouble(&s);
  for (size_t p = 0; p < signals->size(); ++p) (*samples)[p] = (*signals)[p].frames;
  int64_t blocks = 0;
  const std::string problem = CountBlocks(*samples, layout, &blocks);
  if (!problem.empty()) throw BadValue(problem);
  return blocks;
}

// The samples are left uninitialized, so the caller has to fill the whole array.
py::array NewLike(const Signal& like, int64_t frames) {
  return py::array(like.single ? py::dtype::of<float>() : py::dtype::of<double>(),
                   ShapeLike(like, frames));
}

py::array OutArray(py::handle value, const Signal& like, int64_t frames, const char* what,
                   int64_t index) {
  // Checked without a heap call: with out= arrays the streams make none.
  bool fits = py::isinstance<py::array>(value);
  if (fits) {
    const auto a = py::reinterpret_borrow<py::array>(value);
    fits = Readable(a, like.single) && (a.flags() & py::array::c_style) != 0 &&
           (a.flags() & kWriteable) != 0 && a.ndim() == like.array.ndim();
    // Only the time axis is held to `frames`; the other must match the input's channels. For an
    // input of shape (2, 480) on axis 1 and 960 frames, only (2, 960) fits. Testing `fits` first
    // keeps shape() from being asked for an axis the array lacks.
    for (py::ssize_t i = 0; fits && i < a.ndim(); ++i)
      fits = a.shape(i) == (i == like.axis ? frames : like.array.shape(i));
  }
  if (!fits)
    throw BadValue(std::string(what) + (index >= 0 ? "[" + std::to_string(index) + "]" : "") +
                   " must be a writable " + (like.single ? "float32" : "float64") +
                   " C-contiguous array of shape " + ShapeText(ShapeLike(like, frames)));
  return py::reinterpret_borrow<py::array>(value);
}

}  // namespace sbm
