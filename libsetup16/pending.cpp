// libsetup16/pending: the entry points whose implementation is still to come; each answers
// SETUP16_E_STATE and leaves its out values empty.
#include "setup16/setup16.h"

extern "C" {

void setup16_reader_options_init(setup16_reader_options* options) {
  if (options == nullptr) return;
  *options = setup16_reader_options{};
  options->struct_size = sizeof *options;
}

void setup16_writer_options_init(setup16_writer_options* options) {
  if (options == nullptr) return;
  *options = setup16_writer_options{};
  options->struct_size = sizeof *options;
  options->parse = SETUP16_PARSE_BEST;
}

void setup16_member_info_init(setup16_member_info* info) {
  if (info == nullptr) return;
  *info = setup16_member_info{};
  info->struct_size = sizeof *info;
  info->attributes = SETUP16_ATTR_ARCHIVE;
  info->time = static_cast<time_t>(-1);
  info->parse = -1;
}

int setup16_reader_open(const setup16_source*, const setup16_reader_options*, setup16_reader** reader) {
  if (reader != nullptr) *reader = nullptr;
  return SETUP16_E_STATE;
}
int setup16_reader_open_path(const char*, const setup16_reader_options*, setup16_reader** reader) {
  return setup16_reader_open(nullptr, nullptr, reader);
}
int setup16_reader_open_fd(int, const setup16_reader_options*, setup16_reader** reader) {
  return setup16_reader_open(nullptr, nullptr, reader);
}
int setup16_reader_open_memory(const void*, size_t, const setup16_reader_options*, setup16_reader** reader) {
  return setup16_reader_open(nullptr, nullptr, reader);
}
int setup16_reader_open_io(const setup16_io*, const setup16_reader_options*, setup16_reader** reader) {
  return setup16_reader_open(nullptr, nullptr, reader);
}
void setup16_reader_close(setup16_reader*) {}
int setup16_reader_os_error(const setup16_reader*) { return 0; }
int setup16_reader_next(setup16_reader*, const setup16_entry** entry) {
  if (entry != nullptr) *entry = nullptr;
  return SETUP16_E_STATE;
}
int setup16_reader_entry(setup16_reader*, uint64_t, const setup16_entry** entry) {
  if (entry != nullptr) *entry = nullptr;
  return SETUP16_E_STATE;
}
int setup16_reader_walk_status(const setup16_reader*) { return SETUP16_E_STATE; }
uint64_t setup16_reader_count(const setup16_reader*) { return 0; }
int setup16_reader_read(setup16_reader*, uint64_t, void*, size_t, size_t* produced) {
  if (produced != nullptr) *produced = 0;
  return SETUP16_E_STATE;
}
int setup16_reader_read_to(setup16_reader*, uint64_t, setup16_sink_fn, void*) { return SETUP16_E_STATE; }
int setup16_reader_test(setup16_reader*, uint64_t) { return SETUP16_E_STATE; }
int setup16_reader_test_all(setup16_reader*, setup16_verdict_fn, void*, uint64_t* failed) {
  if (failed != nullptr) *failed = 0;
  return SETUP16_E_STATE;
}
int setup16_reader_extract_at(setup16_reader*, uint64_t, int, unsigned) { return SETUP16_E_STATE; }
int setup16_reader_extract_to(setup16_reader*, uint64_t, const char*, unsigned) { return SETUP16_E_STATE; }
int setup16_reader_extract_all_at(setup16_reader*, int, unsigned, setup16_verdict_fn, void*, uint64_t* failed) {
  if (failed != nullptr) *failed = 0;
  return SETUP16_E_STATE;
}
int setup16_reader_extract_all_to(setup16_reader*, const char*, unsigned, setup16_verdict_fn, void*, uint64_t* failed) {
  if (failed != nullptr) *failed = 0;
  return SETUP16_E_STATE;
}
int setup16_reader_package(setup16_reader*, setup16_package_info*) { return SETUP16_E_STATE; }
int setup16_reader_signature(setup16_reader*, const void** data, size_t* size) {
  if (data != nullptr) *data = nullptr;
  if (size != nullptr) *size = 0;
  return SETUP16_E_STATE;
}

int setup16_writer_open_path(const char*, const setup16_writer_options*, setup16_writer** writer) {
  if (writer != nullptr) *writer = nullptr;
  return SETUP16_E_STATE;
}
int setup16_writer_open_fd(int, const setup16_writer_options*, setup16_writer** writer) {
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
int setup16_writer_finish(setup16_writer*, unsigned* volumes) {
  if (volumes != nullptr) *volumes = 0;
  return SETUP16_E_STATE;
}
void setup16_writer_close(setup16_writer*) {}
int setup16_writer_os_error(const setup16_writer*) { return 0; }

}  // extern "C"
