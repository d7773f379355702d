// kvvalidate: checks a plug-in library of this framework before a host loads it. The library
// is loaded once first, under a short watchdog; then every check runs in a child process of
// its own with a watchdog, so a crash or a hang is reported with the check's name and the
// step it was at, and the other checks still run (validate/Runner.h).
#include <cstdio>
#include <string>

#include "validate/Options.h"
#include "validate/Runner.h"

int main(int argc, char** argv) {
  Options options;
  std::string text;
  switch (ParseOptions(argc, argv, &options, &text)) {
    case ParseEnd::ANSWER:
      std::fputs(text.c_str(), stdout);
      return kExitPassed;
    case ParseEnd::REFUSE:
      std::fprintf(stderr, "kvvalidate: %s\n", text.c_str());
      return kExitUnusable;
    case ParseEnd::RUN:
      break;
  }
  if (IsChild(options)) return RunAsChild(options);
  if (options.list) {
    ListChecks();
    return kExitPassed;
  }
  return Validate(options);
}
