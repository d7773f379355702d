// The Python side of the module's calls: arguments and arrays taken as NumPy users give
// them, with the one-line errors the documents promise, and every failure of the native
// side turned into its Python exception in one place.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "bankhost/WholeSignal.h"
#include "python/Native.h"

namespace sbm {

namespace py = pybind11;

// An argument of the wrong type: TypeError.
struct BadType : BadValue {
  using BadValue::BadValue;
};
// A stream that another thread is using: RuntimeError.
struct Busy : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A signal handler raised between runs of blocks (Ctrl-C): its Python error is already set.
struct Interrupted {};

// Sets the Python error for `error`: ValueError, TypeError, OSError, RuntimeError, or the
// Python error already raised. The one place where the native side's failures are mapped.
void SetPythonError(std::exception_ptr error);

// What a value reads as in a message: its str(), and the name of its type.
std::string Shown(py::handle value);
std::string TypeName(py::handle value);

// A whole number given for the argument `name`, whose values are `values` (the words after
// "takes"): a Python int or any integer with __index__, not a bool; with `wholeFloat`, a
// float holding a whole number too. One line otherwise, BadType for another type and
// BadValue for a number out of range.
int64_t WholeNumber(py::handle value, const std::string& name, const char* values,
                    bool wholeFloat = false);
// A str given for `name`; BadType otherwise.
std::string Text(py::handle value, const std::string& name, const char* values);
// None, or a whole number for `name`.
std::optional<int64_t> OptionalWholeNumber(py::handle value, const std::string& name,
                                           const char* values);

// A signal as the bank reads it: float32 (float16 too) stays float32, every other real
// dtype, integers and booleans included, becomes float64 by value, as scipy.signal takes
// them; complex, datetime, timedelta, string and object arrays are refused in one line.
// Arrays already float32 or float64 (native order, aligned) are read where they lie, with
// any strides; anything else is converted once.
struct Signal {
  py::array array;
  bool single = false;  // float32
  int axis = 0;         // the time axis, 0 or 1
  int64_t channels = 1, frames = 0;
};
// `axis` as given (an int, negative from the end); `what` names the array in messages. With
// a `block` length, a two-dimensional signal that reads as (frames, channels) along the
// wrong axis is refused before anything is allocated (WrongAxisProblem).
Signal ReadSignal(py::handle value, py::handle axis, const std::string& what, int32_t block = 0);
// The same array as float64, for bands of mixed dtypes.
void AsDouble(Signal* signal);

template <typename T>
Strided<const T> ReadView(const Signal& signal);
template <typename T>
Strided<T> WriteView(const py::array& array, const Signal& like);

// A new array shaped like `like` with `frames` samples along its time axis, in its dtype.
py::array NewLike(const Signal& like, int64_t frames);
// The caller's out= array for a result shaped like NewLike(like, frames): that dtype,
// C-contiguous, writable, this shape; BadValue naming `what` otherwise.
py::array OutArray(py::handle value, const Signal& like, int64_t frames, const char* what,
                   int64_t index = -1);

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
                  std::vector<int64_t>* samples);

}  // namespace sbm
