// archive/startup.cpp: RunStartupSteps.
#include "archive/startup.h"

#include <new>

#include "archive/messages.h"
#include "decompress/decoder.h"
#include "support/messages.h"

namespace archive {
namespace {

// The modules allocate only with std::nothrow and test for null. Without a new-handler such an
// allocation answers null at once instead of calling a handler that might end the program.
void SetAllocationPolicy() { (void)std::set_new_handler(nullptr); }

}  // namespace

void RunStartupSteps() {
  SetAllocationPolicy();
  support::ClearMessages();
  decompress::ResetDecoder();
  RegisterArchiveMessages();
}

}  // namespace archive
