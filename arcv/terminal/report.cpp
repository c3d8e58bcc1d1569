// arcv/terminal/report: listing table and JSON of archives and members.
#include "arcv/terminal/report.h"

#include <cstdio>
#include <ctime>

#include "arcv/terminal/member_names.h"

namespace arcv {
namespace {

// Archive and member records are shown either as a text table or as JSON, and the session's json
// option decides which. Table rows gather in the archive's held listing, some during the walk and
// the rest when the listing is printed, and go to stdout together with the totals. In JSON the
// document is opened first and its root object stays open while archives are written, until the
// summary closes it. The JSON writer keeps nesting and commas by call order, so each key must be
// followed by exactly one value and each begin by its end.
const char* StateName(MemberState state) {
  switch (state) {
    case MemberState::Ok: return "ok";
    case MemberState::Failed: return "failed";
    case MemberState::Skipped: return "skipped";
  }
  // A state outside the enum is told as a failure rather than passed off as "ok".
  return "failed";
}

std::string HostForm(const std::string& dosRelative) {
  std::string path = Cp1252ToUtf8(dosRelative);
  // Replacing bytes after the conversion is sound because UTF-8 never uses the backslash byte
  // inside a longer character.
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

void JsonStatus(JsonWriter& json, std::uint16_t code, const std::string& text) {
  JsonBeginObject(json);
  JsonKey(json, "code");
  JsonNumber(json, code);
  JsonKey(json, "text");
  JsonString(json, text);
  JsonEndObject(json);
}

}  // namespace

void JsonMember(JsonWriter& json, const MemberRecord& member) {
  JsonBeginObject(json);
  JsonKey(json, "name");
  JsonString(json, Cp1252ToUtf8(member.name));
  JsonKey(json, "path");
  JsonString(json, HostForm(member.path));
  JsonKey(json, "method");
  JsonString(json, MethodName(member.method));
  JsonKey(json, "size");
  JsonNumber(json, member.size);
  JsonKey(json, "packedSize");
  JsonNumber(json, static_cast<std::int64_t>(member.packedSize));
  JsonKey(json, "crc");
  // The checksum is a decimal number here, while the table shows it as eight hex digits.
  JsonNumber(json, member.crc);
  JsonKey(json, "attributes");
  JsonNumber(json, member.attributes);
  JsonKey(json, "dosTime");
  JsonNumber(json, member.timeStamp);
  JsonKey(json, "time");
  JsonString(json, FormatDosTime(member.timeStamp));
  JsonKey(json, "blocks");
  JsonNumber(json, member.blocks);
  JsonKey(json, "status");
  JsonString(json, StateName(member.state));
  JsonKey(json, "error");
  // The "error" key is written for every member, so both branches must supply a value: a code and
  // text object, or null.
  if (member.state == MemberState::Failed) JsonStatus(json, member.errorCode, member.errorText);
  else JsonNull(json);
  JsonEndObject(json);
}

namespace {

std::string Padded(std::string text, std::size_t width, bool right) {
  // Text wider than its column is left whole: the row shifts, but no digit is lost.
  if (text.size() >= width) return text;
  std::string pad(width - text.size(), ' ');
  return right ? pad + text : text + pad;
}

void BeginListing(ArchiveRecord& archive) {
  // Both the first row and PrintListing come through here; the flag keeps the heading to one.
  if (archive.listingBegun) return;
  archive.listingBegun = true;
  Hold(archive.listing, "Archive " + EscapeHostText(archive.file) + " at offset " + std::to_string(archive.offset) +
                            ": volume " + std::to_string(archive.volume) + ", " + PositionText(archive.position) +
                            "\n");
  Hold(archive.listing, "    Size    Packed  Method      Blocks  Attr  Date       Time      CRC       Name\n");
}

void AddListed(ArchiveRecord& archive, const MemberRecord& member) {
  BeginListing(archive);
  char crc[16];
  // Zeros fill the width, so 0x1A2B prints as 00001A2B.
  std::snprintf(crc, sizeof crc, "%08X", member.crc);
  // The name stands last and unpadded: it may hold multi-byte UTF-8, and Padded counts bytes, not
  // screen columns.
  Hold(archive.listing,
       Padded(std::to_string(member.size), 8, true) + "  " + Padded(std::to_string(member.packedSize), 8, true) + "  " +
           Padded(MethodName(member.method), 10, false) + "  " + Padded(std::to_string(member.blocks), 6, true) + "  " +
           AttributeLetters(member.attributes) + "  " + FormatDosTime(member.timeStamp) + "  " + crc + "  " +
           EscapeName(member.name) + "\n");
}

// The totals of a walk that did not reach the archive's end say so: the table lacks members.
std::string StopNote(const ArchiveRecord& archive) {
  // The empty result lets the totals line append this note unconditionally.
  if (archive.status == 0) return {};
  return "; the listing stops here (" + StatusText(archive.status) + ", " + std::to_string(archive.status) + ")";
}

}  // namespace

std::string FormatDosTime(std::uint32_t packed) {
  // The high half is the date (7 bits year, 4 month, 5 day), the low half the time (5 bits hour, 6
  // minute, 5 for units of two seconds). 0x2A4320A3 splits into 0x2A43 and 0x20A3 and gives
  // "2001-02-03 04:05:06".
  const unsigned date = packed >> 16;
  const unsigned time = packed & 0xFFFF;
  // A stored date that cannot exist (month 14, April 31, 24:00) is shown as the date an
  // extracted file gets: the calendar carried over, as the host's conversion carries it.
  std::tm fields{};
  // DOS years count from 1980 and tm_year from 1900, hence 80; tm_mon starts at 0, hence the 1
  // taken off the month.
  fields.tm_year = static_cast<int>(date >> 9) + 80;
  fields.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
  fields.tm_mday = static_cast<int>(date & 31);
  fields.tm_hour = static_cast<int>(time >> 11);
  fields.tm_min = static_cast<int>((time >> 5) & 63);
  fields.tm_sec = static_cast<int>(time & 31) * 2;
  // timegm does the carrying and reads the fields as UTC, so the host's time zone shifts nothing:
  // April 31 becomes May 1, and a stamp of 0 (month 0, day 0) becomes 1979-11-30.
  const std::time_t seconds = timegm(&fields);
  std::tm applied{};
  gmtime_r(&seconds, &applied);
  char text[48];
  // The largest year field, 127, with month 15 carries into 2108, so the year stays at four
  // digits.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", applied.tm_year + 1900, applied.tm_mon + 1,
                applied.tm_mday, applied.tm_hour, applied.tm_min, applied.tm_sec);
  return text;
}

std::string AttributeLetters(std::uint8_t attributes) {
  // Each letter has a fixed place, which keeps the column four wide: 0x21 gives "R..A". Bits
  // without a letter are not shown.
  std::string letters = "....";
  if (attributes & 0x01) letters[0] = 'R';
  if (attributes & 0x02) letters[1] = 'H';
  if (attributes & 0x04) letters[2] = 'S';
  if (attributes & 0x20) letters[3] = 'A';
  return letters;
}

std::string PositionText(std::uint32_t code) {
  // The codes are matched whole, not as bits to combine, so 3 falls through to "position code 3".
  switch (code) {
    case 1: return "whole archive in one volume";
    case 2: return "first of several volumes";
    case 4: return "a middle volume";
    case 8: return "the last volume";
  }
  return "position code " + std::to_string(code);
}

void ListMember(WalkContext& walk, const MemberRecord& member) {
  // In JSON mode this does nothing; otherwise the row only joins the held listing, and stdout is
  // not touched yet.
  if (!walk.config.session->options.json) AddListed(*walk.config.archive, member);
}

void PrintListing(Session& session, ArchiveRecord& archive) {
  if (session.options.json || !archive.opened) return;  // the stderr line says why
  // An archive that has no rows yet still gets its heading.
  BeginListing(archive);
  // These rows follow the ones ListMember added, so a member must come by one way only or it is
  // listed twice.
  for (const MemberRecord& member : archive.members) AddListed(archive, member);
  std::uint64_t count = MemberCount(archive);
  Hold(archive.listing, "--------  --------\n" + Padded(std::to_string(MemberSizes(archive)), 8, true) + "  " +
                            Padded(std::to_string(MemberPackedSizes(archive)), 8, true) + "  " + std::to_string(count) +
                            (count == 1 ? " member" : " members") + StopNote(archive) + "\n");
  // The lambda captures nothing, as ReleaseHeld takes a plain function pointer; its data argument
  // goes unused.
  ReleaseHeld(
      archive.listing, [](void*, std::string_view piece) { WriteStdout(piece); }, nullptr);
}

void JsonArchive(JsonWriter& json, ArchiveRecord& archive) {
  JsonBeginObject(json);
  JsonKey(json, "file");
  JsonString(json, archive.file);
  JsonKey(json, "offset");
  JsonNumber(json, archive.offset);
  JsonKey(json, "volume");
  JsonNumber(json, archive.volume);
  JsonKey(json, "position");
  JsonNumber(json, archive.position);
  JsonKey(json, "status");
  JsonStatus(json, archive.status, StatusText(archive.status));
  // This key appears only when the value is false; a document without it says nothing on the
  // matter.
  if (archive.notReadBySetup) {
    JsonKey(json, "readBySetup");
    JsonBool(json, false);
  }
  JsonKey(json, "members");
  JsonBeginArray(json);
  // Members held earlier come first, and the splice sets its own comma: two held members and one
  // from `members` make a single array of three, while an empty run adds nothing.
  JsonSplice(json, archive.toldJson);
  for (const MemberRecord& member : archive.members) JsonMember(json, member);
  JsonEndArray(json);
  JsonEndObject(json);
}

void JsonBeginDocument(Session& session) {
  // Set before anything is written, so that full pieces of the document go to stdout as it grows.
  // The root object is left open for the keys that follow.
  session.json.toStdout = true;
  JsonBeginObject(session.json);
  JsonKey(session.json, "formatVersion");
  JsonNumber(session.json, JsonFormatVersion);
  JsonKey(session.json, "command");
  JsonString(session.json, CommandName(session.options.command));
}

void JsonEndDocument(Session& session) {
  JsonKey(session.json, "summary");
  JsonBeginObject(session.json);
  JsonKey(session.json, "members");
  JsonNumber(session.json, session.tally.members);
  JsonKey(session.json, "failed");
  JsonNumber(session.json, session.tally.failed);
  JsonKey(session.json, "skipped");
  JsonNumber(session.json, session.tally.skipped);
  JsonKey(session.json, "exitCode");
  JsonNumber(session.json, static_cast<int>(session.tally.worst));
  JsonEndObject(session.json);
  // This closes the root object. Text is passed on only from HeldPieceSize up, so a shorter tail
  // is still in session.json.text afterwards and is left to the caller.
  JsonEndObject(session.json);
}

}  // namespace arcv
