// bench/codec_bench.cpp: decoding and encoding speed (MB/s of unpacked data) and packed size
// on the benchmark corpus, per kind of file and for the whole corpus as one stream, beside the
// same machine's gzip -d and gzip -6 on the same data, run as subprocesses in the same run.
//
// Decoding goes through DecodeStep with 8 KB input and output chunks, the way the pumps drive
// it. Encoding packs file by file. All times are wall-clock (gzip runs in a child process).
//
//   codec_bench [--corpus=DIR] [benchmark flags]      (or SETUP16_CORPUS=DIR; default ./corpus)
//
// Every benchmark runs three times; the summary at the end compares the best of each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "decompress/decoder.h"
#include "pack/encoder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t ChunkSize = 8192;
const char* const Kinds[] = {"pe", "text", "inf", "bmp"};

struct Set {
  std::string name;           // a kind, "corpus" (every file), or "all.bin" (one stream)
  std::vector<Bytes> files;   // packed and decoded one by one
  std::size_t rawBytes = 0;
  fs::path joined;            // the files one after the other, for gzip
};

struct Figures {
  double megabytesPerSecond = 0;
  double packedBytes = 0;
};

fs::path corpusDirectory;
fs::path scratchDirectory;
std::map<std::string, Set> sets;
std::map<std::string, Figures> results;  // "decode/pe", "encode-best/pe", "gzip-d/pe", ...

Bytes ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

void WriteFile(const fs::path& path, const std::vector<Bytes>& parts) {
  std::ofstream file(path, std::ios::binary);
  for (const Bytes& part : parts) {
    file.write(reinterpret_cast<const char*>(part.data()), static_cast<std::streamsize>(part.size()));
  }
}

bool LoadCorpus() {
  if (!fs::is_regular_file(corpusDirectory / "all.bin")) return false;
  scratchDirectory = fs::temp_directory_path() / ("codec_bench." + std::to_string(::getpid()));
  fs::create_directories(scratchDirectory);
  Set& corpus = sets["corpus"];
  corpus.name = "corpus";
  for (const char* kind : Kinds) {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(corpusDirectory / kind)) {
      if (entry.is_regular_file()) paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    Set& set = sets[kind];
    set.name = kind;
    for (const fs::path& path : paths) {
      set.files.push_back(ReadFile(path));
      set.rawBytes += set.files.back().size();
      corpus.files.push_back(set.files.back());
    }
    corpus.rawBytes += set.rawBytes;
    set.joined = scratchDirectory / (std::string(kind) + ".bin");
    WriteFile(set.joined, set.files);
  }
  corpus.joined = scratchDirectory / "corpus.bin";
  WriteFile(corpus.joined, corpus.files);
  Set& all = sets["all.bin"];
  all.name = "all.bin";
  all.files.push_back(ReadFile(corpusDirectory / "all.bin"));
  all.rawBytes = all.files.back().size();
  all.joined = corpusDirectory / "all.bin";
  return true;
}

// Decodes one stream as the compressed pump does: 8 KB chunks of packed bytes, and for each the
// step until the chunk is used up, each time into an empty 8 KB output buffer.
std::size_t DecodeLikeThePump(const Bytes& stream, Bytes& output) {
  decompress::ResetDecoder();
  std::size_t produced = 0;
  bool unfinished = true;
  for (std::size_t start = 0; start < stream.size() && unfinished; start += ChunkSize) {
    const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(ChunkSize, stream.size() - start));
    std::uint16_t inputPosition = 0;
    while (inputPosition < length && unfinished) {
      std::uint16_t outputPosition = 0;
      unfinished = decompress::DecodeStep(stream.data() + start, output.data(), inputPosition,
                                          outputPosition, length, ChunkSize);
      produced += outputPosition;
      benchmark::DoNotOptimize(output.data());
    }
  }
  return produced;
}

double Seconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count();
}

