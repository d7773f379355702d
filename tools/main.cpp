// kvhost, the command-line host: runs SubbandMixer through the reference host, as the host
// application would, on sound files. This file wires the command line to the commands,
// each of which registers its own options, and puts CLI11's messages in kvhost's words.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/AtomicFile.h"
#include "tools/Commands.h"
#include "tools/Interrupt.h"
#include "tools/Report.h"

namespace {

// The command line parsed so far names this command, or none.
CLI::App* CommandOf(CLI::App& app) {
  for (CLI::App* sub : app.get_subcommands()) return sub;
  return nullptr;
}

// "demo, analyze, synth, edit, info and response" (`last` the last joining word).
std::string CommandList(CLI::App& app, const char* last) {
  const std::vector<CLI::App*> all = app.get_subcommands([](CLI::App*) { return true; });
  std::string list;
  for (size_t i = 0; i < all.size(); ++i)
    list += (i == 0                ? ""
             : i + 1 == all.size() ? std::string(" ") + last + " "
                                   : ", ") +
            all[i]->get_name();
  return list;
}

// Edits between two words, for the did-you-mean of an unknown option.
size_t Distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// "--stage (did you mean --stages?)": the nearest long option of `command`, if near.
std::string WithSuggestion(const std::string& word, CLI::App* command) {
  if (word.rfind("--", 0) != 0) return "'" + word + "'";
  const std::string name = word.substr(0, word.find('='));
  std::string best;
  size_t bestDistance = 3;
  for (const CLI::Option* o : command->get_options()) {
    for (const std::string& l : o->get_lnames()) {
      const size_t d = Distance(name, "--" + l);
      if (d < bestDistance) bestDistance = d, best = "--" + l;
    }
  }
  return "'" + word + "'" + (best.empty() ? "" : " (did you mean " + best + "?)");
}

// The option word (as typed: "-o", "--stages") that the command line ends on, where it
// names an option of `command`: the one CLI11 ran out of arguments for.
std::string LastOptionGiven(CLI::App* command, int argc, char** argv) {
  for (int i = argc - 1; i > 0; --i) {
    std::string word = argv[i];
    if (word.size() < 2 || word[0] != '-') continue;
    word = word.substr(0, word.find('='));
    if (command->get_option_no_throw(word) != nullptr) return word;
  }
  return "";
}

// What a user calls an option: its long name, else its short one, else (a positional) the
// words of the help.
std::string OptionName(const CLI::Option* o) {
  if (!o->get_lnames().empty()) return "--" + o->get_lnames()[0];
  if (!o->get_snames().empty()) return "-" + o->get_snames()[0];
  const std::string& name = o->get_name();
  if (name == "inputs") return "the subband files";
  if (name == "input") return "the full-band file";
  return name;
}

// CLI11's own messages, in the words the documentation promises: which error it is decides
// the words, and the parser's state (what is left over, which required option has no
// value, which option the line ends on) names the option. CLI11's English is shown only
// for errors the parsers below raise themselves (Refuse), whose text is kvhost's.
std::string Explain(const CLI::ParseError& e, CLI::App& app, CLI::App* command, int argc,
                    char** argv) {
  const std::string help =
      command == nullptr ? "kvhost --help" : "kvhost " + command->get_name() + " --help";
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    if (command == nullptr) {
      const std::vector<std::string> extras = app.remaining();
      return "'" + (extras.empty() ? std::string() : extras[0]) +
             "' is not a command; the commands are " + CommandList(app, "and") + " (" + help + ")";
    }
    // In the order given, each with the nearest option it might have meant.
    std::string list;
    for (const std::string& extra : command->remaining())
      list += (list.empty() ? "" : ", ") + WithSuggestion(extra, command);
    return "does not take " + list + " (" + help + " lists what it takes)";
  }
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
    if (command == nullptr) return "name a command: " + CommandList(app, "or") + " (" + help + ")";
    for (const CLI::Option* o : command->get_options())
      if (o->get_required() && o->count() == 0) return "needs " + OptionName(o) + " (" + help + ")";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && command != nullptr)
    if (const std::string word = LastOptionGiven(command, argc, argv); !word.empty())
      return word + " needs a value (" + help + ")";
  return e.what();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "kvhost: runs the SubbandMixer plug-in the way its host does, on sound files.\n"
      "It splits full-band recordings into subbands with the matching analysis bank and\n"
      "rebuilds them through the plug-in, block by block."};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("kvhost ") + KVHOST_VERSION);
  const std::vector<Command> commands{AddDemoCommand(app),  AddAnalyzeCommand(app),
                                      AddSynthCommand(app), AddEditCommand(app),
                                      AddInfoCommand(app),  AddResponseCommand(app)};
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // --help, --version
  } catch (const CLI::ParseError& e) {
    CLI::App* command = CommandOf(app);
    if (command == nullptr && argc > 1 && argv[1][0] != '-') {
      std::fprintf(stderr, "kvhost: '%s' is not a command; the commands are %s (kvhost --help)\n",
                   argv[1], CommandList(app, "and").c_str());
      return 1;
    }
    std::fprintf(stderr, "kvhost%s: %s\n",
                 command == nullptr ? "" : (" " + command->get_name()).c_str(),
                 Explain(e, app, command, argc, argv).c_str());
    return 1;
  }
  for (const Command& c : commands) {
    if (!c.app->parsed()) continue;
    const std::string name = c.app->get_name();
    CatchInterrupts(name.c_str());
    SetReplacementNotes([name](const std::string& note) { Warn(name.c_str(), note); });
    int status = 1;
    // An exception that reaches this far has unwound the run's files (their destructors
    // remove the temporaries); what the table still holds goes too, so the run ends as
    // any failed one does: one line, status 1, nothing left behind.
    try {
      status = c.run();
    } catch (const std::bad_alloc&) {
      RemoveWhatTheRunMade();
      status = Fail(name.c_str(),
                    "out of memory (a smaller --block, fewer stages or fewer -j workers need "
                    "less; ulimit -v shows the limit)");
    } catch (const std::exception& e) {
      RemoveWhatTheRunMade();
      status = Fail(name.c_str(), std::string("stopped on an internal error: ") + e.what());
    }
    if (status != 0)
      RemoveMadeFolders();
    else
      KeepMadeFolders();
    return status;
  }
  return 1;
}
