// tests/arcv/exact_test.cpp: extract --exact against the library's pattern extraction: for each archive the archive
// tests build (sound, damaged, hostile names, volumes), arcv --exact leaves exactly the files and folders that
// ExtractMatching leaves, an existing file included. arcv's DIR is a drive root of its own, so the library extracts to
// a drive root too (names are joined to the same "X:\").
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "archive/matching.h"
#include "support/paths.h"
#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Edit = std::function<void(pack::BlockImage&, const pack::BlockPlace&)>;

// The library's callback for the comparison: every event goes on; volume requests take the
// next given path.
struct VolumeAnswers {
  std::vector<std::string> paths;
  std::size_t given = 0;
};

bool AnswerVolumes(const archive::BlockHeader* block, archive::ProgressEvent event, void* buffer, std::uint16_t,
                   void* userData) {
  auto& answers = *static_cast<VolumeAnswers*>(userData);
  if (event != archive::ProgressEvent::NextVolume || block != nullptr)
    return event != archive::ProgressEvent::NextVolume;
  if (answers.given >= answers.paths.size()) return false;
  std::strcpy(static_cast<char*>(buffer), answers.paths[answers.given++].c_str());
  return true;
}

Bytes TextOf(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>("abcdefgh \n"[(i * seed + i / 7) % 10]);
  return bytes;
}

pack::Member Member(const std::string& name, Bytes data, pack::Storage storage = pack::Storage::Compressed) {
  pack::Member member = pack::MakeMember(name, std::move(data), storage);
  member.timeStamp = pack::PackDosDateTime(1995, 8, 15, 14, 30, 44);
  return member;
}

Edit OnMember(std::size_t member, std::function<void(pack::BlockImage&)> edit) {
  return [member, edit](pack::BlockImage& block, const pack::BlockPlace& place) {
    if (place.member == member) edit(block);
  };
}

struct Case {
  std::string what;
  std::vector<pack::Member> members;
  Edit edit;
  std::string pattern = "*.*";
  bool junkPaths = false;
  std::uint32_t volumeSize = 0;  // above 0: split; volumes after the first are given
  bool giveVolumes = true;
  std::size_t cutTail = 0;            // bytes cut off the end of the (first) volume
  std::vector<std::string> existing;  // files in the destination before the extraction
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  auto add = [&cases](std::string what, std::vector<pack::Member> members, Edit edit = {}) -> Case& {
    Case c;
    c.what = std::move(what);
    c.members = std::move(members);
    c.edit = std::move(edit);
    return cases.emplace_back(std::move(c));
  };
  const std::vector<pack::Member> setupFiles = {
      Member("ctl3dv2.dll", TextOf(3000, 1), pack::Storage::Stored), Member("setup.exe", TextOf(5000, 2)),
      Member("setup.inf", TextOf(700, 3)), Member("setupmn.ex_", TextOf(9000, 4)), Member("setup", TextOf(10, 5))};
  add("every member", setupFiles);
  add("a pattern", setupFiles).pattern = "SETUP*.*";
  add("a pattern that selects nothing", setupFiles).pattern = "BBRD*.BMP";
  add("a directory part", {Member("sub\\file.txt", {7, 8, 9})});
  add("a directory part, -j", {Member("sub\\file.txt", {7, 8, 9})}).junkPaths = true;
  add("a checksum flipped", {Member("bad.txt", {1}), Member("good.txt", {2})},
      OnMember(0, [](pack::BlockImage& b) { b.crc ^= 1; }));
  add("a size off by one", {Member("big.txt", TextOf(4000, 6)), Member("good.txt", {2})},
      OnMember(0, [](pack::BlockImage& b) { b.unpackedSize += 1; }));
  add("an unknown method", {Member("odd.txt", TextOf(300, 7), pack::Storage::Stored), Member("ok.txt", {3})},
      OnMember(0, [](pack::BlockImage& b) { b.flags &= ~0x30u; }));
  add("a bad block later", {Member("one.txt", {1}), Member("two.txt", {2}), Member("three.txt", {3})},
      OnMember(1, [](pack::BlockImage& b) {
        b.magic = {'J', 'U', 'N', 'K'};
      }));
  add("cut inside the last member", {Member("a.txt", {1}), Member("cut.bin", TextOf(20000, 8))}).cutTail = 10;
  add("a failed member removes the file that was there", {Member("bad.txt", TextOf(500, 9))},
      OnMember(0, [](pack::BlockImage& b) { b.crc ^= 2; }))
      .existing = {"bad.txt"};
  add("a sound member replaces the file that was there", {Member("new.txt", TextOf(500, 3))}).existing = {"new.txt"};
  // "sub\" has no file-name part: the library refuses it instead of writing over "sub".
  add("a member named sub\\", {Member("sub", {1, 2}), Member("sub\\", {3, 4})});
  add("an empty name", {Member("", {5}), Member("ok.txt", {6})});
  add("a name longer than a path", {Member(std::string(250, 'n'), {1}), Member("short.txt", {2})});
  Case& dropped = add("directory parts dropped by -j", {Member("..\\..\\up.txt", {1}), Member("c:drive.txt", {2})});
  dropped.pattern = "*.TXT";
  dropped.junkPaths = true;
  for (const char* hostile :
       {"..\\win.ini", "setup\\..\\..\\win.ini", "SETUP/../../WIN.INI", "setup/x.ini", "c:\\setup.ini", "\\\\setup.ini",
        "setup\\", "..", "setup\\...\\x.ini", "setup\\\\x.ini", "setup\\.\\x.ini", "\\root.txt", "..."}) {
    for (bool junk : {false, true}) {
      add(std::string("hostile name ") + hostile + (junk ? ", -j" : ""),
          {Member(hostile, {0xEE}), Member("setup.ok", {0x0C})})
          .junkPaths = junk;
    }
  }
  // The first block's stream ends early (its pump fails); the member's second block, a stream of
  // its own with its own size and checksum, is walked as a new member and extracted.
  {
    pack::Member member = Member("m.bin", TextOf(6000, 5));
    member.cuts = {100};
    const Bytes early = pack::EncodeStream(Bytes{'x'});
    const Bytes second = pack::EncodeStream(TextOf(700, 4));
    Edit edit = [early, second](pack::BlockImage& b, const pack::BlockPlace& place) {
      if (place.member != 0) return;
      if (place.part == 0) {
        b.data = early;
        b.data.resize(100, 0x55);
      } else {
        b.data = second;
        b.unpackedSize = 700;
        b.crc = pack::ArchiveChecksum(second);
      }
    };
    add("a member whose first block fails while a later block follows", {member, Member("z.txt", {9})}, edit);
  }
  const std::vector<pack::Member> threeStored = {Member("a.txt", Bytes(100, 'a'), pack::Storage::Stored),
                                                 Member("b.txt", Bytes(100, 'b'), pack::Storage::Stored),
                                                 Member("c.txt", Bytes(100, 'c'), pack::Storage::Stored)};
  const std::uint32_t between = 14 + 2 * (45 + 5 + 100);
  add("volumes given", threeStored).volumeSize = between - 50;
  Case& declined = add("a volume declined between members", threeStored);
  declined.volumeSize = between;
  declined.giveVolumes = false;
  Case& inside = add("a volume declined inside a member", threeStored);
  inside.volumeSize = between - 50;
  inside.giveVolumes = false;
  return cases;
}

