// The Python module `subbandmixer`: the bank on NumPy arrays. Every sample goes through the
// real plug-in libraries, SubbandSplitter for analysis and SubbandMixer for synthesis, hosted
// by slot exactly as kvhost hosts them, so the module gives kvhost's bits. This file binds
// the Bank; the streams are Streams.cpp's, the arrays are read in Arrays.cpp, and the block
// and edge arithmetic is bankhost's (WholeSignal).
#include <Python.h>
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "bankhost/Response.h"
#include "bankhost/WholeSignal.h"
#include "python/Arrays.h"
#include "python/Docstrings.h"
#include "python/Native.h"
#include "python/Streams.h"

namespace py = pybind11;
using namespace sbm;

namespace {

// A whole-signal call runs one channel at a time through one instance of each half, reset
// between channels, and checks for signals between runs of about BlocksPerRun blocks: a
// pending Ctrl-C stops it there (only the main thread sees signals).
const BetweenRuns kCheckSignals = [] {
  // The block loops call this with the GIL released, and PyErr_CheckSignals may run Python signal
  // handlers, so the GIL has to be taken first. It's given back when held goes out of scope, also
  // when the next line throws.
  py::gil_scoped_acquire held;
  // A nonzero result means that a handler raised and the Python error, such as KeyboardInterrupt,
  // is already set. Interrupted therefore carries no message: it only has to unwind the block
  // loop.
  if (PyErr_CheckSignals() != 0) throw Interrupted{};
};

}  // namespace

// ---------------------------------------------------------------------------------------
// The bank

class Bank {
 public:
  // Takes bare handles, so that an argument of the wrong type reaches the checks below and gets
  // their message instead of pybind11's list of overloads. Settings are checked before a library
  // is looked for, which means that a bad setting is reported even where no plug-in can be loaded.
  Bank(py::handle tree, py::handle stages, py::handle filter, py::handle layout, py::handle block,
       py::handle rate, py::handle plugin)
      : m_plugin(py::reinterpret_borrow<py::object>(plugin)) {
    // A filter given as a number is turned into its decimal text, 2 into "2", so that
    // ParseSettings resolves names and numbers in one place.
    const std::string filterText =
        PyUnicode_Check(filter.ptr())
            ? filter.cast<std::string>()
            : std::to_string(WholeNumber(filter, "filter", FILTER_VALUES));
    const BankSettings settings =
        ParseSettings(Text(tree, "tree", TREE_VALUES), WholeNumber(stages, "stages", STAGES_VALUES),
                      filterText, Text(layout, "layout", LAYOUT_VALUES));
    // The last argument lets rate be a float holding a whole number, such as 44100.0; stages and
    // block are read without it. The layout is derived after this check, because splitting a block
    // over the subbands needs a length that divides evenly.
    m_config = CheckBlockAndRate(settings, WholeNumber(block, "block", BLOCK_VALUES),
                                 WholeNumber(rate, "rate", RATE_VALUES, true));
    m_layout = LayoutOf(m_config);
    if (plugin.is_none()) {
      m_path = DefaultMixerPath();
    } else {
      // os.fsdecode takes a str, bytes or path object and refuses other types with a TypeError.
      py::module_ os = py::module_::import("os");
      m_path = LibraryPathAsGiven(Shown(os.attr("fsdecode")(plugin)));
      // Kept as an absolute path, so that a pickled bank still finds the library when it's
      // unpickled in another current folder.
      m_plugin = os.attr("path").attr("abspath")(m_path);
    }
    // Loading a library and asking it for its report can take a while, so other Python threads may
    // run meanwhile. From here to the end of the constructor no Python object may be touched.
    py::gil_scoped_release released;
    m_libraries = std::make_shared<const Libraries>(m_path);
    // Read once and kept. Analyze, Synthesize, Response and the streams all take the delay from
    // this report, so they use the number the plug-in states and not one computed here.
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
    // The order is that of the constructor's parameters, since unpickling passes t[0] to t[6]
    // straight to it. A default bank gives ('octave', 4, '32C', 'parallel', 1024, 48000, None).
    return py::make_tuple(settings().IsOctaveTree() ? "octave" : "uniform", settings().numStages,
                          FilterName(settings().filterType),
                          settings().inputStructure != 0 ? "serial" : "parallel",
                          m_config.blockLength, m_config.sampleRate, m_plugin);
  }
  std::string Describe() const {
    // The text reads as the constructor call that makes the bank again; the path goes through repr
    // so that quotes and backslashes in it are escaped.
    return "subbandmixer.Bank(" + SettingsText(m_config) +
           (m_plugin.is_none() ? "" : ", plugin=" + Shown(py::repr(m_plugin))) + ")";
  }

  // A stream of either half over `channels` channels.
  template <class Object>
  std::unique_ptr<Object> Stream(py::handle channels) const {
    // The stream gets its own share of the libraries, so they stay loaded when the Bank is
    // collected before the stream.
    return std::make_unique<Object>(m_libraries, m_config,
                                    WholeNumber(channels, "channels", "1 to 1024"), m_report.delay);
  }