void Record(benchmark::State& state, const std::string& key, std::size_t rawBytes,
            double packedBytes, double seconds) {
  const double rate = static_cast<double>(rawBytes) * static_cast<double>(state.iterations()) /
                      seconds / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(rawBytes) * state.iterations());
  state.counters["MB/s"] = rate;
  state.counters["ratio"] = packedBytes / static_cast<double>(rawBytes);
  // The machine may be shared: the summary keeps the best run of each, ours and gzip's alike.
  Figures& figures = results[key];
  figures.megabytesPerSecond = std::max(figures.megabytesPerSecond, rate);
  figures.packedBytes = packedBytes;
}

// The packed streams of a set (best parse), made once.
const std::vector<Bytes>& PackedStreams(const std::string& name) {
  static std::map<std::string, std::vector<Bytes>> packed;
  std::vector<Bytes>& streams = packed[name];
  if (streams.empty()) {
    for (const Bytes& file : sets.at(name).files) streams.push_back(pack::EncodeStream(file, pack::Parse::Best));
  }
  return streams;
}

void Decode(benchmark::State& state, const std::string& name) {
  const Set& set = sets.at(name);
  const std::vector<Bytes>& streams = PackedStreams(name);
  double packed = 0;
  for (const Bytes& stream : streams) packed += static_cast<double>(stream.size());
  Bytes output(ChunkSize);
  std::size_t produced = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    produced = 0;
    for (const Bytes& stream : streams) produced += DecodeLikeThePump(stream, output);
  }
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  if (produced != set.rawBytes) state.SkipWithError("decoded size differs from the input");
  Record(state, "decode/" + name, set.rawBytes, packed, seconds);
}

void Encode(benchmark::State& state, const std::string& name, pack::Parse parse,
            const char* label) {
  const Set& set = sets.at(name);
  double packed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    packed = 0;
    for (const Bytes& file : set.files) packed += static_cast<double>(pack::EncodeStream(file, parse).size());
  }
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  Record(state, std::string("encode-") + label + "/" + name, set.rawBytes, packed, seconds);
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

void GzipCompress(benchmark::State& state, const std::string& name) {
  const Set& set = sets.at(name);
  const fs::path packedPath = scratchDirectory / (name + ".gz");
  const std::string command = "gzip -6 -c " + Quoted(set.joined) + " > " + Quoted(packedPath);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!Run(command)) state.SkipWithError("gzip -6 failed");
  }
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  Record(state, "gzip-6/" + name, set.rawBytes, static_cast<double>(fs::file_size(packedPath)), seconds);
}

void GzipDecompress(benchmark::State& state, const std::string& name) {
  const Set& set = sets.at(name);
  const fs::path packedPath = scratchDirectory / (name + ".d.gz");
  if (!Run("gzip -6 -c " + Quoted(set.joined) + " > " + Quoted(packedPath))) {
    state.SkipWithError("gzip -6 failed");
    return;
  }
  const std::string command = "gzip -d -c " + Quoted(packedPath) + " > /dev/null";
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!Run(command)) state.SkipWithError("gzip -d failed");
  }
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  Record(state, "gzip-d/" + name, set.rawBytes, static_cast<double>(fs::file_size(packedPath)), seconds);
}

void Configure(benchmark::internal::Benchmark* benchmark) {
  benchmark->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(3)->MinTime(1.0);
}

