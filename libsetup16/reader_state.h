// libsetup16/reader_state: what one reader owns: its sources (the volume files, numbered for the
// archive module's walk), its decoder, the archives of the file and their members as the walk
// found them, and the last host error. Nothing here is shared between readers.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "archive/handle.h"
#include "archive/locate.h"
#include "decompress/decoder.h"
#include "libsetup16/host_source.h"
#include "setup16/setup16.h"

namespace setup16 {

// One member: what the caller sees, and where its first block is.
struct Entry {
  setup16_entry view{};
  std::string raw;         // stored bytes
  std::string utf8;        // UTF-8 form
  std::size_t volume = 0;  // index into its archive's volumes
};

// One archive of the file: its volumes as the walk entered them (each handle state as it stood
// just after the volume's header was read) and the source of each.
struct ArchiveChain {
  std::uint64_t start = 0;
  std::uint16_t firstNumber = 0;  // the volume number of the volume the archive starts in; the
                                  // vectors hold the volumes from it on
  std::vector<archive::ArchiveHandle> volumes;
  std::vector<int> volumeFiles;  // source index of volume n + 1; -1 while unknown
};

}  // namespace setup16

struct setup16_reader {
  std::vector<std::unique_ptr<setup16::HostSource>> sources;  // [0]: the file the reader was opened on
  archive::VolumeIo io{};
  std::uint16_t ioError = 0;  // the volume io's error code
  int osError = 0;
  setup16_reader_options options{};
  decompress::HuffmanLzDecoder decoder{};

  archive::LocatedArchive located;
  int archiveSource = 0;  // the source that holds the first archive (the package or the file beside it)
  std::vector<setup16::ArchiveChain> archives;
  std::size_t activeArchive = 0;  // whose volumes a volume request is about
  std::deque<setup16::Entry> entries;

  // The walk.
  archive::ArchiveHandle* walk = nullptr;
  bool walkStarted = false;
  bool walkVolumeChanged = false;
  int walkStatus = SETUP16_OK;  // SETUP16_OK while it goes on
  std::vector<std::uint8_t> signature;

  setup16_reader() = default;
  setup16_reader(const setup16_reader&) = delete;
  setup16_reader& operator=(const setup16_reader&) = delete;
  ~setup16_reader();
};
