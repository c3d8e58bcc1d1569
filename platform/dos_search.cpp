// platform/dos_search.cpp: the search table of the DOS directory search and the FindRecord fields.
#include "platform/dos_search.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// Runs directory searches over match lists that the caller has already collected. The caller takes
// a slot with TakeSearchSlot, fills its matches, then calls StartSearch; ContinueSearch walks on
// from there. A search is recognised by the address of its record together with the serial stored
// in the record's state bytes, so a copy of the record at another address cannot continue it.
constexpr std::uint8_t SelectableBits = AttrHidden | AttrSystem | AttrDirectory;

// Low byte first, whatever the host's byte order: 0x0102 in four bytes is 02 01 00 00.
void PutLittle(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void FillRecord(FindRecord& record, const SearchMatch& match) {
  record.attribute = match.attribute;
  PutLittle(record.time, match.time, 2);
  PutLittle(record.date, match.date, 2);
  PutLittle(record.size, match.size, 4);
  std::memcpy(record.name, match.name.data(), sizeof record.name);
}

// Gives the next match of a search into its record; ends the search after its last match.
DosError GiveNext(SearchEntry& search, FindRecord& record) {
  // An empty match list ends here too, so a search that finds nothing gives its slot back at once.
  if (search.next >= search.matches.size()) {
    search = SearchEntry{};
    return DosNoMoreFiles;
  }
  FillRecord(record, search.matches[search.next++]);
  // Freed along with the last match, not one call later; the next ContinueSearch then finds no
  // entry and answers DosNoMoreFiles.
  if (search.next >= search.matches.size()) search = SearchEntry{};
  return DosOk;
}

}  // namespace

std::uint16_t FindRecordTime(const FindRecord& record) {
  return static_cast<std::uint16_t>(record.time[0] | record.time[1] << 8);
}
std::uint16_t FindRecordDate(const FindRecord& record) {
  return static_cast<std::uint16_t>(record.date[0] | record.date[1] << 8);
}
std::uint32_t FindRecordSize(const FindRecord& record) {
  // The bytes are widened before the shift, since a high byte shifted by 24 would not fit a signed
  // int.
  return static_cast<std::uint32_t>(record.size[0]) | static_cast<std::uint32_t>(record.size[1]) << 8 |
         static_cast<std::uint32_t>(record.size[2]) << 16 | static_cast<std::uint32_t>(record.size[3]) << 24;
}

// Other attribute bits have no say. A hidden system file needs both bits in the mask: with
// AttrHidden alone, AttrSystem is left over and the entry is refused.
bool AttributesSelected(std::uint8_t attribute, std::uint8_t mask) { return (attribute & SelectableBits & ~mask) == 0; }

void SortMatches(std::vector<SearchMatch>& matches) {
  std::sort(matches.begin(), matches.end(), [](const SearchMatch& a, const SearchMatch& b) {
    const bool aDot = a.name[0] == '.', bDot = b.name[0] == '.';
    if (aDot != bDot) return aDot;
    return std::strcmp(a.name.data(), b.name.data()) < 0;
  });
}

SearchEntry& TakeSearchSlot(SearchTable& table, FindRecord& record) {
  SearchEntry* slot = nullptr;
  for (SearchEntry& search : table.searches) {
    // Done before a slot is chosen, so that one record cannot own two entries and the entry freed
    // here can be reused.
    if (search.key == &record) search = SearchEntry{};
  }
  for (SearchEntry& search : table.searches) {
    if (search.key == nullptr) {
      slot = &search;
      break;
    }
    // Remembers the smallest serial so far, which is used when the loop meets no free entry.
    if (slot == nullptr || search.serial < slot->serial) slot = &search;
  }
  *slot = SearchEntry{};
  // Serial 0 marks a record without a search; should the caller give up before StartSearch,
  // ContinueSearch refuses the record.
  std::memset(record.searchState, 0, sizeof record.searchState);
  return *slot;
}

DosError StartSearch(SearchTable& table, SearchEntry& slot, FindRecord& record) {
  // Until the key is set the slot still counts as free, and another TakeSearchSlot could hand it
  // out.
  slot.key = &record;
  slot.serial = table.nextSerial++;
  PutLittle(record.searchState, slot.serial, 4);
  return GiveNext(slot, record);
}

DosError ContinueSearch(SearchTable& table, FindRecord& record) {
  const std::uint32_t serial =
      static_cast<std::uint32_t>(record.searchState[0]) | static_cast<std::uint32_t>(record.searchState[1]) << 8 |
      static_cast<std::uint32_t>(record.searchState[2]) << 16 | static_cast<std::uint32_t>(record.searchState[3]) << 24;
  for (SearchEntry& search : table.searches) {
    // The serial is compared as well as the address, because a new search may since have started
    // on the same record.
    if (search.key == &record && search.serial == serial && serial != 0) return GiveNext(search, record);
  }
  return DosNoMoreFiles;
}

}  // namespace platform