void RegisterAll() {
  std::vector<std::string> names(std::begin(Kinds), std::end(Kinds));
  names.push_back("corpus");
  names.push_back("all.bin");
  for (const std::string& name : names) {
    benchmark::RegisterBenchmark(("Decode/" + name).c_str(), Decode, name)->Apply(Configure);
    benchmark::RegisterBenchmark(("GzipDecompress/" + name).c_str(), GzipDecompress, name)->Apply(Configure);
  }
  for (const std::string& name : names) {
    if (name == "all.bin") continue;  // encoding is measured file by file
    benchmark::RegisterBenchmark(("EncodeGreedy/" + name).c_str(), Encode, name, pack::Parse::Greedy, "greedy")->Apply(Configure);
    benchmark::RegisterBenchmark(("EncodeFast/" + name).c_str(), Encode, name, pack::Parse::Fast, "fast")->Apply(Configure);
    benchmark::RegisterBenchmark(("EncodeBest/" + name).c_str(), Encode, name, pack::Parse::Best, "best")->Apply(Configure);
  }
  for (const std::string& name : names) {
    benchmark::RegisterBenchmark(("Gzip6/" + name).c_str(), GzipCompress, name)->Apply(Configure);
  }
}

void PrintRatio(const char* what, const std::string& ours, const std::string& theirs) {
  const auto a = results.find(ours);
  const auto b = results.find(theirs);
  if (a == results.end() || b == results.end()) return;
  std::printf("  %-44s %8.1f MB/s vs %8.1f MB/s = %.3fx\n", what, a->second.megabytesPerSecond,
              b->second.megabytesPerSecond, a->second.megabytesPerSecond / b->second.megabytesPerSecond);
}

void PrintSizes(const std::string& name) {
  const auto greedy = results.find("encode-greedy/" + name);
  const auto fast = results.find("encode-fast/" + name);
  const auto best = results.find("encode-best/" + name);
  if (greedy == results.end() || fast == results.end() || best == results.end()) return;
  const double base = greedy->second.packedBytes;
  std::printf("  %-8s greedy %11.0f  fast %11.0f (%+.2f%%)  best %11.0f (%+.2f%%)  raw %zu\n",
              name.c_str(), base, fast->second.packedBytes, 100 * (fast->second.packedBytes / base - 1),
              best->second.packedBytes, 100 * (best->second.packedBytes / base - 1), sets.at(name).rawBytes);
}

void PrintSummary() {
  std::printf("\nSummary (speed ratios measured in this run, best of three each):\n");
  PrintRatio("decode all.bin (one stream) / gzip -d", "decode/all.bin", "gzip-d/all.bin");
  for (const char* kind : Kinds) {
    PrintRatio((std::string("decode ") + kind + " / gzip -d").c_str(), std::string("decode/") + kind,
               std::string("gzip-d/") + kind);
  }
  for (const char* label : {"best", "fast", "greedy"}) {
    for (const std::string name : {"corpus", "pe", "text", "inf", "bmp"}) {
      PrintRatio(("encode " + std::string(label) + " " + name + " / gzip -6").c_str(),
                 "encode-" + std::string(label) + "/" + name, "gzip-6/" + name);
    }
  }
  std::printf("Packed sizes, file by file, against the greedy parse:\n");
  for (const std::string name : {"corpus", "pe", "text", "inf", "bmp"}) PrintSizes(name);
}

}  // namespace

int main(int argc, char** argv) {
  const char* fromEnvironment = std::getenv("SETUP16_CORPUS");
  corpusDirectory = fromEnvironment != nullptr ? fromEnvironment : "corpus";
  std::vector<char*> arguments;
  for (int k = 0; k < argc; ++k) {
    const std::string argument = argv[k];
    if (argument.rfind("--corpus=", 0) == 0) {
      corpusDirectory = argument.substr(9);
    } else {
      arguments.push_back(argv[k]);
    }
  }
  if (!LoadCorpus()) {
    std::fprintf(stderr,
                 "codec_bench: no corpus at %s (its all.bin is missing).\n"
                 "Build it once (about a minute, it installs its tools with apt-get):\n"
                 "    ../shared/bench/make-corpus.sh %s\n"
                 "then run codec_bench --corpus=DIR or set SETUP16_CORPUS=DIR.\n",
                 corpusDirectory.c_str(), corpusDirectory.c_str());
    return 2;
  }
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  fs::remove_all(scratchDirectory);
  return 0;
}