  // Lowest subband first, in the order of the layout's lengths. At the defaults these are 3000,
  // 3000, 6000, 12000 and 24000 Hz, which add up to the full-band rate just as the lengths add up
  // to the block.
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

  // Reads x, makes the output arrays while the GIL is held, then runs the blocks through a fresh
  // Analysis with the GIL released. As the filters belong to the call and not to the Bank, several
  // threads may call this on one bank without mixing their state.
  py::object Analyze(py::handle signal, py::handle axis) {
    const Signal x = ReadSignal(signal, axis, "x", m_config.blockLength);
    if (x.frames == 0) throw BadValue("x holds no samples");
    if (x.channels == 0) throw BadValue("x holds no channels");
    // Covers the delay as well as the signal, because aligned synthesis reads that many samples
    // past the signal's end; without the tail the last samples couldn't be rebuilt.
    const int64_t blocks = AnalysisBlocks(x.frames, m_report.delay, m_config.blockLength);
    py::list bands;
    for (int32_t length : m_layout.lengths) bands.append(NewLike(x, blocks * length));
    // Calls the lambda with a float or a double, used for its type alone, so that one body serves
    // both sample types.
    WithSampleType(x.single, [&](auto sample) {
      using T = decltype(sample);
      std::vector<Strided<T>> views;
      // The views point into the arrays that the list bands owns, and it outlives the run. They're
      // made before the GIL is released, as the cast touches Python objects.
      for (py::handle band : bands) views.push_back(WriteView<T>(band.cast<py::array>(), x));
      py::gil_scoped_release released;
      // One channel wide however many channels x has: the channels go through it one after
      // another.
      Analysis run(m_libraries, m_config, 1);
      RunScratch scratch(m_layout, run.channels(), Chunk());
      AnalyzeBlocks<T>(run, m_layout, ReadView<T>(x), views.data(), blocks, scratch,
                       &kCheckSignals);
    });
    // The axis is stored as the caller gave it, together with the signal's length, for Synthesize
    // to fall back on.
    return py::module_::import("subbandmixer").attr("Bands")(bands, x.frames, axis);
  }

