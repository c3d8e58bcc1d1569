// bench/codec_bench.cpp: the codec's speeds and sizes beside its peers, measured the same way:
// CPU time of the same work on the same data, in-process through each library (8 KB input
// chunks into an 8 KB output buffer, as the pumps drive our decoder), or, for arcv's test,
// create and extract beside gzip, zstd, xz and bzip2 on the same files, CPU time of whole
// processes (user + system, from wait4; arcv with --jobs 1). Every measurement runs once
// per round, the rounds interleaving them all, so that a busy machine slows each alike; the
// table gives the median of the rounds and their spread (lowest..highest).
//
//   codec_bench [--corpus=DIR] [--rounds=N] [--only=WORD,...] [--small=N,...] [--arcv=PATH]
//
//   --corpus  the corpus of bench/make-corpus.sh (or SETUP16_CORPUS; default ./corpus)
//   --rounds  rounds of every measurement (default 5)
//   --only    run only the measurements whose key holds one of the words (the keys are those
//             of the list it prints, e.g. decode-one/ours, encode/best, program/gzip -d)
//   --small   member counts for extracting many small members into one folder (default 2500;
//             0 leaves the rows out)
//   --arcv    the arcv program to run (default: the one built beside this benchmark)
//
// The library's rows decode all.bin held as a one-member archive in memory through the C API
// (open the reader, test the member: decode and checksum, nothing written): on one thread by CPU
// time, and one reader beside two readers on two threads by wall-clock time (those need two
// free cores).
//
// Pin it to one core on a shared machine: taskset -c 3 codec_bench ... (not for the two-thread row)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "archive/crc.h"
#include "bench/measure.h"
#include "bench/peers.h"
#include "bench/process_runs.h"
#include "decompress/decoder.h"
#include "pack/archive_writer.h"
#include "pack/encoder.h"
#include "setup16/setup16.h"

namespace {

namespace fs = std::filesystem;
using bench::Bytes;
using bench::ChunkSize;

const char* const Kinds[] = {"pe", "text", "inf", "bmp"};

struct Corpus {
  std::vector<Bytes> files;                                   // every file, kind by kind, each in name order
  std::map<std::string, std::vector<std::size_t>> kindFiles;  // kind -> indexes into files
  std::size_t rawBytes = 0;
  Bytes all;  // all.bin: the corpus as one file
};

using bench::CpuSeconds;
using bench::Measure;
using bench::Median;

// Runs work (true when right) until at least MinimumSeconds of CPU have gone, so that short
// work is not lost in the clock's resolution; returns the CPU seconds per run.
constexpr double MinimumSeconds = 0.2;
double TimedBy(double (*clock)(), const std::function<bool()>& work) {
  const double start = clock();
  int runs = 0;
  double elapsed = 0;
  do {
    if (!work()) return -1;
    ++runs;
    elapsed = clock() - start;
  } while (elapsed < MinimumSeconds);
  return elapsed / runs;
}
double Timed(const std::function<bool()>& work) { return TimedBy(CpuSeconds, work); }

// The same by the wall clock, for work on several threads.
double WallSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
double WallTimed(const std::function<bool()>& work) { return TimedBy(WallSeconds, work); }

Bytes ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

bool LoadCorpus(const fs::path& directory, Corpus& corpus) {
  if (!fs::is_regular_file(directory / "all.bin")) return false;
  for (const char* kind : Kinds) {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(directory / kind)) {
      if (entry.is_regular_file()) paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
      corpus.kindFiles[kind].push_back(corpus.files.size());
      corpus.files.push_back(ReadFile(path));
      corpus.rawBytes += corpus.files.back().size();
    }
  }
  corpus.all = ReadFile(directory / "all.bin");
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
      unfinished = decompress::DecodeStep(stream.data() + start, output.data(), inputPosition, outputPosition, length,
                                          static_cast<std::uint16_t>(ChunkSize));
      produced += outputPosition;
    }
  }
  return produced;
}

double TotalSize(const std::vector<Bytes>& parts) {
  double total = 0;
  for (const Bytes& part : parts) total += static_cast<double>(part.size());
  return total;
}

