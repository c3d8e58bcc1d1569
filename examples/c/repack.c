/* examples/c/repack.c: what a program does with libsetup16: lists the members of a setup
 * package (or an archive), tests them, extracts them into a folder and writes them again into a
 * new archive of its own.
 * Usage: repack PACKAGE FOLDER NEW-ARCHIVE */
#include <setup16/setup16.h>

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

/* Returns 1 so that main can report an error and leave in one statement; wrong usage exits with 2
   instead. */
static int Fail(const char *what, int code) {
  fprintf(stderr, "repack: %s: %s (%d)\n", what, setup16_strerror(code), code);
  return 1;
}

static int Tell(void *opaque, const setup16_entry *entry, int code) {
  (void)opaque;
  printf("  %-7s %s\n", code == SETUP16_OK ? "OK" : setup16_strerror(code), entry->name);
  return 0;
}

int main(int argc, char **argv) {
  setup16_reader *reader = NULL;
  setup16_writer *writer = NULL;
  const setup16_entry *entry = NULL;
  setup16_package_info package;
  uint64_t failed = 0;
  int status = 0;
  if (argc != 4) {
    fprintf(stderr, "usage: repack PACKAGE FOLDER NEW-ARCHIVE\n");
    return 2;
  }
  status = setup16_reader_open_path(argv[1], NULL, &reader);
  if (status != SETUP16_OK) return Fail(argv[1], status);
  /* The memset has to come first, since it would wipe struct_size if that were set earlier. */
  memset(&package, 0, sizeof package);
  package.struct_size = sizeof package;
  /* A failure here does not end the run: the package line is left out and the members are still
     listed. */
  if (setup16_reader_package(reader, &package) == SETUP16_OK && package.has_config) {
    printf("%s: setup package, archive at offset %" PRIu64 "\n", argv[1], package.archive_offset);
  }
  /* Any status but SETUP16_OK ends the loop, so the check after it tells a completed walk
     (SETUP16_END) from an error. */
  while ((status = setup16_reader_next(reader, &entry)) == SETUP16_OK) {
    printf("  %10" PRIu64 " %10" PRIu64 "  %08" PRIx32 "  %s\n", entry->size, entry->packed_size, entry->crc,
           entry->name);
  }
  if (status != SETUP16_END) return Fail("walk", status);
  printf("test:\n");
  status = setup16_reader_test_all(reader, Tell, NULL, &failed);
  if (status != SETUP16_OK) return Fail("test", status);
  /* These extracted files are the input of the writing loop below, so this step must come before
     it. */
  status = setup16_reader_extract_all_to(reader, argv[2], SETUP16_EXTRACT_OVERWRITE, NULL, NULL, &failed);
  if (status != SETUP16_OK) return Fail("extract", status);

  status = setup16_writer_open_path(argv[3], NULL, &writer);
  if (status != SETUP16_OK) return Fail(argv[3], status);
  /* The walk above has run setup16_reader_next to its end, so the members are fetched again by
     index, from 0. */
  for (uint64_t index = 0; setup16_reader_entry(reader, index, &entry) == SETUP16_OK; ++index) {
    char path[4096];
    setup16_member_info info;
    size_t at = 0;
    snprintf(path, sizeof path, "%s/%s", argv[2], entry->name);
    /* With folder OUT, the member sub\setup.inf is read from OUT/sub/setup.inf. The whole path is
       converted, the folder argument included. */
    for (at = 0; path[at] != '\0'; ++at) {
      if (path[at] == '\\') path[at] = '/';
    }
    setup16_member_info_init(&info);
    /* The new member gets its name from the entry's raw bytes, so neither the folder nor the
       changed separators reach the archive. */
    info.raw_name = entry->raw_name;
    info.raw_name_length = entry->raw_name_length;
    info.attributes = entry->attributes;
    info.dos_time = entry->dos_time;
    status = setup16_writer_add_file(writer, &info, path);
    if (status != SETUP16_OK) return Fail(path, status);
  }
  status = setup16_writer_finish(writer, NULL);
  if (status != SETUP16_OK) return Fail("finish", status);
  setup16_writer_close(writer);
  setup16_reader_close(reader);
  printf("%s: written\n", argv[3]);
  return 0;
}
