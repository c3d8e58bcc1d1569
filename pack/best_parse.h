// pack/best_parse.h: the cheapest-path parse. Finds every match of every position with the
// binary-tree finder and chooses, block by block, the items whose estimated code is shortest
// under the adaptive code as it stands when the block starts. Host-side only; allocates freely.
#pragma once

#include <cstdint>
#include <span>

#include "pack/stream_writer.h"

namespace pack {

// Writes the items of data (not EndCode) to writer, which holds a fresh stream.
void EncodeBest(std::span<const std::uint8_t> data, StreamWriter& writer);

}  // namespace pack