struct Bench {
  Corpus corpus;
  std::vector<Measure> measures;
  std::map<std::string, double> packedBytes;  // "best", "lh1", "zlib -6", ...: corpus file by file
  std::map<std::string, double> extras;       // figures that are not rates
  Bytes chunk = Bytes(ChunkSize);
  std::list<Bytes> streams;  // packed data the measures decode (stable places)
  std::list<std::vector<Bytes>> memberStreams;
  std::vector<std::string> only;

  bool Wanted(const std::string& key) const {
    if (only.empty()) return true;
    return std::any_of(only.begin(), only.end(), [&](const std::string& word) {
      // A word within the key, or a key (a group) the word lies within.
      return key.find(word) != std::string::npos || word.find(key) != std::string::npos;
    });
  }

  void Add(const std::string& key, double bytes, std::function<double()> run) {
    if (!Wanted(key)) return;
    measures.push_back(Measure{key, bytes, std::move(run), {}, {}, false});
  }
};

void AddDecoders(Bench& bench) {
  Corpus& corpus = bench.corpus;
  // Ours: the best parse, as arcv create writes it.
  const Bytes* one = &bench.streams.emplace_back();
  if (bench.Wanted("decode-one/ours")) bench.streams.back() = pack::EncodeStream(corpus.all, pack::Parse::Best);
  const double allBytes = static_cast<double>(corpus.all.size());
  bench.Add("decode-one/ours", allBytes, [&bench, one, allBytes] {
    return Timed([&] { return static_cast<double>(DecodeLikeThePump(*one, bench.chunk)) == allBytes; });
  });
  std::vector<Bytes>* members = &bench.memberStreams.emplace_back();
  if (bench.Wanted("decode-members/ours")) {
    for (const Bytes& file : corpus.files) members->push_back(pack::EncodeStream(file, pack::Parse::Best));
  }
  const double rawBytes = static_cast<double>(corpus.rawBytes);
  bench.Add("decode-members/ours", rawBytes, [&bench, members, rawBytes] {
    return Timed([&] {
      std::size_t produced = 0;
      for (const Bytes& stream : *members) produced += DecodeLikeThePump(stream, bench.chunk);
      return static_cast<double>(produced) == rawBytes;
    });
  });
  for (const bench::PeerCodec& peer : bench::PeerCodecs()) {
    const std::string name = std::string(peer.name) + " (" + peer.decoder + ")";
    if (bench.Wanted("decode-one/" + name)) {
      const Bytes* packed = &bench.streams.emplace_back(peer.pack(corpus.all));
      bench.Add("decode-one/" + name, allBytes, [&bench, packed, peer, allBytes] {
        return Timed([&] {
          return static_cast<double>(peer.unpack(*packed, static_cast<std::size_t>(allBytes), bench.chunk)) == allBytes;
        });
      });
    }
    if (!peer.perMember || !bench.Wanted("decode-members/" + name)) continue;
    std::vector<Bytes>* streams = &bench.memberStreams.emplace_back();
    for (const Bytes& file : corpus.files) streams->push_back(peer.pack(file));
    bench.packedBytes[peer.name] = TotalSize(*streams);
    bench.Add("decode-members/" + name, rawBytes, [&bench, streams, peer, rawBytes] {
      return Timed([&] {
        std::size_t produced = 0;
        for (std::size_t k = 0; k < streams->size(); ++k) {
          produced += peer.unpack((*streams)[k], bench.corpus.files[k].size(), bench.chunk);
        }
        return static_cast<double>(produced) == rawBytes;
      });
    });
  }
}

// One reader on the archive in memory tests its one member.
bool TestWithLibrary(const Bytes& archive) {
  setup16_reader* reader = nullptr;
  if (setup16_reader_open_memory(archive.data(), archive.size(), nullptr, &reader) != SETUP16_OK) return false;
  const bool sound = setup16_reader_test(reader, 0) == SETUP16_OK;
  setup16_reader_close(reader);
  return sound;
}

