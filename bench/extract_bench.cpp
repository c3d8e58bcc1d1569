// bench/extract_bench.cpp: arcv's extraction of many small members into one folder beside its
// test of the same archive, at 2,500 to 20,000 members, so that the cost per member can be seen
// to stay flat (a lookup in a folder must not read the whole folder). arcv runs in-process.
//
//   extract_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "arcv/cli/session.h"

namespace {

namespace fs = std::filesystem;

// The scratch folder with one archive per member count, made once.
const fs::path& Scratch() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "extract_bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return folder;
}

std::string ArchiveOf(long members) {
  static std::map<long, std::string> made;
  auto found = made.find(members);
  if (found != made.end()) return found->second;
  std::vector<pack::Member> list;
  for (long i = 0; i < members; ++i) {
    const std::string text = "member " + std::to_string(i) + "\r\n";
    list.push_back(pack::MakeMember("SUB\\F" + std::to_string(i) + ".TXT",
                                    std::vector<std::uint8_t>(text.begin(), text.end()), pack::Storage::Stored));
  }
  const pack::WrittenArchive written = pack::WriteArchive(list);
  const std::string path = (Scratch() / ("M" + std::to_string(members) + ".ARV")).string();
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(written.volumes.at(0).data()),
            static_cast<std::streamsize>(written.volumes.at(0).size()));
  return made[members] = path;
}

int Arcv(std::vector<std::string> words) {
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  return arcv::RunArcv(static_cast<int>(argv.size()), argv.data());
}

void Test(benchmark::State& state) {
  const std::string archive = ArchiveOf(state.range(0));
  for (auto _ : state) {
    if (Arcv({"test", "-q", "--progress=never", archive}) != 0) state.SkipWithError("test failed");
  }
  state.counters["members/s"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

void Extract(benchmark::State& state) {
  const std::string archive = ArchiveOf(state.range(0));
  const std::string out = (Scratch() / "out").string();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    if (Arcv({"extract", "-q", "--progress=never", "-d", out, archive}) != 0) state.SkipWithError("extract failed");
  }
  state.counters["members/s"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
  fs::remove_all(out);
}

BENCHMARK(Test)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Extract)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(Scratch(), ignored);
  return 0;
}
