// bench/peers.cpp: the peer codecs through their libraries (zlib, zstd, xz, bzip2, lhasa's lh1),
// each compiled in where CMake found its library.
#include "bench/peers.h"

#include <algorithm>

#ifdef SETUP16_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef SETUP16_HAVE_ZSTD
#include <zstd.h>
#endif
#ifdef SETUP16_HAVE_LZMA
#include <lzma.h>
#endif
#ifdef SETUP16_HAVE_BZIP2
#include <bzlib.h>
#endif
#ifdef SETUP16_HAVE_LHASA
#include <lha_decoder.h>

#include "bench/lh1_writer.h"
#endif

namespace bench {

namespace {

// Packs a buffer whole and decodes it into one output buffer that is overwritten again and again,
// so an unpacker reports only how many bytes came out. PeerCodecs hands out these functions in
// pairs. The zlib, zstd, xz and bzip2 loops cut their input with NextChunk, which needs at to be
// no more than packed.size() because the subtraction is unsigned; lhasa pulls its input through a
// callback instead. The zlib, zstd and xz unpackers keep decoder state in static variables, so
// calls of the same one must not overlap.
[[maybe_unused]] std::size_t NextChunk(const Bytes& packed, std::size_t at) {
  return std::min(ChunkSize, packed.size() - at);
}

#ifdef SETUP16_HAVE_ZLIB
Bytes ZlibPack(const Bytes& raw) {
  z_stream stream{};
  Bytes out;
  // Negative window bits mean raw deflate, without zlib's header and Adler-32; ZlibUnpack has to
  // pass the same -15.
  if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return out;
  // deflateBound leaves room for the whole stream, so a single call with Z_FINISH can end it. Any
  // other result gives an empty vector.
  out.resize(deflateBound(&stream, static_cast<uLong>(raw.size())));
  stream.next_in = const_cast<Bytef*>(raw.data());
  stream.avail_in = static_cast<uInt>(raw.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(result == Z_STREAM_END ? stream.total_out : 0);
  deflateEnd(&stream);
  return out;
}

std::size_t ZlibUnpack(const Bytes& packed, std::size_t, Bytes& chunk) {
  static z_stream stream{};
  static bool ready = false;
  // The stream is set up once. Later calls reset it, which keeps its memory and clears whatever a
  // failed decode left behind.
  if (!ready) {
    if (inflateInit2(&stream, -15) != Z_OK) return 0;
    ready = true;
  } else if (inflateReset(&stream) != Z_OK) {
    return 0;
  }
  std::size_t produced = 0;
  int result = Z_OK;
  for (std::size_t at = 0; at < packed.size() && result != Z_STREAM_END; at += ChunkSize) {
    stream.next_in = const_cast<Bytef*>(packed.data() + at);
    stream.avail_in = static_cast<uInt>(NextChunk(packed, at));
    while (stream.avail_in > 0 && result != Z_STREAM_END) {
      stream.next_out = chunk.data();
      stream.avail_out = static_cast<uInt>(chunk.size());
      result = inflate(&stream, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END) return 0;
      // Each pass starts with the whole chunk free, so what is no longer free is its output: 8192
      // with 1000 left adds 7192.
      produced += chunk.size() - stream.avail_out;
    }
  }
  return result == Z_STREAM_END ? produced : 0;
}
#endif

#ifdef SETUP16_HAVE_ZSTD
Bytes ZstdPack(const Bytes& raw) {
  Bytes out(ZSTD_compressBound(raw.size()));
  const std::size_t size = ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 3);
  // The size and the error codes share one size_t, so ZSTD_isError has to tell them apart before
  // the value is used as a length.
  out.resize(ZSTD_isError(size) ? 0 : size);
  return out;
}

std::size_t ZstdUnpack(const Bytes& packed, std::size_t, Bytes& chunk) {
  static ZSTD_DCtx* const context = ZSTD_createDCtx();
  if (context == nullptr) return 0;
  // The context lives as long as the program. The reset drops a frame that an earlier failed call
  // left half read.
  ZSTD_DCtx_reset(context, ZSTD_reset_session_only);
  std::size_t produced = 0;
  std::size_t left = 1;  // 0 once the frame is complete
  for (std::size_t at = 0; at < packed.size(); at += ChunkSize) {
    ZSTD_inBuffer input{packed.data() + at, NextChunk(packed, at), 0};
    while (input.pos < input.size) {
      ZSTD_outBuffer output{chunk.data(), chunk.size(), 0};
      left = ZSTD_decompressStream(context, &output, &input);
      if (ZSTD_isError(left)) return 0;
      produced += output.pos;
    }
  }
  while (left != 0) {  // output the frame still holds back
    ZSTD_inBuffer input{nullptr, 0, 0};
    ZSTD_outBuffer output{chunk.data(), chunk.size(), 0};
    left = ZSTD_decompressStream(context, &output, &input);
    // There is no more input to give, so a call that yields nothing means the packed data ended
    // before its frame did.
    if (ZSTD_isError(left) || output.pos == 0) return 0;
    produced += output.pos;
  }
  return left == 0 ? produced : 0;
}
#endif

#ifdef SETUP16_HAVE_LZMA
Bytes XzPack(const Bytes& raw) {
  Bytes out(lzma_stream_buffer_bound(raw.size()));
  std::size_t size = 0;
  // LZMA_CHECK_NONE leaves out the integrity check of the data. size is the write position in out,
  // so it has to start at 0.
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_NONE, nullptr, raw.data(), raw.size(), out.data(), &size, out.size()) !=
      LZMA_OK) {
    size = 0;
  }
  out.resize(size);
  return out;
}

