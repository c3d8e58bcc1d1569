// bootstrap/config_block.cpp: the one ConfigBlock of the program, with the delivered values. It
// is the only place in the program's file where the marker bytes stand.
#include "bootstrap/config_block.h"

namespace bootstrap {
namespace {

constexpr archive::ConfigBlock DeliveredBlock() {
  archive::ConfigBlock block{};
  block.marker[0] = archive::ConfigMarkerWord;
  block.marker[1] = archive::ConfigMarkerWord;
  block.blockPosition = 0x4910;
  block.archiveOffset = 0x5900;
  block.secondArchiveOffset = 0x16CF2;
  block.fileSize = 0x76922;
  for (std::uint8_t& byte : block.reserved) byte = archive::ConfigReservedByte;
  return block;
}

}  // namespace

// Kept whole in the image (an external object that is read), and volatile so that no read of
// it is folded away.
extern const volatile archive::ConfigBlock TheConfigBlock;
const volatile archive::ConfigBlock TheConfigBlock = DeliveredBlock();

archive::ConfigFields ReadConfigBlock() {
  archive::ConfigFields fields;
  fields.blockPosition = TheConfigBlock.blockPosition;
  fields.archiveOffset = TheConfigBlock.archiveOffset;
  return fields;
}

}  // namespace bootstrap
