// archive/messages.h: the archive module's start-up step, which registers the texts of the
// codes 900..909 with the messages module (after ClearMessages has run).
#pragma once

namespace archive {
void RegisterArchiveMessages();
}  // namespace archive
