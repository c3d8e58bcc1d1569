// tests/arcv/output_test.cpp: what arcv writes for scripts and people: JSON strings and the exit status model.
#include <gtest/gtest.h>

#include <string>

#include "arcv/terminal/json_writer.h"
#include "arcv/cli/exit_status.h"

namespace arcv {
namespace {

// The calls never pass a comma. The expected text has one before each later key and before the
// second array element, none after an opening bracket, and the empty object comes out as {}.
TEST(JsonWriter, NestsWithCommasAndEscapesStrings) {
  JsonWriter writer;
  JsonBeginObject(writer);
  JsonKey(writer, "archives");
  JsonBeginArray(writer);
  JsonBeginObject(writer);
  JsonKey(writer, "name");
  JsonString(writer, "a\"b\\c\n\x01\x7f");
  JsonKey(writer, "size");
  JsonNumber(writer, 4294967295);
  JsonKey(writer, "error");
  JsonNull(writer);
  JsonEndObject(writer);
  JsonBeginObject(writer);
  JsonEndObject(writer);
  JsonEndArray(writer);
  JsonKey(writer, "ok");
  JsonBool(writer, true);
  JsonEndObject(writer);
  EXPECT_EQ(writer.text,
            "{\"archives\":[{\"name\":\"a\\\"b\\\\c\\n\\u0001\\u007f\",\"size\":4294967295,"
            "\"error\":null},{}],\"ok\":true}");
}

// A held run of objects, spliced into an open array, gives the text of writing them there: with
// a few objects (in memory), and with enough to pass through the temporary file several times.
TEST(JsonWriter, AHeldRunSplicesAsIfWrittenInPlace) {
  // Zero objects must add no comma after the null, and one object needs exactly one. At 40000 the
  // held text comes to nearly 950,000 bytes, which is what makes it spill.
  for (int count : {0, 1, 3, 40000}) {
    SCOPED_TRACE(count);
    auto objects = [count](JsonWriter& writer) {
      for (int i = 0; i < count; ++i) {
        JsonBeginObject(writer);
        JsonKey(writer, "name");
        JsonString(writer, "member " + std::to_string(i));
        JsonEndObject(writer);
      }
    };
    JsonWriter direct;
    JsonBeginObject(direct);
    JsonKey(direct, "members");
    JsonBeginArray(direct);
    // A first element makes the splice join the run to an array that is no longer empty, so the
    // comma between null and the first object is tested too.
    JsonNull(direct);
    objects(direct);
    JsonEndArray(direct);
    JsonEndObject(direct);

    JsonWriter held;
    JsonBeginHeld(held);
    objects(held);
    // Checked before the splice, which empties the held writer. It ties each count to its path:
    // only 40000 may spill.
    EXPECT_EQ(held.held.spilled != 0, count == 40000);
    JsonWriter spliced;
    JsonBeginObject(spliced);
    JsonKey(spliced, "members");
    JsonBeginArray(spliced);
    JsonNull(spliced);
    JsonSplice(spliced, held);
    JsonEndArray(spliced);
    JsonEndObject(spliced);
    EXPECT_EQ(spliced.text, direct.text);
    EXPECT_TRUE(held.text.empty());
    EXPECT_FALSE(HoldsText(held.held));
  }
}

TEST(JsonQuote, KeepsUtf8AndReplacesStrayBytes) {
  EXPECT_EQ(JsonQuote("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
  EXPECT_EQ(JsonQuote("bad\xe9name"), "\"bad\\ufffdname\"");
  EXPECT_EQ(JsonQuote("cut\xe2\x82"), "\"cut\\ufffd\\ufffd\"");
}

// A later outcome replaces the kept one only if it ranks higher: Warnings after MemberFailed
// changes nothing, nor does OutputError after VolumeMissing or Usage after Interrupted.
TEST(ExitStatus, TheMoreSeriousOutcomeWins) {
  Tally tally;
  NoteExit(tally, ExitCode::Warnings);
  NoteExit(tally, ExitCode::MemberFailed);
  NoteExit(tally, ExitCode::Warnings);
  EXPECT_EQ(tally.worst, ExitCode::MemberFailed);
  NoteExit(tally, ExitCode::VolumeMissing);
  NoteExit(tally, ExitCode::OutputError);
  EXPECT_EQ(tally.worst, ExitCode::VolumeMissing);
  NoteExit(tally, ExitCode::Interrupted);
  NoteExit(tally, ExitCode::Usage);
  EXPECT_EQ(tally.worst, ExitCode::Interrupted);
}

// The flag can decide the result: 902 is ArchiveUnusable with false but MemberFailed with true. A
// code outside the 900s, such as 5, also maps to ArchiveUnusable.
TEST(ExitStatus, WalkStatusesMapToTheDocumentedCodes) {
  EXPECT_EQ(WalkExit(0, false), ExitCode::Ok);
  EXPECT_EQ(WalkExit(908, true), ExitCode::Ok);
  EXPECT_EQ(WalkExit(907, true), ExitCode::VolumeMissing);
  EXPECT_EQ(WalkExit(900, false), ExitCode::ArchiveUnusable);
  EXPECT_EQ(WalkExit(902, false), ExitCode::ArchiveUnusable);
  EXPECT_EQ(WalkExit(902, true), ExitCode::MemberFailed);
  EXPECT_EQ(WalkExit(5, false), ExitCode::ArchiveUnusable);
  EXPECT_EQ(MemberExit(906), ExitCode::MemberFailed);
  EXPECT_EQ(MemberExit(907), ExitCode::VolumeMissing);
}

}  // namespace
}  // namespace arcv
