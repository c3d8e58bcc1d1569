// tests/decompress/pump_test.cpp: the block pumps: chunking, the events and their order, writing (or not), short writes
// and their retry, early ends, and a compressed stream carried from one block to the next.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "decompress/decoder.h"
#include "archive/file_pumps.h"
#include "decompress/pump.h"
#include "pack/encoder.h"
#include "platform/posix/host.h"
#include "support/file.h"
#include "tests/archive/archive_test_support.h"

namespace {

using archive_test::Bytes;
using decompress::PumpDataRead;
using decompress::PumpDataWritten;
using decompress::PumpNextVolume;

// The last two fields are evidence for single checks, while the first two make up the event's
// identity when whole lists are compared.
struct PumpEvent {
  std::uint16_t event;
  std::uint16_t count;
  const void* buffer;
  std::int32_t written;  // bytes in the output file when the event came
  // Equality leaves out buffer and written, so an expected list can put nullptr and 0 there.
  bool operator==(const PumpEvent& other) const { return event == other.event && count == other.count; }
};

// GoogleTest finds this by argument-dependent lookup and prints events through it when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const PumpEvent& e) {
  return out << "{" << e.event << "," << e.count << "}";
}

// A pump gets this object's address as its user data, so it must stay in place while the pump
// runs. Assigning PumpRecorder{} between cases clears the events, the handle and the answer
// together.
struct PumpRecorder {
  std::vector<PumpEvent> events;
  support::FileHandle output = support::NoFile;
  std::function<bool(std::uint16_t event, void* buffer)> answer;  // default: true

  // It is static so that it can serve as a plain function pointer; the object comes back through
  // userData.
  static bool Callback(std::uint16_t event, void* buffer, std::uint16_t count, void* userData) {
    auto& self = *static_cast<PumpRecorder*>(userData);
    // Seeking by 0 from the current position moves nothing and returns the position, which is the
    // number of bytes written so far because the output is written from front to back.
    const std::int32_t written = self.output != support::NoFile ? support::FileSeek(self.output, 0, 1) : 0;
    // The event is recorded before the answer is asked for, so a refused event still shows up in
    // the list.
    self.events.push_back({event, count, buffer, written});
    return !self.answer || self.answer(event, buffer);
  }
  // The counts keep their order of arrival, so chunk sizes can be compared as a sequence.
  [[nodiscard]] std::vector<std::uint16_t> Counts(std::uint16_t event) const {
    std::vector<std::uint16_t> counts;
    for (const PumpEvent& e : events) {
      if (e.event == event) counts.push_back(e.count);
    }
    return counts;
  }
};

class Pumps : public archive_test::HostTest {
 protected:
  // The decoder's state outlives a pump call, so without the reset a stream left half read by one
  // test would run on into the next.
  void SetUp() override {
    HostTest::SetUp();
    decompress::ResetDecoder();
  }
  // Tests that close a handle themselves set it back to NoFile, which keeps it from being closed a
  // second time here. Both files are closed before the base class tears down.
  void TearDown() override {
    if (input != support::NoFile) (void)support::FileClose(input);
    if (output != support::NoFile) (void)support::FileClose(output);
    HostTest::TearDown();
  }
  // A failed ASSERT returns from this helper only, not from the test that called it. With
  // withOutput false, output keeps whatever value it had.
  void Open(const Bytes& bytes, bool withOutput = true) {
    ASSERT_TRUE(archive_test::WriteDosFile("C:\\IN.BIN", bytes));
    input = support::FileOpen("C:\\IN.BIN", support::OpenRead | support::ShareDenyWrite);
    ASSERT_NE(input, support::NoFile);
    if (withOutput) {
      output = support::FileCreate("C:\\OUT.BIN", 0);
      ASSERT_NE(output, support::NoFile);
    }
    // The recorder learns the output handle here, so a test that replaces the recorder has to do
    // so before calling Open.
    recorder.output = output;
  }
  // The pump is given the fixture's own input field, so a callback that assigns to input changes
  // where the next chunk is read from.
  std::int32_t Compressed(std::int32_t packedSize) {
    return archive::PumpCompressed(input, output, packedSize, PumpRecorder::Callback, &recorder);
  }
  std::int32_t Stored(std::int32_t packedSize) {
    return archive::PumpStored(input, output, packedSize, PumpRecorder::Callback, &recorder);
  }
  // The file is closed before it is read back, and output becomes NoFile so that TearDown skips
  // it. Call this once for each Open that made an output file.
  Bytes Output() {
    (void)support::FileClose(output);
    output = support::NoFile;
    return archive_test::ReadDosFile("C:\\OUT.BIN");
  }

