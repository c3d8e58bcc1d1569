// pack/best_parse.h: the cheapest-path parse. Finds every match of every position with the
// binary-tree finder and chooses, block by block, the items whose estimated code is shortest
// under the adaptive code as it stands when the block starts. Host-side only; allocates freely.
#pragma once

#include <cstdint>
#include <span>

#include "pack/stream_feed.h"
#include "pack/stream_writer.h"

namespace pack {

// Writes the items of the data (not EndCode) to writer, which holds a fresh stream: `first`
// holds their first bytes, the feed the rest of total bytes. False when the feed stopped.
[[nodiscard]] bool EncodeBest(std::span<const std::uint8_t> first, std::uint64_t total, StreamFeed& feed,
                              StreamWriter& writer);

}  // namespace pack
