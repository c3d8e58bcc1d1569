// pack/archive_stream.h: writes an archive in pieces, member after member and each member's
// packed bytes as they come, into volume files that the caller keeps (for `arcv create` and
// `arcv pack`, whose inputs may be larger than memory). The bytes are WriteArchive's for the
// same members and options: blocks are dealt out over volumes by the same layout; a block's
// header is written when the block begins and written again with its final fields (sizes,
// position code, checksum) when its member ends, and every volume header again at the end,
// when the number of volumes is known. Members are never cut at given positions here, and the
// damage hooks of ArchiveOptions are not called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "pack/archive_writer.h"

namespace pack {

// The caller's volume files. Each answers false on a failure, which ends the archive.
struct VolumeOutput {
  std::function<bool(std::size_t volume)> open;  // volume (0-based) begins, empty
  std::function<bool(std::size_t volume, std::uint64_t offset, std::span<const std::uint8_t> bytes)> write;
  // The archive now ends `size` bytes into `volume`: cut that file there, drop the later ones.
  std::function<bool(std::size_t volume, std::uint64_t size)> rewind;
};

// A member as its block headers describe it; the packed bytes come apart.
struct MemberHeader {
  std::string name;                      // raw bytes, at most 255
  std::uint32_t size = 0;                // unpacked
  Storage method = Storage::Compressed;  // Stored or Compressed: how the packed bytes hold it
  std::uint8_t attributes = DefaultAttributes;
  std::uint32_t timeStamp = 0;
  std::uint32_t fileVersionHigh = 0;
  std::uint32_t fileVersionLow = 0;
};

// One block of the member being written: where its header stands and its packed bytes so far.
struct StreamBlock {
  std::size_t volume = 0;
  std::uint64_t offset = 0;
  std::uint32_t packed = 0;
};

struct ArchiveStream {
  ArchiveOptions options;
  VolumeOutput output;
  VolumeLayout layout;
  // The member being written, and the layout as it stood before it (to begin it again).
  MemberHeader member;
  std::vector<StreamBlock> blocks;
  std::size_t room = 0;  // data bytes the last block may still take
  std::uint32_t crc = 0;
  std::uint64_t packed = 0;
  VolumeLayout memberStart;
  bool inMember = false;
  std::size_t members = 0;  // members ended
  std::string error;        // the layout's error, when a call answered false for it
};

// Opens volume 0 and writes its header.
[[nodiscard]] bool StartArchiveStream(ArchiveStream& stream, const ArchiveOptions& options, VolumeOutput output);
// Begins a member: its first block's header. A member of size 0 has no packed bytes.
[[nodiscard]] bool BeginMember(ArchiveStream& stream, const MemberHeader& member);
// The member's next packed bytes (the stored bytes themselves for a stored member).
[[nodiscard]] bool AddPacked(ArchiveStream& stream, std::span<const std::uint8_t> bytes);
// Ends the member: its blocks' headers get their final fields.
[[nodiscard]] bool EndMember(ArchiveStream& stream);
// Drops what the member wrote so far and begins it again with another method (the packed
// stream came out no smaller than the data: the member is stored instead).
[[nodiscard]] bool RestartMember(ArchiveStream& stream, Storage method);
// Writes every volume header again with its final position code. Answers the volume count
// through stream.layout.volumeCount.
[[nodiscard]] bool FinishArchiveStream(ArchiveStream& stream);

}  // namespace pack
