// pack/archive_stream.cpp: the archive writer in pieces: blocks placed as their bytes come,
// their headers written again once their member (and the volumes once the archive) is known whole.
#include "pack/archive_stream.h"

#include <algorithm>
#include <utility>

#include "archive/crc.h"
#include "archive/format.h"

namespace pack {
namespace {

// Writes an archive through the caller's open, write and rewind functions, without keeping packed
// data. StartArchiveStream comes first, then for each member BeginMember, any number of AddPacked
// calls and EndMember, and FinishArchiveStream last. The layout's fill is where the next byte
// goes, and the block list remembers where each header stands. Headers go out early with
// provisional fields and are later overwritten in place, which works because their length depends
// only on the name.
constexpr std::size_t MaxNameLength = 255;

std::size_t BlockHeaderBytes(const MemberHeader& member) { return archive::BlockHeaderBaseSize + member.name.size(); }

// The header of the member's block `index`, as it stands so far.
std::vector<std::uint8_t> BlockHeader(const ArchiveStream& stream, std::size_t index) {
  const MemberHeader& member = stream.member;
  BlockImage block;
  // The count is that of the blocks so far, so codes change as blocks are added. With three blocks
  // the headers first say whole, last, last; EndMember makes them first, middle, last.
  block.flags = PositionCode(index, stream.blocks.size()) |
                (member.method == Storage::Compressed ? archive::MethodCompressedBit : archive::MethodStoredBit);
  // Set explicitly because the image carries no data here, and EncodeBlock would otherwise write a
  // size of 0.
  block.packedSize = stream.blocks[index].packed;
  block.name = member.name;
  block.unpackedSize = member.size;
  block.attributes = member.attributes;
  block.timeStamp = member.timeStamp;
  block.fileVersionHigh = member.fileVersionHigh;
  block.fileVersionLow = member.fileVersionLow;
  block.crc = stream.crc;
  return EncodeBlock(block);
}

bool WriteVolumeHeader(ArchiveStream& stream, std::size_t volume, std::size_t count) {
  VolumeHeaderImage header;
  header.headerSize = stream.options.headerSize;
  header.flags = PositionCode(volume, count);
  header.volumeNumber = static_cast<std::uint16_t>(volume + 1);
  return stream.output.write(volume, 0, EncodeArchiveHeader(header));
}

// Places the member's next block and writes its header for now.
bool OpenBlock(ArchiveStream& stream, bool dataLeft) {
  const std::size_t headerBytes = BlockHeaderBytes(stream.member);
  const std::size_t volumesBefore = stream.layout.volumeCount;
  if (!PlaceBlock(stream.layout, headerBytes, dataLeft, stream.room)) {
    stream.error = "volume size too small for a header and one block of " + stream.member.name;
    return false;
  }
  if (stream.layout.volumeCount != volumesBefore) {
    const std::size_t volume = stream.layout.volumeCount - 1;
    if (!stream.output.open(volume) || !WriteVolumeHeader(stream, volume, volume + 1)) return false;
  }
  // The offset must be read before TakeBlock moves fill past the header.
  stream.blocks.push_back({stream.layout.volumeCount - 1, stream.layout.fill, 0});
  // Counts the header alone; AddPacked adds the data bytes to fill as they arrive.
  TakeBlock(stream.layout, headerBytes, 0);
  return stream.output.write(stream.blocks.back().volume, stream.blocks.back().offset,
                             BlockHeader(stream, stream.blocks.size() - 1));
}

}  // namespace

bool StartArchiveStream(ArchiveStream& stream, const ArchiveOptions& options, VolumeOutput output) {
  stream = ArchiveStream{};
  stream.options.maxVolumeSize = options.maxVolumeSize;
  stream.options.headerSize = options.headerSize;
  stream.output = std::move(output);
  stream.layout = StartLayout(stream.options);
  return stream.output.open(0) && WriteVolumeHeader(stream, 0, 1);
}

bool BeginMember(ArchiveStream& stream, const MemberHeader& member) {
  if (member.name.size() > MaxNameLength) {
    stream.error = "member name longer than 255 bytes";
    return false;
  }
  stream.member = member;
  stream.blocks.clear();
  stream.crc = archive::CrcStart;
  stream.packed = 0;
  // Saved before OpenBlock changes the layout, so that RestartMember can return to this point.
  stream.memberStart = stream.layout;
  stream.inMember = true;
  return OpenBlock(stream, member.size > 0);
}

bool AddPacked(ArchiveStream& stream, std::span<const std::uint8_t> bytes) {
  stream.crc = ContinueChecksum(stream.crc, bytes);
  while (!bytes.empty()) {
    // A new block opens only while bytes are waiting, so a member that ends exactly at a volume's
    // edge gets no empty block behind it. Passing true guarantees room for at least one byte, so
    // the loop advances.
    if (stream.room == 0 && !OpenBlock(stream, true)) return false;
    const std::size_t take = std::min(bytes.size(), stream.room);
    StreamBlock& block = stream.blocks.back();
    const std::uint64_t at = block.offset + BlockHeaderBytes(stream.member) + block.packed;
    if (!stream.output.write(block.volume, at, bytes.first(take))) return false;
    block.packed += static_cast<std::uint32_t>(take);
    stream.packed += take;
    stream.room -= take;
    stream.layout.fill += take;
    bytes = bytes.subspan(take);
  }
  return true;
}

bool EndMember(ArchiveStream& stream) {
  stream.inMember = false;
  ++stream.members;
  for (std::size_t index = 0; index < stream.blocks.size(); ++index) {
    const StreamBlock& block = stream.blocks[index];
    if (!stream.output.write(block.volume, block.offset, BlockHeader(stream, index))) return false;
  }
  return true;
}

bool RestartMember(ArchiveStream& stream, Storage method) {
  const VolumeLayout start = stream.memberStart;
  // The later volumes are dropped here because OpenBlock will open them again if the new method
  // needs them.
  if (!stream.output.rewind(start.volumeCount - 1, start.fill)) return false;
  stream.layout = start;
  // Moved into a local first, since BeginMember assigns its argument to stream.member.
  MemberHeader member = std::move(stream.member);
  member.method = method;
  return BeginMember(stream, member);
}

bool FinishArchiveStream(ArchiveStream& stream) {
  const std::size_t count = stream.layout.volumeCount;
  for (std::size_t volume = 0; volume < count; ++volume) {
    if (!WriteVolumeHeader(stream, volume, count)) return false;
  }
  return true;
}

}  // namespace pack
