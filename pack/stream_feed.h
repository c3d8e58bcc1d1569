// pack/stream_feed.h: the input and output of one encoding in pieces. The data come in chunks
// into a finder's buffer, which keeps the window behind the parse and slides down as the parse
// moves on, so a long input takes no more memory than a short one; finished bytes of the packed
// stream leave the writer in pieces. Without a reader the whole data are in the buffer from the
// start, nothing slides, and the writer keeps the whole stream.
//
// A slide moves every position the finder holds down by a multiple of SlideUnit, the period of
// the finders' slot tables, so every distance, slot and comparison stays as it was: the packed
// stream is the same however the data arrive.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "pack/match_finder.h"
#include "pack/stream_writer.h"
#include "pack/tree_finder.h"

namespace pack {

struct StreamFeed {
  std::function<bool(std::span<std::uint8_t> into)> read;           // fills all of into; false stops
  std::function<bool(std::span<const std::uint8_t> packed)> write;  // takes finished bytes; false stops
  std::size_t chunk = 0;       // data bytes read at once (more when the parse needs them)
  std::uint64_t unread = 0;    // data bytes not yet in the buffer
  std::int64_t dataEnd = 0;    // buffer position after the data's last byte
  std::int32_t loadedEnd = 0;  // buffer position after the last byte read so far
};

// Positions a parse step may read past the one it stands on (a block and its overlap, a match
// and the word loads past it), with room to spare.
inline constexpr std::int32_t FeedMargin = 4096;
inline constexpr std::int32_t SlideUnit = 2 * decompress::WindowSize;
inline constexpr std::size_t DrainSize = std::size_t{64} * 1024;  // packed bytes handed on at once

// The finder's end as its comparisons need it: the data's end, or far enough beyond every
// position read before the next refill (so that a member near 2 GiB stays in range).
template <typename Finder>
void SetFinderEnd(Finder& finder, const StreamFeed& feed) {
  constexpr std::int64_t Reach = std::int64_t{1} << 24;
  finder.end = static_cast<std::int32_t>(std::min<std::int64_t>(feed.dataEnd, feed.loadedEnd + Reach));
}

// After the finder was started on the data at hand: notes where they end, out of total bytes.
template <typename Finder>
void StartFeed(Finder& finder, StreamFeed& feed, std::size_t atHand, std::uint64_t total) {
  feed.loadedEnd = finder.begin + static_cast<std::int32_t>(atHand);
  feed.unread = total - atHand;
  feed.dataEnd = finder.begin + static_cast<std::int64_t>(total);
  SetFinderEnd(finder, feed);
}

// The position from which the parse must call Refill before its next step.
inline std::int32_t RefillAt(const StreamFeed& feed) {
  return feed.unread == 0 ? INT32_MAX : feed.loadedEnd - FeedMargin;
}

// Slides the buffer down past what the parse at `position` no longer reaches and reads the next
// chunk. Returns how far every position moved down (the parse moves its own by as much), or -1
// when the reader stopped.
template <typename Finder>
std::int32_t Refill(Finder& finder, StreamFeed& feed, std::int32_t position) {
  const auto padding = static_cast<std::ptrdiff_t>(finder.buffer.size()) - feed.loadedEnd;
  const std::int32_t unused = position - decompress::WindowSize - 2 * decompress::MaxMatch;
  const std::int32_t shift = unused > 0 ? unused / SlideUnit * SlideUnit : 0;
  if (shift > 0) {
    finder.buffer.erase(finder.buffer.begin(), finder.buffer.begin() + shift);
    SlideFinder(finder, shift);
    feed.loadedEnd -= shift;
    feed.dataEnd -= shift;
  }
  const auto wanted = std::max<std::int64_t>(static_cast<std::int64_t>(feed.chunk),
                                             std::int64_t{position} + FeedMargin - feed.loadedEnd);
  const auto count = static_cast<std::int32_t>(std::min(feed.unread, static_cast<std::uint64_t>(wanted)));
  finder.buffer.resize(static_cast<std::size_t>(feed.loadedEnd + count + padding));
  std::fill(finder.buffer.end() - padding, finder.buffer.end(), std::uint8_t{0});
  if (!feed.read(std::span(finder.buffer.data() + feed.loadedEnd, static_cast<std::size_t>(count)))) return -1;
  feed.loadedEnd += count;
  feed.unread -= static_cast<std::uint64_t>(count);
  SetFinderEnd(finder, feed);
  return shift;
}

// Hands the writer's finished bytes on once there are enough of them; false when the taker
// stopped.
inline bool Drain(StreamFeed& feed, StreamWriter& writer) {
  if (!feed.write || writer.bytes.size() < DrainSize) return true;
  const bool taken = feed.write(writer.bytes);
  writer.bytes.clear();
  return taken;
}

}  // namespace pack
