// pack/archive_writer.h: writes archives in memory, for tests and fixtures (`arcv create`
// writes in pieces through archive_stream.h, with the same layout).
//
// Two levels:
//  - WriteArchive: members in, one byte vector per volume out. Members are stored, compressed, or
//    "auto" (stored when compressing does not make it smaller); a member may be split into several
//    blocks at given packed-stream positions (a compressed stream may be cut anywhere, even inside
//    a code: the reader's decoder carries on in the next block), at a block size limit, and
//    wherever a volume fills up. Every volume starts with its own ArchiveHeader (position code
//    PartWhole for a single volume, else PartFirst / PartMiddle / PartLast; numbers 1, 2, ...).
//  - EncodeArchiveHeader / EncodeBlock: one header or block exactly as given, for hand-made and
//    damaged fixtures. WriteArchive builds the same images and lets hooks edit each one before
//    it is encoded (wrong crc, flags, sizes, magic, version, names of raw bytes).
//
// Several archives back to back: append the (single-volume) byte vectors of several
// WriteArchive calls. An archive inside a host file: append the archive behind the host bytes;
// its start offset is the host's size. Nothing here touches a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pack/encoder.h"

namespace pack {

enum class Storage : std::uint8_t { Stored, Compressed, Auto };

// The packed size from which a member whose method is left to the writer (Auto) is stored: its
// stream must save at least a 64th of its bytes. Data that hardly shrinks (already compressed)
// decodes some fifty times slower than stored bytes are copied, for a saving of well under 2%.
constexpr std::uint64_t StoredFrom(std::uint64_t size) { return size - size / 64; }

inline constexpr std::uint16_t DefaultArchiveHeaderSize = 14;
inline constexpr std::uint8_t DefaultAttributes = 0x20;  // DOS archive bit

// An ArchiveHeader as it will be written.
struct VolumeHeaderImage {
  std::array<char, 4> magic{'A', 'R', 'C', 'V'};
  std::uint16_t version = 0x0200;
  std::uint16_t headerSize = DefaultArchiveHeaderSize;  // above 14: zero bytes pad the header to it;
                                                        // below 14: only the field says so
  std::uint32_t flags = 1;                              // position code (and any other bits)
  std::uint16_t volumeNumber = 1;
};

// A block (header and packed data) as it will be written. Unset optionals take the sound value.
struct BlockImage {
  std::array<char, 4> magic{'B', 'L', 'C', 'K'};
  std::uint16_t version = 0x0200;
  std::optional<std::uint16_t> headerSize;  // default 45 + name length
  std::uint32_t flags = 0;                  // position code | 0x10 stored | 0x20 compressed
  std::optional<std::uint32_t> packedSize;  // default data.size()
  std::string name;                         // raw bytes, at most 255 (EncodeBlock cuts longer ones)
  std::uint32_t unpackedSize = 0;           // the whole member's size
  std::optional<std::uint32_t> secondSize;  // default: the packed size
  std::uint32_t attributes = DefaultAttributes;
  std::uint32_t timeStamp = 0;  // DOS date high 16 bits, DOS time low 16 bits
  std::uint32_t fileVersionHigh = 0;
  std::uint32_t fileVersionLow = 0;
  std::uint32_t crc = 0;           // the member's checksum
  std::vector<std::uint8_t> data;  // the packed bytes written behind the header
};

[[nodiscard]] std::vector<std::uint8_t> EncodeArchiveHeader(const VolumeHeaderImage& header);
[[nodiscard]] std::vector<std::uint8_t> EncodeBlock(const BlockImage& block);

// The archive checksum of bytes (start 0xFFFFFFFF, no final inversion); 0xFFFFFFFF for none.
[[nodiscard]] std::uint32_t ArchiveChecksum(std::span<const std::uint8_t> bytes);
// The checksum carried on over more bytes: ArchiveChecksum(a + b) is ContinueChecksum(ArchiveChecksum(a), b).
[[nodiscard]] std::uint32_t ContinueChecksum(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// DOS packed date and time (date in the high 16 bits); seconds are stored halved.
[[nodiscard]] std::uint32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second);

struct Member {
  std::string name;                // raw bytes, at most 255
  std::vector<std::uint8_t> data;  // the member's bytes; empty: one block, no packed bytes, crc 0xFFFFFFFF
  Storage storage = Storage::Compressed;
  std::uint8_t attributes = DefaultAttributes;
  std::uint32_t timeStamp = 0;
  std::uint32_t fileVersionHigh = 0;
  std::uint32_t fileVersionLow = 0;
  std::vector<std::uint32_t> cuts;  // packed-stream positions where a new block begins
  std::uint32_t blockLimit = 0;     // above 0: at most this many packed bytes per block
};

// A member with the sound defaults; set further fields afterwards. (Designated initializers that
// leave fields out trip -Wmissing-field-initializers.)
[[nodiscard]] Member MakeMember(std::string name, std::vector<std::uint8_t> data,
                                Storage storage = Storage::Compressed);

// Where a block went: its member, its part (0-based) of partCount, its volume and its offset
// inside that volume's bytes.
struct BlockPlace {
  std::size_t member = 0;
  std::size_t part = 0;
  std::size_t partCount = 0;
  std::size_t volume = 0;
  std::size_t offset = 0;
};

struct ArchiveOptions {
  std::uint32_t maxVolumeSize = 0;  // 0: a single volume; else no volume grows beyond this
  std::uint16_t headerSize = DefaultArchiveHeaderSize;
  Parse parse = Parse::Best;
  // Damage hooks, called on each image just before it is encoded.
  std::function<void(BlockImage& block, const BlockPlace& place)> editBlock;
  std::function<void(VolumeHeaderImage& header, std::size_t volume)> editVolume;
};

struct WrittenArchive {
  std::vector<std::vector<std::uint8_t>> volumes;  // one byte vector per volume
  std::vector<BlockPlace> blocks;                  // in file order
  std::vector<Storage> methods;                    // per member: Stored or Compressed as written
  std::string error;                               // empty on success; then volumes is empty
};

// Writes the members in order. Fails (error set) for a name above 255 bytes or a volume size too
// small for a header and one block.
[[nodiscard]] WrittenArchive WriteArchive(const std::vector<Member>& members, const ArchiveOptions& options = {});

// ---- The layout of blocks over volumes, shared by WriteArchive and the writer in pieces
// (archive_stream.h): a block takes what still fits in the volume (at least one byte when
// data are left), otherwise the next volume begins.
struct VolumeLayout {
  std::size_t limit = 0;              // maxVolumeSize; 0: one volume
  std::size_t volumeHeaderBytes = 0;  // what each volume's header takes
  std::size_t fill = 0;               // bytes of the current volume so far
  bool volumeHasBlock = false;
  std::size_t volumeCount = 1;
};

[[nodiscard]] VolumeLayout StartLayout(const ArchiveOptions& options);
// Finds room for the next block, whose header takes headerBytes: begins the next volume when it
// (and one byte, when data are left) does not fit in this one. room: the data bytes the block
// may take. False when the block does not fit even in an empty volume.
[[nodiscard]] bool PlaceBlock(VolumeLayout& layout, std::size_t headerBytes, bool dataLeft, std::size_t& room);
// Counts a placed block of take data bytes into its volume.
void TakeBlock(VolumeLayout& layout, std::size_t headerBytes, std::size_t take);
// The position code of part `index` of `count` (of a member's blocks or of the volumes).
[[nodiscard]] std::uint32_t PositionCode(std::size_t index, std::size_t count);

}  // namespace pack