std::size_t XzUnpack(const Bytes& packed, std::size_t, Bytes& chunk) {
  static lzma_stream stream = LZMA_STREAM_INIT;
  // Initialising the same stream again starts a new decode and lets liblzma reuse its memory.
  // UINT64_MAX sets no memory limit.
  if (lzma_stream_decoder(&stream, UINT64_MAX, 0) != LZMA_OK) return 0;
  std::size_t produced = 0;
  lzma_ret result = LZMA_OK;
  for (std::size_t at = 0; at < packed.size() && result != LZMA_STREAM_END; at += ChunkSize) {
    stream.next_in = packed.data() + at;
    stream.avail_in = NextChunk(packed, at);
    // The last chunk has to be announced: of 20,000 bytes, the chunks at 0 and 8192 run with
    // LZMA_RUN and the one at 16384 with LZMA_FINISH.
    const lzma_action action = at + ChunkSize >= packed.size() ? LZMA_FINISH : LZMA_RUN;
    // A full output chunk can mean that more is held back, so the loop goes on even when the input
    // is used up.
    do {
      stream.next_out = chunk.data();
      stream.avail_out = chunk.size();
      result = lzma_code(&stream, action);
      if (result != LZMA_OK && result != LZMA_STREAM_END) return 0;
      produced += chunk.size() - stream.avail_out;
    } while (result != LZMA_STREAM_END && (stream.avail_in > 0 || stream.avail_out == 0));
  }
  return result == LZMA_STREAM_END ? produced : 0;
}
#endif

#ifdef SETUP16_HAVE_BZIP2
Bytes Bzip2Pack(const Bytes& raw) {
  // libbz2 asks for room of 1% above the input plus 600 bytes: 100,000 bytes get 101,600.
  auto size = static_cast<unsigned>(raw.size() + raw.size() / 100 + 600);
  Bytes out(size);
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                               const_cast<char*>(reinterpret_cast<const char*>(raw.data())),
                               static_cast<unsigned>(raw.size()), 9, 0, 0) != BZ_OK) {
    size = 0;
  }
  out.resize(size);
  return out;
}

