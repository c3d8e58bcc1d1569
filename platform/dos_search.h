// platform/dos_search.h: the bookkeeping of DOS directory searches (functions 4Eh and 4Fh) that
// every backend shares: a search takes its matches when it starts and walks them forward; its
// state lives in a bounded table keyed by the search record, freed when the last match has been
// given, when a new search starts on the same record, or (oldest first) when the table is full.
// How the matches are found is the backend's. Also the fields of a FindRecord.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dos.h"

namespace platform {

struct SearchMatch {
  std::array<char, 13> name{};  // 8.3, upper case
  std::uint8_t attribute = 0;
  std::uint16_t time = 0, date = 0;
  std::uint32_t size = 0;
};

struct SearchEntry {
  const FindRecord* key = nullptr;  // the record the search belongs to; nullptr = free
  std::uint32_t serial = 0;         // also in the record's state bytes; larger = younger
  std::vector<SearchMatch> matches;
  std::size_t next = 0;  // index of the match the next 4Fh reports
};

inline constexpr std::size_t SearchLimit = 32;  // searches alive at once; oldest evicted
struct SearchTable {
  std::array<SearchEntry, SearchLimit> searches;
  std::uint32_t nextSerial = 1;
};

// True when an entry of these attributes is selected by a search's attribute mask (hidden,
// system and directory entries only when the mask asks for them).
[[nodiscard]] bool AttributesSelected(std::uint8_t attribute, std::uint8_t mask);
// "." and ".." first, then by name: a stable order whatever the folder's own order is.
void SortMatches(std::vector<SearchMatch>& matches);
// The slot for a new search on `record`: an earlier search on the same record ends; when the
// table is full the oldest search is evicted. The record's search state is cleared.
[[nodiscard]] SearchEntry& TakeSearchSlot(SearchTable& table, FindRecord& record);
// Starts the search in `slot` over its collected matches and gives the first (18 for none).
[[nodiscard]] DosError StartSearch(SearchTable& table, SearchEntry& slot, FindRecord& record);
// Gives the next match of the search that `record` belongs to (18 when none is left).
[[nodiscard]] DosError ContinueSearch(SearchTable& table, FindRecord& record);

}  // namespace platform
