// pack/archive_writer.cpp: laying members out as blocks over volumes, and encoding the records.
#include "pack/archive_writer.h"

#include <algorithm>
#include <utility>

#include "archive/crc.h"
#include "archive/format.h"
#include "support/little_endian.h"

namespace pack {

namespace {

using support::AppendLittle16;
using support::AppendLittle32;

constexpr std::size_t MaxNameLength = 255;

void PutMagic(std::vector<std::uint8_t>& out, const std::array<char, 4>& magic) {
  for (const char c : magic) out.push_back(static_cast<std::uint8_t>(c));
}

}  // namespace

// The single-part case must be tested first, since index 0 of 1 is both first and last. With a
// count of 3, indexes 0, 1 and 2 give PartFirst, PartMiddle and PartLast. The count has to be
// final, which is why WriteArchive plans all blocks before it encodes one.
std::uint32_t PositionCode(std::size_t index, std::size_t count) {
  using archive::Bits;
  using archive::Position;
  if (count == 1) return Bits(Position::PartWhole);
  if (index == 0) return Bits(Position::PartFirst);
  if (index + 1 == count) return Bits(Position::PartLast);
  return Bits(Position::PartMiddle);
}

VolumeLayout StartLayout(const ArchiveOptions& options) {
  VolumeLayout layout;
  layout.limit = options.maxVolumeSize;
  // EncodeArchiveHeader pads up to headerSize but never drops a field, so a smaller headerSize
  // still takes the full fixed header here.
  layout.volumeHeaderBytes = std::max<std::size_t>(archive::ArchiveHeaderSize, options.headerSize);
  layout.fill = layout.volumeHeaderBytes;
  return layout;
}

// With limit 100, volume headers of 14, fill 80 and headerBytes 50 with data left, need is 51. 131
// exceeds 100, so the next volume begins with fill 14 and room becomes 100 - 14 - 50 = 36. The
// block itself is not counted until TakeBlock is called.
bool PlaceBlock(VolumeLayout& layout, std::size_t headerBytes, bool dataLeft, std::size_t& room) {
  room = SIZE_MAX;
  if (layout.limit == 0) return true;
  const std::size_t need = headerBytes + (dataLeft ? 1 : 0);
  if (layout.fill + need > layout.limit) {
    // A volume holding only its header is as empty as the next one would be, so moving on could
    // not help.
    if (!layout.volumeHasBlock) return false;
    ++layout.volumeCount;
    layout.fill = layout.volumeHeaderBytes;
    layout.volumeHasBlock = false;
    // The earlier block that fitted may have had a shorter name, so an empty volume is tested
    // again. On this failure the layout has already moved on.
    if (layout.fill + need > layout.limit) return false;
  }
  // Cannot wrap, because fill + need is within the limit by now; when data are left the room is at
  // least 1, so PlanBlocks makes progress on each pass.
  room = layout.limit - layout.fill - headerBytes;
  return true;
}

// Expects a take no larger than the room PlaceBlock just gave. Setting volumeHasBlock is what lets
// the next PlaceBlock open another volume.
void TakeBlock(VolumeLayout& layout, std::size_t headerBytes, std::size_t take) {
  layout.fill += headerBytes + take;
  layout.volumeHasBlock = true;
}

namespace {

// A member's bytes as they go into its blocks, and the method flag that says how.
struct PackedMember {
  std::vector<std::uint8_t> stream;
  Storage method = Storage::Stored;
  // Taken over the packed bytes, not the unpacked ones, and over the whole stream rather than per
  // block.
  std::uint32_t crc = archive::CrcStart;
};

// An empty member has no packed bytes at all: the reader reads no data for unpacked size 0, so
// its checksum stays 0xFFFFFFFF whatever the method.
PackedMember PackMember(const Member& member, Parse parse) {
  PackedMember packed;
  if (member.data.empty()) {
    packed.method = member.storage == Storage::Stored ? Storage::Stored : Storage::Compressed;
    return packed;
  }
  // Auto is compressed too, because the choice below needs the size that came out.
  if (member.storage != Storage::Stored) {
    packed.stream = EncodeStream(member.data, parse);
    packed.method = Storage::Compressed;
  }
  // For 6400 bytes StoredFrom gives 6300: under Auto a stream of 6300 is replaced by the data, one
  // of 6299 is kept. An explicit Compressed stays compressed even if it grew.
  if (member.storage == Storage::Stored ||
      (member.storage == Storage::Auto && packed.stream.size() >= StoredFrom(member.data.size()))) {
    packed.stream = member.data;
    packed.method = Storage::Stored;
  }
  packed.crc = ArchiveChecksum(packed.stream);
  return packed;
}

// Sorted positions strictly inside the stream where a block must begin.
std::vector<std::size_t> CutPoints(const Member& member, std::size_t streamSize) {
  std::vector<std::size_t> cuts;
  for (const std::uint32_t cut : member.cuts) {
    // A cut at 0 or at the stream's end would only ask for an empty block.
    if (cut > 0 && cut < streamSize) cuts.push_back(cut);
  }
  // The multiples count from the start of the stream, not from the last cut: cut 5 with limit 4 in
  // 10 bytes gives 4, 5, 8. A limit of 0 must be kept out, as the loop would never advance.
  if (member.blockLimit > 0) {
    for (std::size_t cut = member.blockLimit; cut < streamSize; cut += member.blockLimit) cuts.push_back(cut);
  }
  // unique drops only neighbouring duplicates, and PlanBlocks walks the cuts in ascending order.
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  return cuts;
}

struct PlannedBlock {
  std::size_t member = 0;
  std::size_t part = 0;
  std::size_t volume = 0;
  std::size_t begin = 0;  // [begin, end) of the member's packed stream
  std::size_t end = 0;
};

struct Plan {
  std::vector<PlannedBlock> blocks;
  // Kept apart from the blocks because a member's count is known only after its last block is
  // placed.
  std::vector<std::size_t> partCounts;  // per member
  std::size_t volumeCount = 1;
  std::string error;
};

std::string TooSmallError(const std::string& name) {
  return "volume size too small for a header and one block of " + name;
}

// Cuts every member's stream into blocks and deals them out over volumes of at most
// maxVolumeSize bytes: a block takes what still fits (at least one byte when data are left),
// otherwise the next volume begins.
Plan PlanBlocks(const std::vector<Member>& members, const std::vector<PackedMember>& packed,
                const ArchiveOptions& options) {
  Plan plan;
  // One layout runs through all members, so a volume can hold blocks of several.
  VolumeLayout layout = StartLayout(options);
  plan.partCounts.resize(members.size());
  for (std::size_t index = 0; index < members.size(); ++index) {
    const std::size_t streamSize = packed[index].stream.size();
    const std::vector<std::size_t> cuts = CutPoints(members[index], streamSize);
    const std::size_t headerBytes = archive::BlockHeaderBaseSize + members[index].name.size();
    std::size_t position = 0;
    std::size_t part = 0;
    auto nextCut = cuts.begin();
    // The exit test stands at the end so that an empty stream still gets one block, with begin
    // equal to end.
    for (;;) {
      while (nextCut != cuts.end() && *nextCut <= position) ++nextCut;
      std::size_t take = (nextCut != cuts.end() ? *nextCut : streamSize) - position;
      std::size_t room = 0;
      if (!PlaceBlock(layout, headerBytes, take > 0, room)) {
        plan.error = TooSmallError(members[index].name);
        return plan;
      }
      // When the room is shorter than the way to the next cut, that cut stays pending: a cut at 60
      // with room 36 gives [0, 36), then a block from 36 to at most 60.
      take = std::min(take, room);
      // PlaceBlock may have begun a volume, so volumeCount is read only after it.
      plan.blocks.push_back({index, part++, layout.volumeCount - 1, position, position + take});
      TakeBlock(layout, headerBytes, take);
      position += take;
      if (position >= streamSize) break;
    }
    plan.partCounts[index] = part;
  }
  plan.volumeCount = layout.volumeCount;
  return plan;
}

BlockImage MakeBlockImage(const Member& member, const PackedMember& packed, const PlannedBlock& planned,
                          std::size_t partCount) {
  BlockImage block;
  block.flags = PositionCode(planned.part, partCount) |
                (packed.method == Storage::Compressed ? archive::MethodCompressedBit : archive::MethodStoredBit);
  block.name = member.name;
  // Size and checksum describe the whole member and are repeated in each of its blocks; only data
  // and the position code differ by part.
  block.unpackedSize = static_cast<std::uint32_t>(member.data.size());
  block.attributes = member.attributes;
  block.timeStamp = member.timeStamp;
  block.fileVersionHigh = member.fileVersionHigh;
  block.fileVersionLow = member.fileVersionLow;
  block.crc = packed.crc;
  const auto first = packed.stream.begin();
  block.data.assign(first + static_cast<std::ptrdiff_t>(planned.begin),
                    first + static_cast<std::ptrdiff_t>(planned.end));
  return block;
}

}  // namespace

std::vector<std::uint8_t> EncodeArchiveHeader(const VolumeHeaderImage& header) {
  std::vector<std::uint8_t> out;
  PutMagic(out, header.magic);
  AppendLittle16(out, header.version);
  AppendLittle16(out, header.headerSize);
  AppendLittle32(out, header.flags);
  AppendLittle16(out, header.volumeNumber);
  // Only ever grows: an unconditional resize would cut fields off for a small headerSize.
  if (header.headerSize > out.size()) out.resize(header.headerSize, 0);
  return out;
}

std::vector<std::uint8_t> EncodeBlock(const BlockImage& block) {
  // The length is written as one byte, and an editBlock hook may have set a longer name.
  const std::size_t nameLength = std::min(block.name.size(), MaxNameLength);
  // Also the default for secondSize, so overriding packedSize alone changes both fields. The data
  // are written in full either way.
  const std::uint32_t packedSize = block.packedSize.value_or(static_cast<std::uint32_t>(block.data.size()));
  std::vector<std::uint8_t> out;
  out.reserve(archive::BlockHeaderBaseSize + nameLength + block.data.size());
  PutMagic(out, block.magic);
  AppendLittle16(out, block.version);
  AppendLittle16(out, block.headerSize.value_or(static_cast<std::uint16_t>(archive::BlockHeaderBaseSize + nameLength)));
  AppendLittle32(out, block.flags);
  AppendLittle32(out, packedSize);
  out.push_back(static_cast<std::uint8_t>(nameLength));
  for (std::size_t i = 0; i < nameLength; ++i) out.push_back(static_cast<std::uint8_t>(block.name[i]));
  AppendLittle32(out, block.unpackedSize);
  AppendLittle32(out, block.secondSize.value_or(packedSize));
  AppendLittle32(out, block.attributes);
  AppendLittle32(out, block.timeStamp);
  AppendLittle32(out, block.fileVersionHigh);
  AppendLittle32(out, block.fileVersionLow);
  AppendLittle32(out, block.crc);
  out.insert(out.end(), block.data.begin(), block.data.end());
  return out;
}

std::uint32_t ArchiveChecksum(std::span<const std::uint8_t> bytes) {
  return ContinueChecksum(archive::CrcStart, bytes);
}

// UpdateCrc32 is given a 16-bit length, so longer input goes in steps: 70000 bytes as 65535 and
// 4465. Empty input returns crc unchanged.
std::uint32_t ContinueChecksum(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  constexpr std::size_t Step = 0xFFFF;
  for (std::size_t at = 0; at < bytes.size(); at += Step) {
    archive::UpdateCrc32(crc, bytes.data() + at, static_cast<std::uint16_t>(std::min(Step, bytes.size() - at)));
  }
  return crc;
}

// 2024-03-15 13:45:30 gives date 0x586F and time 0x6DAF, so 0x586F6DAF. The fields are ORed
// together unchecked, so callers must pass values in range, with years from 1980 to 2107.
std::uint32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second) {
  const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const auto time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | (time & 0xFFFF);
}

