// arcv/reading/archive_walk: one archive's walk as arcv makes it: open at an offset, FirstBlock, NextBlock
// to the end, the blocks of a member taken together, the volume requests answered, and each
// selected member handed to the command's action. Also the member run that the test and
// extract commands share: the member's blocks through the library's pumps with the output in
// arcv's own hands (nothing for test, a temporary file for extract), size and checksum
// decided as the library's member extraction decides them, and output errors kept apart.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/handle.h"
#include "support/file.h"
#include "arcv/terminal/json_writer.h"
#include "arcv/reading/member_decode.h"
#include "arcv/cli/session.h"

namespace arcv {

enum class MemberState : std::uint8_t { Ok, Failed, Skipped };

struct MemberRecord {
  std::string name;  // stored bytes
  std::string path;  // output path under DIR (backslashes), as extract makes it
  archive::StorageMethod method = archive::StorageMethod::None;  // of the first block
  std::uint32_t size = 0;                                        // unpacked size, from the member's last block
  std::uint64_t packedSize = 0;                                  // over all its blocks
  std::uint32_t crc = 0;                                         // from the member's last block
  std::uint8_t attributes = 0;                                   // DOS attribute byte
  std::uint32_t timeStamp = 0;                                   // DOS date high, time low
  std::uint32_t blocks = 0;
  MemberState state = MemberState::Ok;
  std::uint16_t errorCode = 0;
  std::string errorText;  // when state is Failed (or Skipped: why)
  bool inHand = false;    // read ahead, not yet handed to the command's action: not final yet
};

struct ArchiveRecord {
  std::string file;  // host path as the user gave it
  std::uint32_t offset = 0;
  std::uint16_t volume = 0;      // volume number of the first volume's header
  std::uint32_t position = 0;    // position code of the first volume's header
  bool opened = false;           // its ArchiveHeader was read (the walk began)
  std::uint16_t status = 0;      // the walk's result; 0: it reached the end
  bool notReadBySetup = false;   // a package's archive that SETUP does not read (its block
                                 // points elsewhere)
  std::uint32_t lastVolume = 0;  // number of the volume the walk ended in
  bool endReported = false;      // the walk ended inside a member whose failure, reported
                                 // as the member's, has the same status
  std::string brokenMember;      // the member whose block the walk could not read on
                                 // (stored bytes; its header was read), "" when none
  bool endsInsideData = false;   // that block's data reach past the end of the file
  bool nextFollows = false;      // another archive starts where this one ended
  std::uint32_t nextOffset = 0;
  // The members the patterns selected, in walk order. A walk that tells its members
  // (WalkCallbacks::told) keeps only those not told yet, and counts the others; so a million
  // members take no more memory than a thousand.
  std::deque<MemberRecord> members;
  std::uint64_t told = 0;            // members told and let go
  std::uint64_t toldSize = 0;        // their unpacked sizes
  std::uint64_t toldPacked = 0;      // their packed sizes
  std::vector<bool> patternMatched;  // per pattern: a told member's name matched it
  JsonWriter toldJson;               // the told members' JSON objects, a held run (--json)
  bool listingBegun = false;         // the listing's header is written
  HeldText listing;                  // listing lines, written at the walk's end
};

// The selected members of a walk, told or not, and their sizes.
[[nodiscard]] std::uint64_t MemberCount(const ArchiveRecord& archive);
[[nodiscard]] std::uint64_t MemberSizes(const ArchiveRecord& archive);
[[nodiscard]] std::uint64_t MemberPackedSizes(const ArchiveRecord& archive);

struct WalkContext;

// Tells a selected member once it is final (its action and its verdict are done), in walk order.
using MemberTold = void (*)(WalkContext& walk, const MemberRecord& member);

// What a command does with one selected member. On entry the archive's current block is the
// member's first block and `first` holds its header; on return the current block is any block
// of the member (the walk moves on to the member's end itself).
using MemberAction = void (*)(WalkContext& walk, archive::ArchiveHandle& handle, const archive::BlockHeader& first,
                              MemberRecord& member);

// How a walk runs, set by whoever starts it.
struct WalkConfig {
  Session* session = nullptr;
  ArchiveRecord* archive = nullptr;     // what to walk (file, offset), and where its result goes
  std::size_t* volumeCursor = nullptr;  // next --volume answer to hand out, shared by the walks of a file
  bool mayAsk = true;                   // false for a silent walk (totals only)
  bool silent = false;                  // no messages at all
  bool blockByBlock = false;            // every block after a member's run starts a member, as
                                        // the library's pattern extraction walks (--exact)
};

// What the command does during the walk.
struct WalkCallbacks {
  MemberAction action = nullptr;  // nullptr: only list
  // Called before a volume is asked for and when the walk ends, so that the command can settle
  // the members it still has in hand (in walk order) first; may be nullptr.
  void (*settle)(WalkContext& walk) = nullptr;
  void* actionData = nullptr;  // the command's own state
  // Each member once final, after which the archive record lets it go; nullptr: the record
  // keeps every member. `listed`: what the command itself shows of each (list's lines).
  MemberTold told = nullptr;
  MemberTold listed = nullptr;
};

// Where a member run's bytes go, set by the command's action for each member: nowhere
// (NoFile), a file, or the host's stdout (extract -p); and what went wrong in writing them.
struct MemberOutput {
  support::FileHandle file = support::NoFile;
  bool toStdout = false;
  std::uint16_t error = 0;  // set when a write failed
  std::string errorText;
};

// Set by the walk while it runs.
struct WalkState {
  bool volumeDeclined = false;  // a volume request went unanswered
  bool volumeChanged = false;
  std::uint16_t wantedVolume = 0;  // the volume asked for last
  std::string volumeFile;          // host path of the volume read last
  archive::ArchiveHandle* handle = nullptr;
  MemberRecord* member = nullptr;      // the member being walked
  std::uint64_t lastBlockKey = ~0ull;  // volume and offset of the block counted last
  std::uint16_t innerStatus = 0;       // a NextBlock that failed inside a member
  bool memberRead = false;             // ReadMemberAhead left the walk on the member's last
  archive::BlockHeader memberLast;     // block, whose header is this
};

// Everything a walk needs besides the handle; the archive operations get it as user data.
struct WalkContext {
  WalkConfig config;
  WalkCallbacks callbacks;
  MemberOutput output;
  WalkState state;
};

// Walks the archive at `record.offset` of `dosPath` (the DOS form of record.file), filling
// record.status, the header fields and the selected members.
void WalkArchive(WalkContext& walk, const std::string& dosPath);

// True when the name (its file-name part, by the library's DOS rules) matches one of the patterns.
[[nodiscard]] bool MatchesAny(const std::vector<std::string>& patterns, const char* storedName);
// True when the member's name is selected by the patterns (all when there are none) and not
// left out by an --exclude pattern.
[[nodiscard]] bool Selected(const Options& options, const char* storedName);

// Runs the member at the current block through the pumps into walk.output and decides its
// status in the library's order: 905 (no storage method), OutputErrorStatus (a write to the
// output failed: walk.output.error says why), 907 (cut off by a missing volume), 903 (the sizes do
// not add up, any early stop included), 906, or 0. A NextBlock that failed inside the member
// is left in walk.state.innerStatus.
inline constexpr std::uint16_t OutputErrorStatus = 0xFFFF;
[[nodiscard]] std::uint16_t RunMember(WalkContext& walk, archive::ArchiveHandle& handle);

// The ProgressCallback of every walk: answers volume requests, writes produced bytes to the
// member output, moves the progress bar, stops on an interrupt.
bool OnWalkProgress(const archive::BlockHeader* block, archive::ProgressEvent event, void* buffer, std::uint16_t count,
                    void* userData);

// Reads the member at the current block whole into memory when all its blocks lie in this
// volume, their packed bytes add up to at most `limit` and no block gives an unpacked size above
// `unpackedLimit`: each block's method and packed bytes, and its last block's record in `last`;
// the blocks are counted into walk.state.member as a run counts them, and the current block
// becomes the member's last block (walk.state.memberRead says so, and the walk goes on from
// there without reading it again). False, with the current block unchanged, when the member
// does not qualify or a block cannot be read (a run through RunMember then says why).
[[nodiscard]] bool ReadMemberAhead(WalkContext& walk, archive::ArchiveHandle& handle, std::uint64_t limit,
                                   std::uint64_t unpackedLimit, std::vector<MemberBlock>& blocks,
                                   archive::BlockHeader& last);

// A member decoded ahead (its last block and what the decode gave, the bytes kept) written to
// walk.output as RunMember writes a member it pumps, and judged as RunMember judges it: a write
// cut short by the output or an interrupt leaves the member short.
[[nodiscard]] std::uint16_t RunDecodedMember(WalkContext& walk, const archive::BlockHeader& last,
                                             const DecodedMember& decoded);

// Tells the members at the front of the record that are final (WalkCallbacks::told) and lets
// them go.
void TellFinalMembers(WalkContext& walk);

// Text of a status for people: the library's text, "OK" for 0.
std::string StatusText(std::uint16_t status);
const char* MethodName(archive::StorageMethod method);

}  // namespace arcv