  support::FileHandle input = support::NoFile;
  support::FileHandle output = support::NoFile;
  PumpRecorder recorder;
};

TEST_F(Pumps, ChunkBoundaries) {
  // An incompressible stream is longer than its data, so every packed size here ends inside it.
  const Bytes stream = pack::EncodeStream(archive_test::NoiseBytes(20000, 1));
  // The largest packed size in the table is 8193, and the stream has to be longer than that for
  // every case to stop inside it.
  ASSERT_GT(stream.size(), 8193u);
  struct Case {
    bool compressed;
    std::int32_t packedSize;
    std::vector<std::uint16_t> reads;
  };
  // A packed size of 8193 is read as 8192 and then 1. A packed size of 0 still makes one read
  // event, with a count of 0.
  const Case cases[] = {
      {false, 0, {0}}, {false, 8192, {8192}}, {false, 8193, {8192, 1}},
      {true, 0, {0}},  {true, 8192, {8192}},  {true, 8193, {8192, 1}},
  };
  for (const Case& c : cases) {
    // The recorder, the decoder and both files start afresh for each case, because a compressed
    // case leaves the decoder in the middle of its stream.
    recorder = PumpRecorder{};
    decompress::ResetDecoder();
    Open(stream);
    const std::int32_t result = c.compressed ? Compressed(c.packedSize) : Stored(c.packedSize);
    EXPECT_EQ(recorder.Counts(PumpDataRead), c.reads) << c.compressed << " " << c.packedSize;
    if (c.compressed) {
      EXPECT_GE(result, 0);  // the stream goes on: the bytes produced so far
      // With no packed bytes the compressed pump reports no output at all, whereas the stored pump
      // reports a write of 0 bytes to match its read of 0.
      if (c.packedSize == 0) {
        EXPECT_TRUE(recorder.Counts(PumpDataWritten).empty());
      }
    } else {
      EXPECT_EQ(result, c.packedSize);
      EXPECT_EQ(recorder.Counts(PumpDataWritten), c.reads);
    }
    const Bytes written = Output();
    // The result is the number of bytes that reached the file, also when the stream has not ended.
    EXPECT_EQ(static_cast<std::int32_t>(written.size()), result);
    (void)support::FileClose(input);
    input = support::NoFile;
  }
}

TEST_F(Pumps, OneChunkDecodesIntoThreeWritesInOrder) {
  const Bytes stream = pack::EncodeStream(Bytes(20000, 0));
  // The whole stream has to fit in one 8192-byte read, so that all three writes come from a single
  // chunk.
  ASSERT_LT(stream.size(), 8192u);
  Open(stream);
  EXPECT_EQ(Compressed(static_cast<std::int32_t>(stream.size())), 20000);
  EXPECT_EQ(recorder.Counts(PumpDataRead), std::vector<std::uint16_t>{static_cast<std::uint16_t>(stream.size())});
  // 20000 bytes fill two output buffers of 8192 and leave 3616 for the third.
  EXPECT_EQ(recorder.Counts(PumpDataWritten), (std::vector<std::uint16_t>{8192, 8192, 3616}));
  // Each output buffer is written before the next step fills it again.
  EXPECT_EQ(recorder.events[1].written, 0);
  // events[0] is the only read, so index 2 is the second write event: the first 8192 bytes are in
  // the file by then, and its own are not.
  EXPECT_EQ(recorder.events[2].written, 8192);
  EXPECT_EQ(recorder.events[3].written, 16384);
  EXPECT_EQ(Output(), Bytes(20000, 0));
}

