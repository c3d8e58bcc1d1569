// tests/arcv/verdict_test.cpp: one verdict for a member: each kind of damage is fed to the library's member extraction
// and to arcv's extract (run in this process, so that the host layer's write faults reach both), and both give the code
// of the one shared verdict. arcv passes in what only it knows: a volume it could not have (907 where the library sees
// a member that falls short, 903) and its own output's short write (39, where the library's pump stops and the sizes
// fall short, 903).
#include <gtest/gtest.h>

#include <cerrno>
#include <regex>

#include "archive/extract.h"
#include "archive/startup.h"
#include "platform/posix/host.h"
#include "tests/arcv/arcv_test_support.h"
#include "arcv/cli/session.h"

namespace arcvtest {
namespace {

using Bytes = std::vector<std::uint8_t>;

bool DeclineVolumes(const archive::BlockHeader*, archive::ProgressEvent event, void*, std::uint16_t, void*) {
  return event != archive::ProgressEvent::NextVolume;
}

struct Case {
  std::string what;
  std::vector<Bytes> volumes;  // the archive's volumes; only the first is given to either
  bool shortWrite = false;     // the output's first write is short (a full disk)
  std::uint16_t library = 0;   // ExtractMember's status
  std::uint16_t arcv = 0;      // the member's code in arcv's JSON
};

Bytes Text(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(static_cast<std::size_t>("line of text\n"[i % 13]) + i / 997 % 3);
  return bytes;
}

// The member's archive; split: in two volumes, the member cut between them.
std::vector<Bytes> Volumes(pack::Storage storage, std::function<void(pack::BlockImage&)> edit, bool split = false) {
  pack::Member member = pack::MakeMember("m.txt", Text(30000), storage);
  pack::ArchiveOptions options;
  if (edit) options.editBlock = [edit](pack::BlockImage& block, const pack::BlockPlace&) { edit(block); };
  if (split)
    options.maxVolumeSize = static_cast<std::uint32_t>(pack::WriteArchive({member}).volumes.at(0).size() / 2 + 40);
  pack::WrittenArchive written = pack::WriteArchive({member}, options);
  EXPECT_EQ(written.volumes.size(), split ? 2u : 1u);
  EXPECT_EQ(written.error, "");
  return written.volumes;
}

std::vector<Case> Cases() {
  using pack::Storage;
  std::vector<Case> cases;
  for (Storage storage : {Storage::Stored, Storage::Compressed}) {
    const std::string kind = storage == Storage::Stored ? "stored, " : "compressed, ";
    cases.push_back({kind + "sound", Volumes(storage, {}), false, 0, 0});
    cases.push_back({kind + "checksum flipped", Volumes(storage, [](pack::BlockImage& b) { b.crc ^= 0x10; }), false,
                     archive::ErrChecksum, archive::ErrChecksum});
    cases.push_back({kind + "size one too large", Volumes(storage, [](pack::BlockImage& b) { b.unpackedSize += 1; }),
                     false, archive::ErrCorrupted, archive::ErrCorrupted});
    cases.push_back({kind + "size one too small", Volumes(storage, [](pack::BlockImage& b) { b.unpackedSize -= 1; }),
                     false, archive::ErrCorrupted, archive::ErrCorrupted});
    cases.push_back({kind + "unknown method", Volumes(storage, [](pack::BlockImage& b) { b.flags &= ~0x30u; }), false,
                     archive::ErrStorageMethod, archive::ErrStorageMethod});
    // The file ends inside the block's data (arcv's walk sees that before the member: 903 too).
    std::vector<Bytes> cut = Volumes(storage, {});
    cut[0].resize(cut[0].size() - 10);
    cases.push_back({kind + "block cut short", cut, false, archive::ErrCorrupted, archive::ErrCorrupted});
    cases.push_back(
        {kind + "missing volume", Volumes(storage, {}, true), false, archive::ErrCorrupted, archive::ErrDiskAccess});
    cases.push_back({kind + "short write", Volumes(storage, {}), true, archive::ErrCorrupted, 39});
  }
  return cases;
}

class ArcvVerdict : public ArcvTest {
 protected:
  void SetUp() override {
    ArcvTest::SetUp();
    archive::RunStartupSteps();
  }

  std::uint16_t Library(const Case& c) {
    WriteBytes(OnC("arc.arv"), c.volumes.at(0));
    archive::ArchiveHandle* handle = nullptr;
    EXPECT_EQ(archive::OpenArchive("C:\\ARC.ARV", handle, true, 0), 0);
    if (handle == nullptr) return 0xFFFF;
    archive::BlockHeader first;
    (void)archive::FirstBlock(*handle, first);
    if (c.shortWrite) platform::HostInjectFault(platform::HostCall::Write, 1, ENOSPC, 100);
    const archive::Status status = archive::ExtractMember(*handle, "C:\\OUT.TXT", false, DeclineVolumes, nullptr);
    platform::HostClearFaults();
    archive::CloseArchive(handle);
    return status;
  }

  // arcv x --json: the member's error code, or the archive's status when no member was reached.
  std::uint16_t Arcv(const Case& c) {
    WriteBytes(Work("arc.arv"), c.volumes.at(0));
    std::filesystem::remove_all(Work("out"));
    arcv::Session session;
    session.options.command = arcv::Command::Extract;
    session.options.archive = Work("arc.arv");
    session.options.directory = Work("out");
    session.options.json = true;
    session.options.verbosity = -1;
    if (c.shortWrite) platform::HostInjectFault(platform::HostCall::Write, 1, ENOSPC, 100);
    testing::internal::CaptureStderr();
    arcv::RunExtract(session);
    (void)testing::internal::GetCapturedStderr();
    platform::HostClearFaults();
    arcv::ReleaseDrives(session.drives);
    std::smatch found;
    const std::string& json = session.json.text;
    if (std::regex_search(json, found, std::regex(R"re("error":\{"code":(\d+))re"))) {
      return static_cast<std::uint16_t>(std::stoi(found[1]));
    }
    if (std::regex_search(json, found, std::regex(R"re("status":\{"code":(\d+))re"))) {
      return static_cast<std::uint16_t>(std::stoi(found[1]));
    }
    ADD_FAILURE() << json;
    return 0xFFFF;
  }
};

TEST_F(ArcvVerdict, EachDamageGetsTheSameVerdictFromTheLibraryAndFromArcv) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Library(c), c.library);
    EXPECT_EQ(Arcv(c), c.arcv);
  }
}

}  // namespace
}  // namespace arcvtest
