#pragma once
// Console output as usual, plus each figure's real time kept for the ratio lines printed after
// the run: the median when repetitions are asked for (--benchmark_repetitions), else the single
// run. Each benchmark program's main prints its figures against their baselines with it.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) times_[run.run_name.str()] = run.GetAdjustedRealTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians_[run.run_name.str()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const std::string& figure, const std::string& baseline) const {
    const auto& source = medians_.empty() ? times_ : medians_;
    auto f = source.find(figure);
    auto b = source.find(baseline);
    if (f == source.end() || b == source.end() || b->second <= 0.0) return;
    std::printf("ratio %s / %s = %.3f\n", figure.c_str(), baseline.c_str(), f->second / b->second);
  }

private:
  std::map<std::string, double> times_;
  std::map<std::string, double> medians_;
};

// Runs the benchmarks with a RatioReporter, then prints the ratio of each {figure, baseline}.
inline int RunWithRatios(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const auto& [figure, baseline] : pairs) reporter.PrintRatio(figure, baseline);
  return 0;
}

}  // namespace bench