TEST_F(Pumps, WithoutOutputEverythingButTheWriteHappens) {
  const Bytes data = archive_test::TextBytes(30000, 2);
  const Bytes stream = pack::EncodeStream(data);
  for (const bool compressed : {true, false}) {
    const Bytes& packed = compressed ? stream : data;
    recorder = PumpRecorder{};
    decompress::ResetDecoder();
    Open(packed, false);
    // This has to follow Open, which was told to create no file and leaves output alone. The pump
    // then gets NoOutput in place of a handle.
    output = archive::NoOutput;
    const std::int32_t result = compressed ? Compressed(static_cast<std::int32_t>(packed.size()))
                                           : Stored(static_cast<std::int32_t>(packed.size()));
    EXPECT_EQ(result, static_cast<std::int32_t>(data.size())) << compressed;
    std::size_t produced = 0;
    // The write events are summed because their sizes depend on the pump; only the total must
    // equal the unpacked size.
    for (const std::uint16_t count : recorder.Counts(PumpDataWritten)) produced += count;
    EXPECT_EQ(produced, data.size()) << compressed;
    (void)support::FileClose(input);
    input = support::NoFile;
  }
  EXPECT_FALSE(archive_test::DosFileExists("C:\\OUT.BIN"));
}

TEST_F(Pumps, StoredChunkIsReportedTwiceBeforeItIsWritten) {
  const Bytes data = archive_test::NoiseBytes(10000, 3);
  Open(data);
  EXPECT_EQ(Stored(10000), 10000);
  // 10000 bytes make two chunks, 8192 and 1808, with two events each.
  ASSERT_EQ(recorder.events.size(), 4u);
  const std::vector<PumpEvent> expected = {{PumpDataRead, 8192, nullptr, 0},
                                           {PumpDataWritten, 8192, nullptr, 0},
                                           {PumpDataRead, 1808, nullptr, 0},
                                           {PumpDataWritten, 1808, nullptr, 0}};
  EXPECT_EQ(recorder.events, expected);
  // Both events of a chunk carry the same address, so a callback sees the very bytes that were
  // read.
  EXPECT_EQ(recorder.events[0].buffer, recorder.events[1].buffer);
  // The file is still empty at the first write event, which shows that the callback comes before
  // the write it announces.
  EXPECT_EQ(recorder.events[1].written, 0);
  EXPECT_EQ(recorder.events[3].written, 8192);
  EXPECT_EQ(Output(), data);
}

TEST_F(Pumps, StoredShortWriteAsksOnceAndRetriesTheWholeChunk) {
  const Bytes data = archive_test::NoiseBytes(20000, 4);
  enum class Answer { Decline, NewFile, SameFile, ShortAgain };
  struct Case {
    const char* what;
    Answer answer;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"declined", Answer::Decline, -1},
      {"a new handle takes this and the later chunks", Answer::NewFile, 20000},
      {"the same handle, the chunk over its partial bytes", Answer::SameFile, 20000},
      {"the retry is short again", Answer::ShortAgain, -1},
  };
  for (const Case& c : cases) {
    recorder = PumpRecorder{};
    Open(data);
    support::FileHandle second = support::NoFile;
    recorder.answer = [&](std::uint16_t event, void* buffer) {
      // Only the request for another volume gets a special answer; reads and writes go ahead.
      if (event != PumpNextVolume) return true;
      // The buffer is the pump's own output handle, which the callback may replace.
      EXPECT_EQ(*static_cast<support::FileHandle*>(buffer), output) << c.what;
      switch (c.answer) {
        case Answer::Decline: return false;
        case Answer::NewFile:
          // The new handle belongs to the test, which closes it once the pump has returned.
          second = support::FileCreate("C:\\OUT2.BIN", 0);
          *static_cast<support::FileHandle*>(buffer) = second;
          return true;
        case Answer::SameFile: return true;
        // The fault is armed while the pump waits for its answer, so the next write, which is the
        // retry, stops after 10 bytes.
        case Answer::ShortAgain: platform::HostInjectFault(platform::HostCall::Write, 1, ENOSPC, 10); return true;
      }
      return false;
    };
    // The second chunk's write runs into a full disk after 100 bytes.
    platform::HostInjectFault(platform::HostCall::Write, 2, ENOSPC, 100);
    // 20000 bytes are written as 8192, 8192 and 3616, so the fault falls on the middle chunk.
    EXPECT_EQ(Stored(20000), c.expected) << c.what;
    // No fault may stay armed, or it would hit the files that the next case writes.
    platform::HostClearFaults();
    (void)support::FileClose(input);
    input = support::NoFile;
    // There is exactly one request, with a count of 0, also when the retry falls short: the pump
    // gives up then and does not ask again.
    EXPECT_EQ(recorder.Counts(PumpNextVolume), std::vector<std::uint16_t>{0}) << c.what;
    if (second != support::NoFile) (void)support::FileClose(second);
    const Bytes first = Output();
    if (c.answer == Answer::NewFile) {
      // The first file keeps 8192 + 100 = 8292 bytes. The second starts again at byte 8192 and
      // holds 11808, so the 100 partial bytes are in both.
      EXPECT_EQ(first, Bytes(data.begin(), data.begin() + 8192 + 100)) << c.what;
      EXPECT_EQ(archive_test::ReadDosFile("C:\\OUT2.BIN"), Bytes(data.begin() + 8192, data.end())) << c.what;
    } else if (c.answer == Answer::SameFile) {
      // An exact match means the retry went back over the 100 partial bytes; appending after them
      // would have left 20100 bytes.
      EXPECT_EQ(first, data) << c.what;
    }
  }
}