  // Checks the gains, align, axis and length and reads the subbands before it allocates the
  // output, so a refused argument costs no large array. The run itself then mirrors Analyze, with
  // a Synthesis of its own for each call.
  py::array Synthesize(py::handle bands, py::handle axisGiven, py::handle alignGiven,
                       py::handle lengthGiven, py::handle gains) {
    const std::vector<double> factors = Factors(gains);
    // A real bool is required, so 0, 1 or a string is refused and not read by its truth value.
    if (!PyBool_Check(alignGiven.ptr()))
      throw BadType("align takes True or False, not the " + TypeName(alignGiven) + " '" +
                    Shown(alignGiven) + "'");
    const bool align = alignGiven.ptr() == Py_True;
    const bool remembered =
        py::isinstance(bands, py::module_::import("subbandmixer").attr("Bands"));
    py::object axis = py::reinterpret_borrow<py::object>(axisGiven);
    if (axis.is_none()) axis = remembered ? bands.attr("axis") : py::int_(-1);
    py::object length = py::reinterpret_borrow<py::object>(lengthGiven);
    // The remembered length applies to aligned output alone. Delayed output starts with the bank's
    // delay, so cutting it to the signal's length would lose the signal's end.
    if (length.is_none() && remembered && align) length = bands.attr("length");
    const std::optional<int64_t> kept =
        OptionalWholeNumber(length, "length", "a number of samples per channel, or None");
    std::vector<Signal> signals(m_layout.lengths.size());
    std::vector<int64_t> samples(m_layout.lengths.size());
    const int64_t blocks = ReadBands(bands, axis, m_config, m_layout, &signals, &samples);
    KeptSpan span;
    // Works out which part of the rebuilt samples is kept, or returns a message when it can't be.
    // For 5000 samples through the default bank, 6 blocks rebuild 6144; aligned, the first 465 are
    // dropped and the next 5000 kept.
    const std::string problem =
        PlanKept(blocks, m_config.blockLength, m_report.delay, align, kept, &span);
    if (!problem.empty()) throw BadValue(problem);
    py::array y = NewLike(signals[0], span.frames);
    // The first subband's sample type is used to read all of them, so ReadBands has to leave them
    // with one type in common.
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

  // Gets one row of samples per impulse position from ImpulseResponses, transforms the rows with
  // NumPy and lets ResponseTally turn the spectra into decibels. The GIL is released for the
  // plug-in part and held again for the NumPy part.
  py::tuple Response(py::handle gains) {
    const std::vector<double> factors = Factors(gains);
    int64_t length = 0;
    std::vector<double> rows;
    {
      py::gil_scoped_release released;
      rows = ImpulseResponses(m_libraries, m_config, m_report.delay, factors, &length);
    }
    // Made from the same settings, delay and block length as the plan inside ImpulseResponses, so
    // that period is the number of rows in the data copied below.
    const ResponsePlan plan = PlanResponse(settings(), m_report.delay, m_config.blockLength);
    const int64_t n = plan.points;  // the grid kvhost response draws
    py::array_t<double> table(
        {static_cast<py::ssize_t>(plan.period), static_cast<py::ssize_t>(length)});
    std::copy(rows.begin(), rows.end(), table.mutable_data());
    // The transform is n points long, whatever the length of a row. The result is brought to
    // contiguous complex doubles, because the loop below steps from row to row by pointer,
    // tally.bins() values at a time.
    auto spectra =
        py::array_t<std::complex<double>, py::array::c_style | py::array::forcecast>::ensure(
            py::module_::import("numpy.fft")
                .attr("rfft")(table, py::arg("n") = n, py::arg("axis") = 1));
    ResponseTally tally(plan.period, n);
    for (int32_t r = 0; r < plan.period; ++r) tally.Add(spectra.data() + r * tally.bins());
    const int64_t bins = tally.bins();
    py::array_t<double> f(bins), magnitude(bins), aliasing(bins);
    for (int64_t k = 0; k < bins; ++k) {
      // The index is made a double before it's multiplied, so the product with the rate can't
      // overflow an integer. For an even n the last bin, k = n/2, lands on rate/2.
      f.mutable_at(k) = static_cast<double>(k) * m_config.sampleRate / static_cast<double>(n);
      magnitude.mutable_at(k) = tally.RoundTripDb(k);
      aliasing.mutable_at(k) = tally.AliasingDb(k);
    }
    return py::make_tuple(f, magnitude, aliasing);
  }

 private:
  // The number of blocks handed over at a time; it sizes the scratch buffers and so sets how often
  // Ctrl-C is looked for.
  int64_t Chunk() const { return BlocksPerRun(m_config.blockLength); }

  // Turns the dict into one factor per subband, lowest first. None leaves the entries empty, and
  // GainFactors still returns a factor for each subband, so the callers need no case for missing
  // gains.
  std::vector<double> Factors(py::handle gains) const {
    std::vector<Gain> entries;
    if (!gains.is_none()) {
      if (!py::isinstance<py::dict>(gains))
        throw BadType("gains must be a dict {subband: dB or None (muted)}, not " + TypeName(gains));
      for (auto [key, value] : py::reinterpret_borrow<py::dict>(gains)) {
        // A Python bool is also an int, so without the second test the key True would be taken as
        // subband 1. The values are tested for bool in the same way below.
        if (!py::isinstance<py::int_>(key) || PyBool_Check(key.ptr()))
          throw BadValue("gains: the keys are subband numbers, not '" + Shown(key) + "'");
        Gain g{key.cast<int64_t>(), 0.0, false, Shown(value)};
        const bool number =
            (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value)) &&
            !PyBool_Check(value.ptr());
        // A value that's neither a mute nor a number is passed on as NaN, with its text kept in
        // shown, so the wording of the refusal stays in GainFactors.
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
  // Derived from m_config; the order of its lengths is the subband order of the lists that Analyze
  // returns and Synthesize takes.
  BlockLayout m_layout;
  py::object m_plugin;  // the library as named (an absolute path), or None
  // The path that was loaded, set in either case, whereas m_plugin stays None for the default
  // library.
  std::string m_path;
  // Shared with the runs and streams made from this bank, so the libraries outlast whichever of
  // them goes last.
  std::shared_ptr<const Libraries> m_libraries;
  PanelReport m_report;
};

PYBIND11_MODULE(subbandmixer, module) {
  py::options options;
  options.disable_function_signatures();  // each docstring starts with its own
  module.doc() = doc::kModule;
  module.attr("__version__") = SUBBANDMIXER_VERSION;
  // Run in the module's own namespace, so that the class is found as subbandmixer.Bands: Analyze
  // and Synthesize look it up by that name, and so does pickle.
  py::exec(doc::kBandsClass, module.attr("__dict__"));
  py::register_exception_translator([](std::exception_ptr p) {
    if (p) SetPythonError(p);
  });

  py::class_<Bank> bank(module, "Bank", doc::kBank);
  // The defaults below must match the signature text in doc::kInit, which is what help() shows.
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
            // A copy, so that writing to the returned array leaves the bank's stored report as it
            // was.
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
      .def("splitter", &Bank::Stream<SplitterObject>, py::arg("channels") = 1, doc::kSplitter)
      .def("mixer", &Bank::Stream<MixerObject>, py::arg("channels") = 1, doc::kMixer)
      .def("response", &Bank::Response, py::arg("gains") = py::none(), doc::kResponse)
      .def("__repr__", &Bank::Describe)
      .def(py::pickle(
          [](const Bank& b) { return b.State(); },
          [](const py::tuple& t) { return Bank(t[0], t[1], t[2], t[3], t[4], t[5], t[6]); }));

  // Registers the stream classes. pybind11 looks a return type up when the method is called, so
  // this may follow the definitions of splitter and mixer, but those calls can't return a stream
  // until it has run.
  DefineStreams(module);
}
