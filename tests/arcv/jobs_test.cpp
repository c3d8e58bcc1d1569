// tests/arcv/jobs_test.cpp: test and extract --jobs N: several members decoded at once give exactly what one at a time
// gives: the same lines in the same order on stdout and stderr, the same JSON, exit status and
// files, for sound archives, damaged ones, members that run on into another volume, files
// that are there already, thousands of small members around one too large to hold in memory;
// an interrupt leaves only whole files and no temporary.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

using Edit = std::function<void(pack::BlockImage&, const pack::BlockPlace&)>;

std::string Text(int seed, int lines) {
  std::string text;
  for (int line = 0; line < lines; ++line)
    text += "member " + std::to_string(seed) + " line " + std::to_string(line * 7919 % 997) + "\n";
  return text;
}

std::vector<pack::Member> ManyMembers() {
  std::vector<pack::Member> members;
  for (int i = 0; i < 40; ++i) {
    std::string name = "m";
    name += std::to_string(i);
    name += ".txt";
    pack::Member member =
        MakeMember(name, Text(i, 50 + i * 37), i % 3 == 0 ? pack::Storage::Stored : pack::Storage::Compressed);
    if (i % 7 == 3) member.cuts = {100, 101, 900};
    members.push_back(std::move(member));
  }
  return members;
}

Edit OnMember(std::size_t member, std::function<void(pack::BlockImage&, const pack::BlockPlace&)> edit) {
  return [member, edit](pack::BlockImage& block, const pack::BlockPlace& place) {
    if (place.member == member) edit(block, place);
  };
}

class ArcvJobs : public ArcvTest {};