void AddLibrary(Bench& bench) {
  if (!bench.Wanted("library/")) return;
  // The member packed as arcv create packs it: the best parse.
  const pack::WrittenArchive written = pack::WriteArchive({pack::MakeMember("all.bin", bench.corpus.all)});
  if (written.volumes.size() != 1) return;
  const Bytes* archive = &bench.streams.emplace_back(written.volumes[0]);
  const double bytes = static_cast<double>(bench.corpus.all.size());
  bench.Add("library/decode-one", bytes, [archive] { return Timed([archive] { return TestWithLibrary(*archive); }); });
  bench.Add("library/one reader, wall clock", bytes,
            [archive] { return WallTimed([archive] { return TestWithLibrary(*archive); }); });
  bench.Add("library/two readers on two threads, wall clock", 2 * bytes, [archive] {
    return WallTimed([archive] {
      bool first = false;
      bool second = false;
      std::thread a([&] { first = TestWithLibrary(*archive); });
      std::thread b([&] { second = TestWithLibrary(*archive); });
      a.join();
      b.join();
      return first && second;
    });
  });
}

void AddChecksums(Bench& bench) {
  const Bytes& all = bench.corpus.all;
  const double bytes = static_cast<double>(all.size());
  // The same 8 KB calls as the pumps make.
  std::uint32_t expected = archive::CrcStart;
  for (std::size_t at = 0; at < all.size(); at += ChunkSize) {
    const std::size_t count = std::min(ChunkSize, all.size() - at);
    for (std::size_t k = 0; k < count; ++k) {
      expected = (expected >> 8) ^ archive::CrcTable[(expected ^ all[at + k]) & 0xFF];
    }
  }
  bench.Add("crc/ours", bytes, [&all, expected] {
    return Timed([&] {
      std::uint32_t crc = archive::CrcStart;
      for (std::size_t at = 0; at < all.size(); at += ChunkSize) {
        archive::UpdateCrc32(crc, all.data() + at, static_cast<std::uint16_t>(std::min(ChunkSize, all.size() - at)));
      }
      return crc == expected;
    });
  });
  bench.Add("crc/bytewise", bytes, [&all, expected] {
    return Timed([&] {
      std::uint32_t crc = archive::CrcStart;
      for (const std::uint8_t byte : all) crc = (crc >> 8) ^ archive::CrcTable[(crc ^ byte) & 0xFF];
      return crc == expected;
    });
  });
  if (!bench::HaveZlib()) return;
  bench.Add("crc/zlib crc32", bytes, [&all, expected] {
    return Timed([&] {
      std::uint32_t crc = 0;
      for (std::size_t at = 0; at < all.size(); at += ChunkSize) {
        crc = bench::ZlibCrc32(crc, all.data() + at, std::min(ChunkSize, all.size() - at));
      }
      return ~crc == expected;
    });
  });
}

void AddEncoders(Bench& bench) {
  const double rawBytes = static_cast<double>(bench.corpus.rawBytes);
  const struct {
    const char* label;
    pack::Parse parse;
  } parses[] = {{"best", pack::Parse::Best}, {"fast", pack::Parse::Fast}, {"greedy", pack::Parse::Greedy}};
  for (const auto& parse : parses) {
    const std::string key = std::string("encode/") + parse.label;
    if (!bench.Wanted(key)) continue;
    double& packed = bench.packedBytes[parse.label];
    bench.Add(key, rawBytes, [&bench, &packed, parse = parse.parse] {
      return Timed([&] {
        packed = 0;
        for (const Bytes& file : bench.corpus.files)
          packed += static_cast<double>(pack::EncodeStream(file, parse).size());
        return true;
      });
    });
  }
  if (!bench::HaveZlib() || !bench.Wanted("encode/zlib -6")) return;
  double& packed = bench.packedBytes["zlib -6"];
  bench.Add("encode/zlib -6 (deflate)", rawBytes, [&bench, &packed] {
    return Timed([&] {
      packed = 0;
      for (const Bytes& file : bench.corpus.files) packed += static_cast<double>(bench::ZlibDeflate6(file).size());
      return true;
    });
  });
}

// ---- The summary.

const Measure* Find(const Bench& bench, const std::string& key) {
  for (const Measure& measure : bench.measures) {
    if (measure.key == key && !measure.failed && !measure.rates.empty()) return &measure;
  }
  return nullptr;
}

std::string Rate(const Measure* measure) {
  if (measure == nullptr) return "-";
  const auto [low, high] = std::minmax_element(measure->rates.begin(), measure->rates.end());
  char text[96];
  std::snprintf(text, sizeof text, "%.1f MB/s (%.1f..%.1f)", Median(measure->rates), *low, *high);
  return text;
}

