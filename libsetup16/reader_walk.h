// libsetup16/reader_walk: what the member operations share with the walk: the walk's next
// member, the progress callback that answers volume requests, a handle placed on a member, and
// the archive module's statuses as the library's codes.
#pragma once

#include "archive/handle.h"
#include "libsetup16/reader_state.h"

namespace setup16 {

[[nodiscard]] int NextEntry(setup16_reader& reader, const setup16_entry*& entry);
bool OnReaderProgress(const archive::BlockHeader* block, archive::ProgressEvent event, void* buffer,
                      std::uint16_t count, void* userData);
[[nodiscard]] int CodeOf(setup16_reader& reader, archive::Status status);
// handle as volume `volume` of archive `index` stood, at offset; volume requests then go to it.
void PlaceHandle(setup16_reader& reader, archive::ArchiveHandle& handle, std::size_t index, std::size_t volume,
                 std::uint32_t offset);

}  // namespace setup16