TEST_F(Pumps, CompressedShortWriteFailsAtOnce) {
  const Bytes stream = pack::EncodeStream(archive_test::TextBytes(30000, 5));
  Open(stream);
  platform::HostInjectFault(platform::HostCall::Write, 1, ENOSPC, 100);
  EXPECT_EQ(Compressed(static_cast<std::int32_t>(stream.size())), -1);
  // Unlike the stored pump, this one never asks for another volume when a write falls short.
  EXPECT_TRUE(recorder.Counts(PumpNextVolume).empty());
}

TEST_F(Pumps, FailuresAndEarlyEnds) {
  const Bytes data = archive_test::TextBytes(30000, 6);
  const Bytes stream = pack::EncodeStream(data);
  const auto streamSize = static_cast<std::int32_t>(stream.size());
  struct Case {
    const char* what;
    bool compressed;
    Bytes file;
    std::int32_t packedSize;
    std::uint16_t refuse;  // event answered false, 0 for none
    bool readFault;
    std::int32_t expected;
  };
  // The two pumps differ on a short file: the stored one returns the 30000 bytes it copied out of
  // 40000, the compressed one fails. A tail of 9000 bytes exceeds one 8192-byte chunk, so a read
  // is always left over after the stream's end. The tail of 10 must share the stream's last chunk,
  // so the stream's size must not fall on or just below a multiple of 8192.
  const std::vector<Case> cases = {
      {"read fails, compressed", true, stream, streamSize, 0, true, -1},
      {"read fails, stored", false, data, 30000, 0, true, -1},
      {"DataRead refused, compressed", true, stream, streamSize, PumpDataRead, false, -1},
      {"DataWritten refused, compressed", true, stream, streamSize, PumpDataWritten, false, -1},
      {"DataRead refused, stored", false, data, 30000, PumpDataRead, false, -1},
      {"DataWritten refused, stored", false, data, 30000, PumpDataWritten, false, -1},
      {"file ends early, stored: what was copied", false, data, 40000, 0, false, 30000},
      {"file ends early, compressed", true, Bytes(stream.begin(), stream.end() - 5), streamSize, 0, false, -1},
      {"stream ends with packed bytes unread in later chunks", true, archive_test::Join({stream, Bytes(9000, 0x55)}),
       streamSize + 9000, 0, false, -1},
      {"bytes after the stream's end in its last chunk are ignored", true,
       archive_test::Join({stream, Bytes(10, 0x55)}), streamSize + 10, 0, false, 30000},
      {"negative packed size", false, data, -5, 0, false, -1},
      {"negative packed size, compressed", true, stream, -5, 0, false, -1},
  };
  for (const Case& c : cases) {
    recorder = PumpRecorder{};
    recorder.answer = [&](std::uint16_t event, void*) { return event != c.refuse; };
    // Several cases stop the decoder in the middle of a stream, and the next one must not carry on
    // from there.
    decompress::ResetDecoder();
    Open(c.file);
    // The fault is armed after Open, so that it meets the pump's first read and nothing done while
    // preparing the files.
    if (c.readFault) platform::HostInjectFault(platform::HostCall::Read, 1, EIO);
    EXPECT_EQ(c.compressed ? Compressed(c.packedSize) : Stored(c.packedSize), c.expected) << c.what;
    platform::HostClearFaults();
    (void)support::FileClose(input);
    input = support::NoFile;
    (void)support::FileClose(output);
    output = support::NoFile;
  }
}