std::string Ratio(const Measure* ours, const Measure* theirs) {
  if (ours == nullptr || theirs == nullptr) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.3fx", Median(ours->rates) / Median(theirs->rates));
  return text;
}

void Row(const std::string& metric, const std::string& ours, const std::string& peers, const std::string& ratio,
         const char* goal) {
  std::printf("| %s | %s | %s | %s | %s |\n", metric.c_str(), ours.c_str(), peers.c_str(), ratio.c_str(), goal);
}

std::string PeerRates(const Bench& bench, const std::string& prefix) {
  std::string text;
  for (const bench::PeerCodec& peer : bench::PeerCodecs()) {
    const Measure* measure = Find(bench, prefix + peer.name + " (" + peer.decoder + ")");
    if (measure == nullptr) continue;
    if (!text.empty()) text += "; ";
    text += std::string(peer.name) + " " + peer.decoder + " " + Rate(measure);
  }
  return text.empty() ? "-" : text;
}

void PrintTable(const Bench& bench) {
  std::printf("\n| metric | ours | peers | ratio | goal |\n|---|---|---|---|---|\n");
  const Measure* one = Find(bench, "decode-one/ours");
  const Measure* inflate = Find(bench, "decode-one/zlib -6 (inflate)");
  Row("decode all.bin as one stream", Rate(one), PeerRates(bench, "decode-one/"), Ratio(one, inflate) + " of inflate",
      ">= 1.0x inflate");
  const Measure* members = Find(bench, "decode-members/ours");
  Row("decode the corpus as " + std::to_string(bench.corpus.files.size()) + " members", Rate(members),
      PeerRates(bench, "decode-members/"), Ratio(members, one) + " of one stream", ">= 0.85x one stream");
  const Measure* library = Find(bench, "library/decode-one");
  const Measure* arcvTest = Find(bench, "program/arcv test");
  Row("decode all.bin as one stream through libsetup16 (in-process: open, test)", Rate(library),
      "inflate " + Rate(inflate) + "; arcv test (whole process) " + Rate(arcvTest) + "; the pump alone " + Rate(one),
      Ratio(library, inflate) + " of inflate, " + Ratio(library, arcvTest) + " of arcv test", ">= 1.0x inflate");
  const Measure* oneReader = Find(bench, "library/one reader, wall clock");
  const Measure* twoReaders = Find(bench, "library/two readers on two threads, wall clock");
  Row("libsetup16: two readers on two threads (all.bin each, wall clock)", Rate(twoReaders),
      "one reader " + Rate(oneReader), Ratio(twoReaders, oneReader) + " of one reader", "2.0x one reader");
  bench::PrintProcessRows(bench.measures);
  const Measure* crc = Find(bench, "crc/ours");
  Row("CRC (8 KB calls)", Rate(crc),
      "zlib crc32 " + Rate(Find(bench, "crc/zlib crc32")) + "; bytewise " + Rate(Find(bench, "crc/bytewise")),
      Ratio(crc, Find(bench, "crc/zlib crc32")) + " of zlib", ">= 2000 MB/s");
  const Measure* deflate = Find(bench, "encode/zlib -6 (deflate)");
  const struct {
    const char* label;
    const char* goal;
  } encoders[] = {{"best", ">= 1.0x deflate -6"}, {"fast", ">= 1.5x deflate -6"}, {"greedy", "kept byte for byte"}};
  for (const auto& encoder : encoders) {
    const Measure* ours = Find(bench, std::string("encode/") + encoder.label);
    Row(std::string(encoder.label) + " parse speed (file by file)", Rate(ours), "zlib deflate -6 " + Rate(deflate),
        Ratio(ours, deflate) + " of deflate -6", encoder.goal);
  }
  std::string sizes;
  for (const auto& [name, bytes] : bench.packedBytes) {
    if (bytes <= 0) continue;
    char text[64];
    std::snprintf(text, sizeof text, "%s%s %.0f = %.4f", sizes.empty() ? "" : "; ", name.c_str(), bytes,
                  bytes / static_cast<double>(bench.corpus.rawBytes));
    sizes += text;
  }
  Row("packed size, corpus (each file alone)", "raw " + std::to_string(bench.corpus.rawBytes), sizes, "-",
      "best: at most 0.1% above before");
}

