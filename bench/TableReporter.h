// A console reporter that also keeps the items per second of every run, by benchmark
// name, so that a binary can print its table of rates and ratios at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto rate = run.counters.find("items_per_second");
      if (run.run_type == Run::RT_Iteration && rate != run.counters.end())
        rates[run.benchmark_name()] = rate->second.value;
    }
  }
  std::map<std::string, double> rates;
};