class ArcvExact : public ArcvTest {
 protected:
  // Writes the case's volumes to drive C (for the library) and to the work folder (for arcv).
  std::vector<std::string> WriteVolumes(const Case& c) {
    pack::ArchiveOptions options;
    options.editBlock = c.edit;
    options.maxVolumeSize = c.volumeSize;
    pack::WrittenArchive written = pack::WriteArchive(c.members, options);
    EXPECT_EQ(written.error, "") << c.what;
    if (!written.volumes.empty()) written.volumes[0].resize(written.volumes[0].size() - c.cutTail);
    std::vector<std::string> volumeNames;
    for (std::size_t v = 0; v < written.volumes.size(); ++v) {
      std::string name = v == 0 ? "arc.arv" : "arc.a0" + std::to_string(v + 1);
      WriteBytes(OnC(name), written.volumes[v]);
      WriteBytes(Work(name), written.volumes[v]);
      if (v > 0) volumeNames.push_back(name);
    }
    return volumeNames;
  }
};

TEST_F(ArcvExact, LeavesTheFilesThatTheLibrarysPatternExtractionLeaves) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(OnC());
    std::filesystem::remove_all(Work());
    std::filesystem::create_directories(OnC());
    std::filesystem::create_directories(Work("out"));
    for (const std::string& name : c.existing) {
      WriteText(OnC(name), "there before");
      WriteText(Work("out/" + name), "there before");
    }
    std::vector<std::string> volumes = WriteVolumes(c);

    VolumeAnswers answers;
    for (const std::string& name : volumes) {
      if (c.giveVolumes) answers.paths.push_back("C:\\" + name);
    }
    (void)archive::ExtractMatching("C:\\ARC.ARV", 0, c.pattern.c_str(), "C:\\", !c.junkPaths, AnswerVolumes, &answers);

    std::vector<std::string> args = {"x", "arc.arv", "-d", "out", "--exact", c.pattern};
    if (c.junkPaths) args.push_back("-j");
    if (!c.giveVolumes) args.push_back("--no-volume-search");
    for (const std::string& name : volumes) {
      if (c.giveVolumes) args.insert(args.end(), {"--volume", name});
    }
    ArcvRun run = RunArcv(Work(), args);
    for (const std::string& name : volumes) std::filesystem::remove(OnC(name));
    std::filesystem::remove(OnC("arc.arv"));
    EXPECT_EQ(EntriesBelow(Work("out")), EntriesBelow(OnC())) << run.err;
    EXPECT_EQ(TreeOf(Work("out")), TreeOf(OnC()));
  }
}

}  // namespace
}  // namespace arcvtest