void PrintEveryMeasure(const Bench& bench) {
  std::printf("\nEvery measurement (median of the rounds, lowest..highest, spread = (high - low) / median):\n");
  for (const Measure& measure : bench.measures) {
    if (measure.failed || measure.rates.empty()) {
      std::printf("  %-44s FAILED (wrong result)\n", measure.key.c_str());
      continue;
    }
    const auto [low, high] = std::minmax_element(measure.rates.begin(), measure.rates.end());
    const double median = Median(measure.rates);
    std::printf("  %-44s %9.1f MB/s  %9.1f..%-9.1f  spread %4.1f%%  (%.3f s CPU a run)\n", measure.key.c_str(), median,
                *low, *high, 100 * (*high - *low) / median, Median(measure.seconds));
  }
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end = comma == std::string::npos ? text.size() : comma;
    if (end > start) items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

}  // namespace

int main(int argc, char** argv) {
  const char* fromEnvironment = std::getenv("SETUP16_CORPUS");
  fs::path corpusDirectory = fromEnvironment != nullptr ? fromEnvironment : "corpus";
  int rounds = 5;
  bench::ProcessOptions processes;
  auto* benchmark = new Bench;  // lives for the whole run; the measures refer into it
  for (int k = 1; k < argc; ++k) {
    const std::string argument = argv[k];
    if (argument.rfind("--corpus=", 0) == 0) {
      corpusDirectory = argument.substr(9);
    } else if (argument.rfind("--rounds=", 0) == 0) {
      rounds = std::max(1, std::atoi(argument.c_str() + 9));
    } else if (argument.rfind("--only=", 0) == 0) {
      benchmark->only = SplitList(argument.substr(7));
    } else if (argument.rfind("--small=", 0) == 0) {
      processes.smallCounts.clear();
      for (const std::string& count : SplitList(argument.substr(8))) {
        if (std::atoi(count.c_str()) > 0)
          processes.smallCounts.push_back(static_cast<unsigned>(std::atoi(count.c_str())));
      }
    } else if (argument.rfind("--arcv=", 0) == 0) {
      processes.arcv = argument.substr(7);
    } else {
      std::fprintf(stderr, "codec_bench: unknown argument %s (see the comment at the top of bench/codec_bench.cpp)\n",
                   argument.c_str());
      return 7;
    }
  }
  if (!LoadCorpus(corpusDirectory, benchmark->corpus)) {
    std::fprintf(stderr,
                 "codec_bench: no corpus at %s (its all.bin is missing).\n"
                 "Build it once, from Debian packages it fetches with apt-get download:\n"
                 "    bench/make-corpus.sh %s\n"
                 "then run codec_bench --corpus=DIR or set SETUP16_CORPUS=DIR.\n",
                 corpusDirectory.c_str(), corpusDirectory.c_str());
    return 2;
  }
  std::fprintf(stderr, "codec_bench: packing the corpus for every decoder...\n");
  AddDecoders(*benchmark);
  AddLibrary(*benchmark);
  AddChecksums(*benchmark);
  AddEncoders(*benchmark);
  const std::function<bool(const std::string&)> wanted = [benchmark](const std::string& key) {
    return benchmark->Wanted(key);
  };
  if (!bench::AddProcessRuns(benchmark->corpus.kindFiles, benchmark->corpus.files, benchmark->corpus.all, processes,
                             wanted, benchmark->measures)) {
    return 2;
  }
  for (int round = 1; round <= rounds; ++round) {
    std::fprintf(stderr, "codec_bench: round %d of %d\n", round, rounds);
    for (Measure& measure : benchmark->measures) {
      if (measure.failed) continue;
      const double seconds = measure.run();
      if (seconds <= 0) {
        measure.failed = true;
        continue;
      }
      measure.seconds.push_back(seconds);
      measure.rates.push_back(measure.bytes / seconds / 1e6);
    }
  }
  PrintEveryMeasure(*benchmark);
  PrintTable(*benchmark);
  bench::RemoveProcessFiles(processes);
  return 0;
}
