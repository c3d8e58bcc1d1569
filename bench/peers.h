// bench/peers.h: the other codecs the benchmark sets ours beside, each through its library and
// driven as ours is: packed once beforehand, then decoded from memory in 8 KB input chunks into
// an 8 KB output buffer, with no checksum where the format lets one be left out. Only the peers
// whose library was found when the benchmark was built are listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t ChunkSize = 8192;

struct PeerCodec {
  const char* name;     // as the table prints it, e.g. "zlib -6"
  const char* decoder;  // e.g. "inflate"
  bool perMember;       // cheap enough to pack and decode the corpus file by file as well
  Bytes (*pack)(const Bytes& raw);
  // Decodes packed whole into chunk after chunk of `chunk`; returns the bytes produced, or 0
  // when the data does not decode.
  std::size_t (*unpack)(const Bytes& packed, std::size_t rawSize, Bytes& chunk);
};

[[nodiscard]] const std::vector<PeerCodec>& PeerCodecs();

// zlib's deflate at level 6 (what gzip -6 writes, as raw deflate), file by file, for the
// encoders' comparison; empty when zlib was not found.
[[nodiscard]] bool HaveZlib();
[[nodiscard]] Bytes ZlibDeflate6(const Bytes& raw);
// zlib's crc32 over count bytes, from crc (the usual form: inverted before and after).
[[nodiscard]] std::uint32_t ZlibCrc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count);

}  // namespace bench
