// archive/messages.cpp: the texts of the archive status codes, handed to the message table by
// reference (they are constants that live as long as the program).
#include "archive/messages.h"

#include "archive/status.h"
#include "support/messages.h"

namespace archive {

void RegisterArchiveMessages() {
  support::RegisterMessage(ErrNotAnArchive, "Not an archive file");
  support::RegisterMessage(ErrArchiveVersion, "Incorrect archive version");
  support::RegisterMessage(ErrBlockHeader, "Invalid block header");
  support::RegisterMessage(ErrCorrupted, "Corrupted archive file");
  support::RegisterMessage(ErrReadOnly, "Read-only archive file");
  support::RegisterMessage(ErrStorageMethod, "Unknown storage method");
  support::RegisterMessage(ErrChecksum, "Incorrect file checksum");
  support::RegisterMessage(ErrDiskAccess, "Unable to access required disk");
  support::RegisterMessage(ErrEndOfArchive, "End of archive file");
  support::RegisterMessage(ErrSpansDisks, "Archive spans disks");
}

}  // namespace archive
