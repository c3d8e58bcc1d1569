// arcv/terminal/report: how the reading commands show what they found: the listing table, the JSON
// objects of an archive and its members, and the document's frame (command, summary).
#pragma once

#include <cstdint>
#include <string>

#include "arcv/cli/session.h"
#include "arcv/reading/archive_walk.h"

namespace arcv {

// "1994-03-05 12:00:00" from a DOS date (high 16 bits) and time (low 16 bits).
std::string FormatDosTime(std::uint32_t packed);
// "RHSA" with '.' for each bit that is clear.
std::string AttributeLetters(std::uint8_t attributes);
// "whole archive", "first volume", ... for a position code.
std::string PositionText(std::uint32_t code);

// The archive's header line and member table (list): ListMember holds the line of each member
// told during the walk, PrintListing adds the rest and the totals and writes it all to stdout.
void ListMember(WalkContext& walk, const MemberRecord& member);
void PrintListing(Session& session, ArchiveRecord& archive);

// {"file", "offset", "volume", "position", "status", "members": [...]}: the told members'
// objects held in archive.toldJson, then those the record still has.
void JsonArchive(JsonWriter& json, ArchiveRecord& archive);
void JsonMember(JsonWriter& json, const MemberRecord& member);

// The version of the JSON documents' layout: raised when a field changes meaning or goes away
// (fields may be added within a version).
inline constexpr int JsonFormatVersion = 1;

// The document's opening ({"formatVersion": 1, "command": ..., ) and closing ("summary": {...}}).
void JsonBeginDocument(Session& session);
void JsonEndDocument(Session& session);

}  // namespace arcv