Member MakeMember(std::string name, std::vector<std::uint8_t> data, Storage storage) {
  Member member;
  member.name = std::move(name);
  member.data = std::move(data);
  member.storage = storage;
  return member;
}

// Packs all members, plans all blocks, then encodes, since position codes need the final volume
// and part counts.
WrittenArchive WriteArchive(const std::vector<Member>& members, const ArchiveOptions& options) {
  WrittenArchive out;
  std::vector<PackedMember> packed;
  packed.reserve(members.size());
  for (const Member& member : members) {
    if (member.name.size() > MaxNameLength) {
      out.error = "member name longer than 255 bytes";
      return out;
    }
    packed.push_back(PackMember(member, options.parse));
    out.methods.push_back(packed.back().method);
  }
  const Plan plan = PlanBlocks(members, packed, options);
  if (!plan.error.empty()) {
    out.error = plan.error;
    out.methods.clear();
    return out;
  }
  out.volumes.resize(plan.volumeCount);
  for (std::size_t volume = 0; volume < plan.volumeCount; ++volume) {
    VolumeHeaderImage header;
    header.headerSize = options.headerSize;
    header.flags = PositionCode(volume, plan.volumeCount);
    header.volumeNumber = static_cast<std::uint16_t>(volume + 1);
    // Runs after planning, so an edit changes the bytes written but not which blocks go into which
    // volume.
    if (options.editVolume) options.editVolume(header, volume);
    out.volumes[volume] = EncodeArchiveHeader(header);
  }
  for (const PlannedBlock& planned : plan.blocks) {
    const std::size_t partCount = plan.partCounts[planned.member];
    BlockImage block = MakeBlockImage(members[planned.member], packed[planned.member], planned, partCount);
    std::vector<std::uint8_t>& bytes = out.volumes[planned.volume];
    // The offset is the volume's length before this block is appended. It counts bytes really
    // written, so it stays right after a hook has resized a header or an earlier block.
    const BlockPlace place{planned.member, planned.part, partCount, planned.volume, bytes.size()};
    if (options.editBlock) options.editBlock(block, place);
    const std::vector<std::uint8_t> encoded = EncodeBlock(block);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    out.blocks.push_back(place);
  }
  return out;
}

}  // namespace pack
