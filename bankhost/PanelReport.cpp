/*
 * Configures an instance, checks that it is the expected plug-in and copies its texts into a
 * report, ending with one reason at the first step that fails. The library overload wraps the
 * instance one in a short-lived host and can add the prototype's taps.
 */
#include "bankhost/PanelReport.h"

#include "bankhost/Prototype.h"

bool ReadPanelReport(ReferenceHost& panel, const BankConfig& config, PanelReport* report,
                     std::string* why) {
  // Another plug-in of the framework (the analysis half, say) loads as well: name it.
  if (const std::string name = panel.created() ? panel.Name() : ""; name != "SubbandMixer") {
    *why = name.empty() ? "the plug-in gave no instance"
                        : "this library is " + name +
                              ", not SubbandMixer: name the library of the synthesis half";
    return false;
  }
  if (!ConfigureBank(panel, config.settings, config.blockLength, why)) {
    *why = ConfigurationRefused(config, *why);
    return false;
  }
  *report = PanelReport{};
  report->info = panel.ReadText(PROP_INFO);
  report->delay = ReportedDelay(panel);
  // By now *report has been reset and partly filled, so after false its contents are not a usable
  // report.
  if (report->delay < 0) {
    *why = "the plug-in reports no bank delay: " + report->info;
    return false;
  }
  report->subbandRates = panel.ReadText(PROP_SUBBAND_SAMPLE_RATE);
  report->subbandRanges = panel.ReadText(PROP_SUBBAND_RANGE);
  return true;
}

bool ReadPanelReport(const PluginLibrary& mixer, const BankConfig& config, bool taps,
                     PanelReport* report, std::string* why) {
  if (!mixer.loaded()) {
    *why = mixer.error();
    return false;
  }
  {
    // The inner scope destroys this instance before the probe below creates its own.
    ReferenceHost panel(mixer, config.blockLength, config.sampleRate);
    if (!ReadPanelReport(panel, config, report, why)) return false;
  }
  if (!taps) return true;
  report->taps = ProbePrototype(mixer, config.settings.filterType, why);
  // Tested before the taps, so that a library failure replaces whatever reason the probe left.
  if (mixer.failed()) {
    *why = mixer.error();
    return false;
  }
  return !report->taps.empty();
}
