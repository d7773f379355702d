// kvhost info: what the plug-in shows the host's panel for a configuration.
#include <cstdio>

#include "bankhost/Prototype.h"
#include "tools/Bank.h"
#include "tools/Commands.h"
#include "tools/Options.h"
#include "tools/Report.h"

namespace {

struct InfoOptions {
  CommonOptions common;
  bool taps = false;  // also print the prototype's coefficients
};

// Prints the report from a live plug-in instance set up with the given settings. A library that
// will not load or gives no instance ends the command at once, but refused settings do not: the
// properties and pins are still listed, with the reason at the end.
int Run(const InfoOptions& options) {
  const char* cmd = "info";
  std::string why;
  const BankConfig& o = options.common.bank;
  auto library = OpenLibrary(options.common.plugin, &why);
  if (!library) return Fail(cmd, why);
  ReferenceHost host(*library, o.blockLength, o.sampleRate);
  if (!host.created()) return Fail(cmd, "the plug-in gave no instance");
  // The reason for a refusal stays in why until the warning below the pins, so nothing in between
  // may write to it.
  const bool configured = ConfigureBank(host, o.settings, o.blockLength, &why);

  char name[13] = {};
  int32_t value = 0;
  int32_t record[5] = {};
  library->defProps()(name, &value, record);
  std::fprintf(Out(), "%s (%s)\n", host.Name().c_str(), LibraryPath(options.common.plugin).c_str());
  std::fprintf(Out(),
               "  its defaults record, read before any instance exists, names %d input pins and "
               "%d output pin (the pins below are the instance's, for these settings)\n",
               record[0], record[1]);
  std::fprintf(Out(), "  settings: %s\n\nProperties, in the order the plug-in registers them:\n",
               DescribeBank(o).c_str());
  for (const RecordedProperty& p : host.properties()) {
    const PropertyDescriptor& d = p.descriptor;
    std::string notes = d.editable ? "setting" : "read-only";
    if (!p.choices.empty()) {
      notes += "; choices:";
      for (size_t i = 0; i < p.choices.size(); ++i)
        notes += (i == 0 ? " " : ", ") + p.choices[i].label;
    }
    if (p.choiceRecordKind == CHOICE_SWITCH)
      notes += "; states: " + p.onLabel + " (1), " + p.offLabel + " (0)";
    // The width 22 appears twice, for the label and for the blank before the notes on the second
    // line; change both together to keep the columns in step.
    std::fprintf(Out(), "  %s%s\n  %s[id %d, %s]\n", Indent(d.label, 22).c_str(),
                 host.Show(d.propertyId).c_str(), std::string(22, ' ').c_str(), d.propertyId,
                 notes.c_str());
  }
  std::fprintf(Out(), "\nInput pins:\n");
  for (int32_t p = 0; p < host.InputPinCount(); ++p) {
    std::string pin;
    host.PinName(p, PIN_INPUT, &pin);
    std::fprintf(Out(), "  %3d  %s%5d samples per block", p, Indent(pin, 12).c_str(),
                 host.InputBlockLength(p));
    // Pin p stands for subband p only in the parallel layout, where each subband has its own pin.
    // A serial pin carries them all, and after a refused configuration the edges would describe a
    // bank the plug-in does not have.
    if (o.settings.inputStructure == 0 && configured) {
      double low, high;
      SubbandEdges(o, p, &low, &high);
      std::fprintf(Out(), "  subband %d: %s to %s Hz at %s Hz", p, Fixed(low, 1).c_str(),
                   Fixed(high, 1).c_str(), Fixed(SubbandRate(o, p), 2).c_str());
    }
    std::fprintf(Out(), "\n");
  }
  std::string out;
  host.PinName(0, PIN_OUTPUT, &out);
  std::fprintf(Out(), "Output pin:\n    0  %s%5d samples per block\n", Indent(out, 12).c_str(),
               host.OutputBlockLength());
  if (!configured) std::fprintf(Out(), "\nwarning: %s\n", why.c_str());
  // Tests configured as well, so this warning and the one above cannot both appear.
  if (const std::string odd = OddStageWarning(o); configured && !odd.empty()) Warn(cmd, odd);
  if (!options.taps) return 0;

  // The coefficients as the plug-in itself gives them back, not from a table of ours.
  const std::vector<double> h = ProbePrototype(*library, o.settings.filterType, &why);
  if (h.empty()) return Fail(cmd, why);
  std::fprintf(Out(),
               "\nPrototype %s, %zu taps h[0] … h[%zu] (the low-pass half-band filter; the "
               "synthesis taps are 2·h):\n",
               FilterName(o.settings.filterType), h.size(), h.size() - 1);
  // The blank before a value that is not negative takes the place of the minus sign, so the digits
  // line up.
  for (size_t n = 0; n < h.size(); ++n)
    std::fprintf(Out(), "  %3zu  %s%s\n", n, h[n] < 0 ? "" : " ", Shortest(h[n]).c_str());
  return 0;
}

}  // namespace

Command AddInfoCommand(CLI::App& app) {
  // The parser keeps pointers into this object, and they are used after this function returns. The
  // shared pointer captured by the returned callback keeps it alive, so the Command must be held
  // until parsing and running are over.
  auto options = std::make_shared<InfoOptions>();
  CLI::App* c = app.add_subcommand(
      "info", "show the plug-in's properties, texts and pins for the given settings");
  // The last two arguments choose the wording of the help; they do not change which values are
  // accepted.
  AddBankOptions(c, &options->common, Defaults::kFixed, Side::kSynthesis);
  c->add_flag("--taps", options->taps, "also print the prototype's coefficients");
  return {c, [options] { return Run(*options); }};
}
