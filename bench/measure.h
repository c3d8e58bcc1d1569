// bench/measure.h: one measurement of the benchmark and the CPU clock it is timed by.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <time.h>

namespace bench {

// Work done once per call, the bytes of unpacked data it stands for, and its figures per round.
// run returns the CPU seconds the work took, or a negative value on a wrong result.
struct Measure {
  std::string key;  // "decode-one/ours", "crc/zlib crc32", "arcv/test corpus", ...
  double bytes = 0;
  std::function<double()> run;
  std::vector<double> rates;    // MB/s, one per round
  std::vector<double> seconds;  // CPU seconds of one run, one per round
  bool failed = false;
};

inline double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace bench