TEST_F(Pumps, StreamCarriesOnIntoTheNextBlock) {
  const Bytes data = archive_test::TextBytes(50000, 7);
  const Bytes stream = pack::EncodeStream(data);
  Open(stream);
  const auto size = static_cast<std::int32_t>(stream.size());
  // The decoder is not reset between the two calls; its kept state is what lets the second call go
  // on in mid-stream.
  const std::int32_t first = Compressed(size / 3);
  EXPECT_GE(first, 0);
  EXPECT_LT(first, 50000);
  // Taking the rest as size - size / 3 covers the remainder of the division, so the two blocks add
  // up to the whole stream.
  const std::int32_t second = Compressed(size - size / 3);
  EXPECT_EQ(first + second, 50000);
  EXPECT_EQ(Output(), data);
}

TEST_F(Pumps, CompressedReadsEachChunkFromTheHandleTheReferenceHoldsThen) {
  // The reference is the archive handle's file field: a handle put there between chunks is the
  // one the next chunk is read from.
  const Bytes data = archive_test::NoiseBytes(20000, 10);
  const Bytes stream = pack::EncodeStream(data);
  ASSERT_GT(stream.size(), 8192u);
  // The cut at 8192 is exactly one read, so the first file runs out just where the second chunk
  // begins.
  ASSERT_TRUE(archive_test::WriteDosFile("C:\\REST.BIN", Bytes(stream.begin() + 8192, stream.end())));
  Open(Bytes(stream.begin(), stream.begin() + 8192));
  const support::FileHandle first = input;
  const support::FileHandle rest = support::FileOpen("C:\\REST.BIN", support::OpenRead | support::ShareDenyWrite);
  ASSERT_NE(rest, support::NoFile);
  recorder.answer = [&](std::uint16_t event, void*) {
    // The first chunk is already in memory when its read event comes, so the new handle takes
    // effect from the second chunk on. TearDown later closes rest through input, which leaves
    // first for the test to close.
    if (event == PumpDataRead) input = rest;
    return true;
  };
  EXPECT_EQ(Compressed(static_cast<std::int32_t>(stream.size())), 20000);
  EXPECT_EQ(Output(), data);
  (void)support::FileClose(first);
}

TEST_F(Pumps, OneByteBlocksReportStepsThatEmitNothing) {
  const Bytes data = archive_test::TextBytes(3000, 8);
  const Bytes stream = pack::EncodeStream(data);
  Open(stream);
  std::int32_t total = 0;
  // Each call is a block of one packed byte, so codes that straddle bytes have to survive from
  // call to call in the decoder.
  for (std::size_t i = 0; i < stream.size(); ++i) {
    const std::int32_t produced = Compressed(1);
    ASSERT_GE(produced, 0) << i;
    total += produced;
  }
  EXPECT_EQ(total, 3000);
  const std::vector<std::uint16_t> written = recorder.Counts(PumpDataWritten);
  // A single byte may complete no code. The step then emits nothing, and the pump still reports a
  // write with a count of 0.
  EXPECT_NE(std::find(written.begin(), written.end(), 0), written.end());
  EXPECT_EQ(Output(), data);
}

}  // namespace