std::size_t Bzip2Unpack(const Bytes& packed, std::size_t, Bytes& chunk) {
  // libbz2 has no reset call, so each decode builds and ends its own stream, and every return
  // after a successful init has to end it first.
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return 0;
  std::size_t produced = 0;
  int result = BZ_OK;
  for (std::size_t at = 0; at < packed.size() && result != BZ_STREAM_END; at += ChunkSize) {
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(packed.data() + at));
    stream.avail_in = static_cast<unsigned>(NextChunk(packed, at));
    do {
      stream.next_out = reinterpret_cast<char*>(chunk.data());
      stream.avail_out = static_cast<unsigned>(chunk.size());
      result = BZ2_bzDecompress(&stream);
      if (result != BZ_OK && result != BZ_STREAM_END) {
        BZ2_bzDecompressEnd(&stream);
        return 0;
      }
      produced += chunk.size() - stream.avail_out;
    } while (result != BZ_STREAM_END && (stream.avail_in > 0 || stream.avail_out == 0));
  }
  BZ2_bzDecompressEnd(&stream);
  return result == BZ_STREAM_END ? produced : 0;
}
#endif

#ifdef SETUP16_HAVE_LHASA
struct Lh1Source {
  const Bytes* packed;
  std::size_t at;
};

// Called by lhasa whenever it wants input. It gives at most ChunkSize bytes even if more are asked
// for, and 0 once the packed data is used up.
std::size_t FeedLh1(void* buffer, std::size_t length, void* data) {
  auto& source = *static_cast<Lh1Source*>(data);
  const std::size_t count = std::min({length, ChunkSize, source.packed->size() - source.at});
  std::copy_n(source.packed->data() + source.at, count, static_cast<std::uint8_t*>(buffer));
  source.at += count;
  return count;
}

std::size_t Lh1Unpack(const Bytes& packed, std::size_t rawSize, Bytes& chunk) {
  static char method[] = "-lh1-";
  Lh1Source source{&packed, 0};
  // The stream has no end mark, so rawSize tells the decoder where to stop. The decoder reads
  // through the address of source, which must outlive it.
  LHADecoder* const decoder = lha_decoder_new(lha_decoder_for_name(method), FeedLh1, &source, rawSize);
  if (decoder == nullptr) return 0;
  std::size_t produced = 0;
  for (;;) {
    const std::size_t count = lha_decoder_read(decoder, chunk.data(), chunk.size());
    if (count == 0) break;
    produced += count;
  }
  lha_decoder_free(decoder);
  return produced;
}
#endif

std::vector<PeerCodec> MakePeers() {
  std::vector<PeerCodec> peers;
#ifdef SETUP16_HAVE_ZLIB
  peers.push_back({"zlib -6", "inflate", true, ZlibPack, ZlibUnpack});
#endif
#ifdef SETUP16_HAVE_LHASA
  peers.push_back({"lh1", "lhasa", true, PackLh1, Lh1Unpack});
#endif
#ifdef SETUP16_HAVE_ZSTD
  peers.push_back({"zstd -3", "zstd", true, ZstdPack, ZstdUnpack});
#endif
#ifdef SETUP16_HAVE_LZMA
  peers.push_back({"xz -6", "liblzma", false, XzPack, XzUnpack});
#endif
#ifdef SETUP16_HAVE_BZIP2
  peers.push_back({"bzip2 -9", "libbz2", false, Bzip2Pack, Bzip2Unpack});
#endif
  return peers;
}

}  // namespace

const std::vector<PeerCodec>& PeerCodecs() {
  // Built on the first call and kept, so the reference stays valid for the rest of the program.
  static const std::vector<PeerCodec> peers = MakePeers();
  return peers;
}

#ifdef SETUP16_HAVE_ZLIB
bool HaveZlib() { return true; }
Bytes ZlibDeflate6(const Bytes& raw) { return ZlibPack(raw); }
// crc32_z takes a size_t length where crc32 takes a uInt, so count needs no splitting.
std::uint32_t ZlibCrc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
  return static_cast<std::uint32_t>(crc32_z(crc, bytes, count));
}
#else
bool HaveZlib() { return false; }
Bytes ZlibDeflate6(const Bytes&) { return {}; }
// Hands crc back unchanged, which says nothing about the bytes, so ask HaveZlib first.
std::uint32_t ZlibCrc32(std::uint32_t crc, const std::uint8_t*, std::size_t) { return crc; }
#endif

}  // namespace bench