TEST_F(ArcvJobs, SeveralMembersAtOnceGiveWhatOneAtATimeGives) {
  struct Case {
    const char* what;
    Edit edit;
    std::uint32_t volumeSize = 0;
    std::size_t cutTail = 0;
  };
  const std::vector<Case> cases = {
      {"sound", {}},
      {"checksums flipped",
       [](pack::BlockImage& b, const pack::BlockPlace& place) {
         if (place.member % 5 == 1) b.crc ^= 1;
       }},
      {"a size off by one", OnMember(4, [](pack::BlockImage& b, const pack::BlockPlace&) { b.unpackedSize += 1; })},
      {"an unknown method", OnMember(6, [](pack::BlockImage& b, const pack::BlockPlace&) { b.flags &= ~0x30u; })},
      {"packed data damaged", OnMember(8,
                                       [](pack::BlockImage& b, const pack::BlockPlace&) {
                                         if (!b.data.empty()) b.data[b.data.size() / 2] ^= 0x5A;
                                       })},
      // The stream ends in the first of several chunks of a block (a stop), or in its last one.
      {"a block whose stream ends early", OnMember(10,
                                                   [](pack::BlockImage& b, const pack::BlockPlace&) {
                                                     b.data = pack::EncodeStream(std::vector<std::uint8_t>{'x'});
                                                     b.data.resize(20000, 0x55);
                                                   })},
      // Read on to its end, that block would give the member's size and checksum: it must not be.
      {"a stream that ends early in a block that would add up",
       OnMember(11,
                [](pack::BlockImage& b, const pack::BlockPlace&) {
                  b.data = pack::EncodeStream(std::vector<std::uint8_t>{'z'});
                  b.data.resize(20000, 0x55);
                  b.unpackedSize = 1;
                  b.crc = pack::ArchiveChecksum(b.data);
                })},
      {"a block whose stream ends in its last chunk", OnMember(13,
                                                               [](pack::BlockImage& b, const pack::BlockPlace&) {
                                                                 b.data =
                                                                     pack::EncodeStream(std::vector<std::uint8_t>{'y'});
                                                                 b.data.resize(3, 0x55);
                                                               })},
      {"a bad block in the middle", OnMember(20,
                                             [](pack::BlockImage& b, const pack::BlockPlace&) {
                                               b.magic = {'J', 'U', 'N', 'K'};
                                             })},
      {"cut inside the last member", {}, 0, 30},
      {"members running on into other volumes", {}, 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pack::ArchiveOptions options;
    options.editBlock = c.edit;
    options.maxVolumeSize = c.volumeSize;
    pack::WrittenArchive written = pack::WriteArchive(ManyMembers(), options);
    ASSERT_EQ(written.error, "");
    written.volumes[0].resize(written.volumes[0].size() - c.cutTail);
    std::filesystem::remove_all(Work());
    for (std::size_t v = 0; v < written.volumes.size(); ++v) {
      WriteBytes(Work(v == 0 ? "d.arv" : "d.a0" + std::to_string(v + 1)), written.volumes[v]);
    }
    if (c.volumeSize != 0) {
      ASSERT_GT(written.volumes.size(), 2u);
    }
    // m2.txt and m5.txt are there already: kept with a warning, or replaced with -o.
    const std::vector<std::vector<std::string>> runs = {{"test", "d.arv"},
                                                        {"test", "d.arv", "--json"},
                                                        {"x", "d.arv", "-d", "DIR"},
                                                        {"x", "d.arv", "-d", "DIR", "--json", "-o"},
                                                        {"x", "d.arv", "-d", "DIR", "M1*.*", "-n"}};
    for (const std::vector<std::string>& args : runs) {
      std::string words;
      for (const std::string& arg : args) words += arg + " ";
      SCOPED_TRACE(words);
      auto run = [&](const char* jobs, const std::string& folder) {
        std::filesystem::remove_all(Work(folder));
        std::filesystem::create_directories(Work(folder));
        WriteText(Work(folder + "/m2.txt"), "mine");
        WriteText(Work(folder + "/m5.txt"), "mine");
        std::vector<std::string> command = args;
        for (std::string& word : command) {
          if (word == "DIR") word = folder;
        }
        command.insert(command.end(), {"--jobs", jobs});
        ArcvRun result = RunArcv(Work(), command);
        for (std::string* text : {&result.out, &result.err}) {
          for (std::size_t at = text->find(folder + "/"); at != std::string::npos; at = text->find(folder + "/", at)) {
            text->replace(at, folder.size(), "DIR");
          }
        }
        return result;
      };
      ArcvRun serial = run("1", "one");
      for (const char* jobs : {"2", "4", "16"}) {
        ArcvRun parallel = run(jobs, std::string("many") + jobs);
        EXPECT_EQ(parallel.exitCode, serial.exitCode) << "--jobs " << jobs;
        EXPECT_EQ(parallel.out, serial.out) << "--jobs " << jobs;
        EXPECT_EQ(parallel.err, serial.err) << "--jobs " << jobs;
        EXPECT_EQ(TreeOf(Work(std::string("many") + jobs)), TreeOf(Work("one"))) << "--jobs " << jobs;
      }
    }
  }
}

// Members decoded ahead go to the workers many at a time and are held up to a bound of bytes and
// of members; a member too large to hold is run in place between the others. Whatever the
// grouping, the lines come in the archive's order and the files are the same.
TEST_F(ArcvJobs, ThousandsOfSmallMembersAroundOneTooLargeToHoldGiveWhatOneAtATimeGives) {
  constexpr int Small = 17000;  // more than the members held at once
  constexpr int Large = 8000;   // where the member too large to hold stands
  std::vector<pack::Member> members;
  for (int i = 0; i < Small; ++i) {
    if (i == Large) {
      pack::Member big = MakeMember("big.bin", "", pack::Storage::Stored);
      big.data.resize(std::size_t{17} << 20);
      for (std::size_t at = 0; at < big.data.size(); ++at) big.data[at] = static_cast<std::uint8_t>(at * 131 >> 7);
      members.push_back(std::move(big));
    }
    std::string name = "s";
    name += std::to_string(i);
    name += ".txt";
    // Empty ones, stored ones and compressed ones, mixed.
    members.push_back(MakeMember(name, i % 5 == 0 ? std::string() : Text(i, i % 3 == 0 ? 40 : 1)));
  }
  std::filesystem::remove_all(Work());
  WriteBytes(Work("d.arv"), ArchiveOf(members, [](pack::BlockImage& b, const pack::BlockPlace& place) {
               if (place.member % 997 == 3) b.crc ^= 1;
             }));
  const std::vector<std::vector<std::string>> runs = {
      {"test", "d.arv"}, {"test", "d.arv", "--json"}, {"x", "d.arv", "-d", "DIR", "S12*.*", "BIG.BIN"}};
  for (const std::vector<std::string>& args : runs) {
    std::string words;
    for (const std::string& arg : args) words += arg + " ";
    SCOPED_TRACE(words);
    auto run = [&](const char* jobs, const std::string& folder) {
      std::vector<std::string> command = args;
      for (std::string& word : command) {
        if (word == "DIR") word = folder;
      }
      command.insert(command.end(), {"--jobs", jobs});
      return RunArcv(Work(), command);
    };
    const ArcvRun serial = run("1", "one");
    EXPECT_EQ(serial.exitCode, 2) << serial.err;  // the damaged checksums
    if (args[0] == "x") {
      EXPECT_EQ(TreeOf(Work("one"))["big.bin"].size(), std::size_t{17} << 20);
    }
    for (const char* jobs : {"2", "4", "16"}) {
      const std::string folder = std::string("many") + jobs;
      const ArcvRun parallel = run(jobs, folder);
      EXPECT_EQ(parallel.exitCode, serial.exitCode) << "--jobs " << jobs;
      EXPECT_TRUE(parallel.out == serial.out) << "--jobs " << jobs << ": stdout differs";
      EXPECT_TRUE(parallel.err == serial.err) << "--jobs " << jobs << ": stderr differs";
      EXPECT_TRUE(TreeOf(Work(folder)) == TreeOf(Work("one"))) << "--jobs " << jobs << ": the files differ";
      std::filesystem::remove_all(Work(folder));
    }
    std::filesystem::remove_all(Work("one"));
  }
}

// An interrupt in the middle of extract --jobs: arcv ends with 130, the members written so far
// are whole, the ones in hand are neither written nor left as temporaries.
TEST_F(ArcvJobs, AnInterruptLeavesWholeFilesAndNoTemporary) {
  constexpr int Count = 20000;
  std::vector<pack::Member> members;
  std::map<std::string, std::string> contents;
  for (int i = 0; i < Count; ++i) {
    std::string name = "s";
    name += std::to_string(i);
    name += ".txt";
    const std::string content = Text(i, 1 + i % 20);
    contents[name] = content;
    members.push_back(MakeMember(name, content, i % 2 == 0 ? pack::Storage::Stored : pack::Storage::Compressed));
  }
  WriteBytes(Work("d.arv"), ArchiveOf(members));
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    std::filesystem::remove_all(Work("out"));
    std::filesystem::create_directories(Work("out"));
    BackgroundRun run = StartArcv(Work(), {"x", "d.arv", "-d", "out", "--jobs", "4"});
    auto extracted = [&] {
      std::error_code error;
      std::size_t count = 0;
      for (std::filesystem::directory_iterator it(Work("out"), error), end; !error && it != end; it.increment(error)) {
        ++count;
      }
      return count;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (extracted() < 200 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(extracted(), 200u) << "the extraction never got under way";
    ASSERT_EQ(kill(run.pid, signal), 0);
    // The bound only fails a run that ignores the signal.
    EXPECT_EQ(WaitArcv(run, std::chrono::seconds(30)), 130);
    const std::map<std::string, std::string> tree = TreeOf(Work("out"));
    EXPECT_LT(tree.size(), static_cast<std::size_t>(Count));
    for (const auto& [name, content] : tree) {
      ASSERT_TRUE(contents.count(name) == 1) << "left behind: " << name;
      EXPECT_TRUE(content == contents[name]) << name << " is not whole";
    }
  }
}

TEST_F(ArcvJobs, JobsTakesACountFromOne) {
  WriteBytes(Work("d.arv"), ArchiveOf({MakeMember("a.txt", "a")}));
  for (const char* count : {"0", "many", "257"}) {
    ArcvRun run = RunArcv(Work(), {"test", "d.arv", "--jobs", count});
    EXPECT_EQ(run.exitCode, 7) << count;
    EXPECT_NE(run.err.find("--jobs needs a count from 1 to 256"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace arcvtest
