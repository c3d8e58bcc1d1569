// bench/process_runs.cpp: arcv's test and extract as child processes, timed by wait4's usage.
#include "bench/process_runs.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Prepares files and archives in a scratch folder and adds measurements whose run functions start
// a child process and return its CPU time. AddProcessRuns comes first: it picks the folder, stores
// it in the options and does the packing that the later runs read. The caller then runs the
// measurements and fills in their rates and seconds, which PrintProcessRows turns into table rows.
// RemoveProcessFiles belongs after the last run, because the stored commands name files in that
// folder.
extern char** environ;

namespace bench {

namespace fs = std::filesystem;

namespace {

// CPU seconds (user + system) of one run of the command, or -1 when it fails. Its output goes
// to output (created), or nowhere.
double RunProcess(const std::vector<std::string>& arguments, const std::string& output = "/dev/null") {
  // The pointers borrow the strings of arguments, which outlive the child's start. posix_spawn
  // wants a null at the end.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  // posix_spawn does not search PATH, so argv[0] has to be a path to the program.
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, so neither the benchmark's own work nor earlier
  // children enter the figure.
  if (wait4(child, &status, 0, &usage) != child) return -1;
  // Death by a signal counts as a failure just as a non-zero exit status does.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
  };
  // User and system time are added: 1.20 s and 0.05 s give 1.25 s. Time spent waiting is not in
  // it.
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// An arcv command line: arcv COMMAND, then --jobs 1 where this arcv's COMMAND takes it (the
// peers run on one core: so does ours), then the rest.
std::vector<std::string> Arcv(const std::string& arcv, const std::string& command, std::vector<std::string> rest) {
  // The answer is kept for each program and command, so the probing child runs once for each pair.
  // A zero exit of the command with --jobs 1 --help counts as taking the option.
  static std::map<std::string, bool> takesJobs;
  const std::string key = arcv + " " + command;
  if (takesJobs.find(key) == takesJobs.end())
    takesJobs[key] = RunProcess({arcv, command, "--jobs", "1", "--help"}) >= 0;
  std::vector<std::string> line{arcv, command};
  if (takesJobs[key]) {
    line.push_back("--jobs");
    line.push_back("1");
  }
  line.insert(line.end(), rest.begin(), rest.end());
  return line;
}

void WriteBytes(const fs::path& path, const std::uint8_t* bytes, std::size_t count) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

// Five digits and a one-letter stem fit an 8.3 name, such as F00042.DAT. Numbers 100000 apart get
// the same name, so one folder must hold fewer files than that.
std::string DosName(const char* stem, std::size_t number) {
  char name[16];
  std::snprintf(name, sizeof name, "%s%05zu.DAT", stem, number % 100000);
  return name;
}

// Adds the test and the extract run of archive (whose members sum to bytes), extracting into out.
void AddArchiveRuns(const std::string& what, const std::string& arcv, const fs::path& archive, const fs::path& out,
                    double bytes, const std::function<bool(const std::string&)>& wanted,
                    std::vector<Measure>& measures) {
  const std::string testKey = "arcv/test " + what;
  const std::string extractKey = "arcv/extract " + what;
  if (wanted(testKey)) {
    // The command line is built here, ahead of the rounds, so the probe for --jobs is no part of a
    // run. The lambda keeps its own copy because it is called after this function has returned.
    const std::vector<std::string> test = Arcv(arcv, "test", {"-q", archive.string()});
    measures.push_back(Measure{testKey, bytes, [test] { return RunProcess(test); }, {}, {}, false});
  }
  if (wanted(extractKey)) {
    const std::vector<std::string> extract = Arcv(arcv, "extract", {"-q", "-d", out.string(), archive.string()});
    // Every round extracts into a newly made, empty folder, so no round meets the files of the one
    // before.
    measures.push_back(Measure{extractKey,
                               bytes,
                               [out, extract] {
                                 std::error_code ignored;
                                 fs::remove_all(out, ignored);  // before the child starts: not timed
                                 fs::create_directories(out);
                                 return RunProcess(extract);
                               },
                               {},
                               {},
                               false});
  }
}

// The peer programs decoding all.bin as a whole process, beside arcv test of it as one member.
void AddProgramRuns(const std::vector<std::uint8_t>& all, const ProcessOptions& options,
                    const std::function<bool(const std::string&)>& wanted, std::vector<Measure>& measures) {
  const fs::path folder = options.scratch / "one";
  fs::create_directories(folder);
  WriteBytes(folder / "ALL.BIN", all.data(), all.size());
  const double bytes = static_cast<double>(all.size());
  if (wanted("program/arcv test")) {
    const std::string archive = (options.scratch / "all.arv").string();
    // If packing fails, the measurement is left out and the rest of the benchmark goes on. The
    // create run itself is not measured.
    if (RunProcess(Arcv(options.arcv, "create", {"-q", archive, (folder / "ALL.BIN").string()})) >= 0) {
      const std::vector<std::string> test = Arcv(options.arcv, "test", {"-q", archive});
      measures.push_back(Measure{"program/arcv test", bytes, [test] { return RunProcess(test); }, {}, {}, false});
    }
  }
  const struct {
    const char* program;
    const char* level;
  } programs[] = {{"gzip", "-6"}, {"zstd", "-3"}, {"xz", "-6"}, {"bzip2", "-9"}};
  for (const auto& peer : programs) {
    const std::string key = std::string("program/") + peer.program + " -d";
    const fs::path path = fs::path("/usr/bin") / peer.program;
    // A peer that is not installed under /usr/bin is passed over without a message.
    if (!wanted(key) || !fs::exists(path)) continue;
    const std::string packed = (options.scratch / (std::string("all.") + peer.program)).string();
    // With -c the peer writes to standard output, which RunProcess sends to the packed file. The
    // later -d run names no output, so its data goes to /dev/null.
    if (RunProcess({path.string(), peer.level, "-c", (folder / "ALL.BIN").string()}, packed) < 0) continue;
    measures.push_back(Measure{key,
                               bytes,
                               [path, packed] {
                                 return RunProcess({path.string(), "-d", "-c", packed});
                               },
                               {},
                               {},
                               false});
  }
}

}  // namespace

// Returns false only when arcv cannot create the corpus or a small-member archive; a failing peer
// or optional run just adds no measurement. The run functions are stored here, not timed.
bool AddProcessRuns(const std::map<std::string, std::vector<std::size_t>>& kindFiles,
                    const std::vector<std::vector<std::uint8_t>>& files, const std::vector<std::uint8_t>& all,
                    ProcessOptions& options, const std::function<bool(const std::string&)>& wanted,
                    std::vector<Measure>& measures) {
  if (!wanted("arcv/") && !wanted("program/")) return true;
  // An arcv named by the caller wins over the path set at build time. The choice is written back
  // into options, as scratch is below.
  if (options.arcv.empty()) options.arcv = SETUP16_ARCV_PATH;
  const fs::path ramDisk = "/dev/shm";
  // A RAM disk is preferred so that the runs depend less on a real disk. The process id keeps
  // benchmarks running at the same time in separate folders, and storing the path in options lets
  // RemoveProcessFiles find it.
  options.scratch =
      (fs::is_directory(ramDisk) ? ramDisk : fs::temp_directory_path()) / ("codec_bench." + std::to_string(::getpid()));
  AddProgramRuns(all, options, wanted, measures);
  if (!wanted("arcv/") && !wanted("program/arcv create") && !wanted("program/gzip -6")) return true;
  const fs::path tree = options.scratch / "tree";
  std::vector<std::string> arguments =
      Arcv(options.arcv, "create", {"-q", (options.scratch / "corpus.arv").string(), "--paths", "-C", tree.string()});
  double corpusBytes = 0;
  for (const auto& [kind, indexes] : kindFiles) {
    fs::create_directories(tree / kind);
    // Numbering starts again in each kind's folder, so F00000.DAT can occur once per kind without
    // a clash.
    for (std::size_t k = 0; k < indexes.size(); ++k) {
      const std::vector<std::uint8_t>& file = files[indexes[k]];
      WriteBytes(tree / kind / DosName("F", k), file.data(), file.size());
      // A file listed under two kinds is written twice and counted twice, so the sum matches what
      // arcv packs.
      corpusBytes += static_cast<double>(file.size());
    }
    // Only the bare folder name is added; the -C above names the tree it lies in.
    arguments.push_back(kind);
  }
  std::fprintf(stderr, "codec_bench: arcv create of the corpus...\n");
  // This run makes the corpus.arv that the test and extract runs read, so its failure ends the
  // preparation.
  if (RunProcess(arguments) < 0) {
    std::fprintf(stderr, "codec_bench: %s create failed on the corpus\n", options.arcv.c_str());
    return false;
  }
  // Packing as whole processes: arcv create of the tree (file by file, best parse) beside gzip -6
  // of the same files joined (one process: its start-up counted once, as arcv's).
  if (wanted("program/arcv create") && RunProcess(arguments) >= 0) {
    // The run just before this was a second create over an existing corpus.arv, which is what each
    // round does. A command that fails there is not added.
    measures.push_back(
        Measure{"program/arcv create", corpusBytes, [arguments] { return RunProcess(arguments); }, {}, {}, false});
  }
  // The fast parse, where this arcv has the option.
  // Into an archive of its own: test and extract read corpus.arv.
  std::vector<std::string> fast = arguments;
  // Only the element equal to the whole archive path is replaced; the other arguments stay as they
  // were.
  std::replace(fast.begin(), fast.end(), (options.scratch / "corpus.arv").string(),
               (options.scratch / "corpus-fast.arv").string());
  // Position 2 is just after the program and its command, ahead of any --jobs: arcv create --fast
  // --jobs 1 -q and so on.
  fast.insert(fast.begin() + 2, "--fast");
  if (wanted("program/arcv create --fast") && RunProcess(fast) >= 0) {
    measures.push_back(
        Measure{"program/arcv create --fast", corpusBytes, [fast] { return RunProcess(fast); }, {}, {}, false});
  }
  if (wanted("program/gzip -6") && fs::exists("/usr/bin/gzip")) {
    const std::string joined = (options.scratch / "corpus.bin").string();
    {
      // The inner block closes the file, which writes out its last buffered bytes before gzip can
      // read it.
      std::ofstream file(joined, std::ios::binary);
      // The same walk as for the tree, so the joined file holds corpusBytes bytes and both rates
      // divide the same amount.
      for (const auto& [kind, indexes] : kindFiles) {
        for (const std::size_t index : indexes) {
          file.write(reinterpret_cast<const char*>(files[index].data()),
                     static_cast<std::streamsize>(files[index].size()));
        }
      }
    }
    measures.push_back(Measure{"program/gzip -6",
                               corpusBytes,
                               [joined] {
                                 return RunProcess({"/usr/bin/gzip", "-6", "-c", joined});
                               },
                               {},
                               {},
                               false});
  }
  AddArchiveRuns("corpus", options.arcv, options.scratch / "corpus.arv", options.scratch / "out", corpusBytes, wanted,
                 measures);
  // Small members: slices of 64..1087 bytes of the corpus's text, in one folder.
  std::vector<std::uint8_t> text;
  // kindFiles must have a "text" entry, since at throws when the key is absent.
  for (const std::size_t index : kindFiles.at("text"))
    text.insert(text.end(), files[index].begin(), files[index].end());
  for (const unsigned count : options.smallCounts) {
    const std::string what = std::to_string(count) + " small members";
    if (!wanted("arcv/test " + what) && !wanted("arcv/extract " + what)) continue;
    const fs::path folder = options.scratch / ("small" + std::to_string(count));
    fs::create_directories(folder);
    double bytes = 0;
    std::size_t at = 0;
    for (unsigned k = 0; k < count; ++k) {
      // The sizes jump about but are the same in every run: k = 0, 1, 2 give 64, 815 and 542. As
      // 7919 is odd, any 1024 members in a row take each size from 64 to 1087 once.
      const std::size_t size = 64 + (k * 7919u) % 1024;
      // Slices follow one another through the text and start again at 0 when the next would pass
      // the end, which needs a text of at least 1087 bytes.
      if (at + size > text.size()) at = 0;
      WriteBytes(folder / DosName("S", k), text.data() + at, size);
      at += size;
      bytes += static_cast<double>(size);
    }
    const fs::path archive = options.scratch / ("small" + std::to_string(count) + ".arv");
    std::fprintf(stderr, "codec_bench: arcv create of %s...\n", what.c_str());
    if (RunProcess(Arcv(options.arcv, "create", {"-q", archive.string(), folder.string()})) < 0) {
      std::fprintf(stderr, "codec_bench: %s create failed on %s\n", options.arcv.c_str(), what.c_str());
      return false;
    }
    // Each count has its own archive and output folder, so the rounds of one count leave the
    // others' files alone.
    AddArchiveRuns(what, options.arcv, archive, options.scratch / ("out" + std::to_string(count)), bytes, wanted,
                   measures);
  }
  return true;
}

namespace {

// The median with the range of the rounds: rates of 98, 102 and 100 give "100.0 MB/s
// (98.0..102.0)". rates must not be empty, because low and high are dereferenced; the callers here
// filter for that.
std::string RateText(const Measure& measure) {
  const auto [low, high] = std::minmax_element(measure.rates.begin(), measure.rates.end());
  char text[128];
  std::snprintf(text, sizeof text, "%.1f MB/s (%.1f..%.1f)", Median(measure.rates), *low, *high);
  return text;
}

// Null stands for a run that was not wanted, could not be prepared or failed, so a row can be
// dropped or show a dash. The pointer leads into measures and holds only while that vector is
// unchanged.
const Measure* FindProgram(const std::vector<Measure>& measures, const std::string& key) {
  for (const Measure& measure : measures) {
    if (measure.key == key && !measure.failed && !measure.rates.empty()) return &measure;
  }
  return nullptr;
}

// A row of ours beside a peer program, both whole processes.
void PrintProgramRow(const char* metric, const Measure* ours, const Measure* peer, const std::string& peers,
                     const char* peerName, const char* goal) {
  // Without a figure of ours there is no row; without the peer the row stays and its ratio is a
  // dash.
  if (ours == nullptr) return;
  char ratio[48] = "-";
  if (peer != nullptr)
    std::snprintf(ratio, sizeof ratio, "%.3fx of %s", Median(ours->rates) / Median(peer->rates), peerName);
  // The ratio is our rate over the peer's, so above 1 ours is faster: 150 against 100 MB/s prints
  // 1.500x. goal is only printed, not compared with it.
  std::printf("| %s | %s | %s | %s | %s |\n", metric, RateText(*ours).c_str(), peers.empty() ? "-" : peers.c_str(),
              ratio, goal);
}

}  // namespace

void PrintProcessRows(const std::vector<Measure>& measures) {
  // The decoding programs: every "program/... -d".
  std::string decoders;
  for (const Measure& measure : measures) {
    // The ending picks the decoders: "program/gzip -d" passes, while "program/gzip -6" and
    // "program/arcv test" do not. The size test keeps the subtraction from wrapping on short keys.
    const bool decoder = measure.key.size() > 3 && measure.key.compare(measure.key.size() - 3, 3, " -d") == 0;
    if (measure.key.rfind("program/", 0) != 0 || !decoder || measure.failed || measure.rates.empty()) continue;
    // substr(8) cuts off "program/", so the entries read like "gzip -d 300.0 MB/s (290.0..310.0)",
    // joined by semicolons.
    decoders += (decoders.empty() ? "" : "; ") + measure.key.substr(8) + " " + RateText(measure);
  }
  PrintProgramRow("decode all.bin as one stream, whole processes with checksum (arcv test; peers -d -c > /dev/null)",
                  FindProgram(measures, "program/arcv test"), FindProgram(measures, "program/gzip -d"), decoders,
                  "gzip -d", ">= 1.0x gzip -d");
  const Measure* gzipPack = FindProgram(measures, "program/gzip -6");
  // One gzip figure serves both packing rows below. An empty text makes the row print a dash.
  const std::string packer = gzipPack == nullptr ? "" : "gzip -6 " + RateText(*gzipPack);
  PrintProgramRow("best parse, whole processes (arcv create of the corpus; gzip -6 -c of it joined)",
                  FindProgram(measures, "program/arcv create"), gzipPack, packer, "gzip -6", ">= 1.0x gzip -6");
  PrintProgramRow("fast parse, whole processes (arcv create --fast; gzip -6 -c of the corpus joined)",
                  FindProgram(measures, "program/arcv create --fast"), gzipPack, packer, "gzip -6", ">= 1.5x gzip -6");
  for (const Measure& test : measures) {
    if (test.key.rfind("arcv/test ", 0) != 0 || test.failed || test.seconds.empty()) continue;
    // Cutting off "arcv/test " leaves the name shared with the extract run, such as "corpus", by
    // which the two are paired.
    const std::string what = test.key.substr(10);
    const Measure* extract = nullptr;
    for (const Measure& measure : measures) {
      if (measure.key == "arcv/extract " + what && !measure.failed && !measure.seconds.empty()) extract = &measure;
    }
    const double testSeconds = Median(test.seconds);
    char ours[160];
    char ratio[32] = "-";
    if (extract != nullptr) {
      const auto [low, high] = std::minmax_element(extract->seconds.begin(), extract->seconds.end());
      std::snprintf(ours, sizeof ours, "extract %.3f s (%.3f..%.3f), test %.3f s", Median(extract->seconds), *low,
                    *high, testSeconds);
      // This ratio is of times, not rates, so lower is better: 0.60 s to extract against 0.50 s to
      // test prints 1.20x.
      std::snprintf(ratio, sizeof ratio, "%.2fx", Median(extract->seconds) / testSeconds);
    } else {
      std::snprintf(ours, sizeof ours, "test %.3f s", testSeconds);
    }
    const char* goal = what == "corpus" ? "extract <= 1.2x test" : "extract <= 1.5x test";
    std::printf("| arcv extract vs arcv test, %s (CPU of the process) | %s | - | %s | %s |\n", what.c_str(), ours,
                ratio, goal);
  }
}

void RemoveProcessFiles(const ProcessOptions& options) {
  // scratch is still empty if the caller left it so and AddProcessRuns returned before choosing a
  // folder; then there is nothing to remove.
  if (options.scratch.empty()) return;
  std::error_code ignored;
  // The error_code form does not throw for a file that cannot be removed, so clean-up cannot end
  // the program.
  fs::remove_all(options.scratch, ignored);
}

}  // namespace bench
