// libsetup16/pending: the writer's entry points, whose implementation is still to come; each
// answers SETUP16_E_STATE and leaves its out values empty.
#include "setup16/setup16.h"

extern "C" {

// Gives the two records a caller fills in their default values, while the writer calls themselves
// do no work. No writer object is made here, so the handle arguments are never read.
void setup16_writer_options_init(setup16_writer_options* options) {
  if (options == nullptr) return;
  *options = setup16_writer_options{};
  options->struct_size = sizeof *options;
  options->parse = SETUP16_PARSE_BEST;
}

// The record is reset first and struct_size written afterwards, since the reset would clear it.
void setup16_member_info_init(setup16_member_info* info) {
  if (info == nullptr) return;
  *info = setup16_member_info{};
  info->struct_size = sizeof *info;
  info->attributes = SETUP16_ATTR_ARCHIVE;
  // The same mark TimeOfDos uses for a stamp without a usable time.
  info->time = static_cast<time_t>(-1);
  info->parse = -1;
}

int setup16_writer_open_path(const char*, const setup16_writer_options*, setup16_writer** writer) {
  if (writer != nullptr) *writer = nullptr;
  return SETUP16_E_STATE;
}
int setup16_writer_open_fd(int, const setup16_writer_options*, setup16_writer** writer) {
  // Delegating works because the path open looks at neither its path nor its options, just at the
  // out pointer.
  return setup16_writer_open_path(nullptr, nullptr, writer);
}
int setup16_writer_open_io(const setup16_output_io*, const setup16_writer_options*, setup16_writer** writer) {
  return setup16_writer_open_path(nullptr, nullptr, writer);
}
int setup16_writer_add_buffer(setup16_writer*, const setup16_member_info*, const void*, size_t) {
  return SETUP16_E_STATE;
}
int setup16_writer_add_callback(setup16_writer*, const setup16_member_info*, uint64_t, setup16_read_at_fn, void*) {
  return SETUP16_E_STATE;
}
int setup16_writer_add_file(setup16_writer*, const setup16_member_info*, const char*) { return SETUP16_E_STATE; }
// volumes may be null; otherwise it is zeroed.
int setup16_writer_finish(setup16_writer*, unsigned* volumes) {
  if (volumes != nullptr) *volumes = 0;
  return SETUP16_E_STATE;
}
void setup16_writer_close(setup16_writer*) {}
int setup16_writer_os_error(const setup16_writer*) { return 0; }

}  // extern "C"
