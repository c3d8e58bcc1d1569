/* tests/libsetup16/c_program.c: a program in C that uses libsetup16 as its users do: writes an
 * archive, lists it, tests it, reads a member back and extracts them all. Exits 0 when every
 * step gave what it should; otherwise says which did not. */
#include <setup16/setup16.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

/* Returns nonzero for SETUP16_OK, so a caller can write !Check(...) and leave at once. On any
   other status it names the step on stderr. */
static int Check(int status, const char *step) {
  if (status != SETUP16_OK) fprintf(stderr, "c_program: %s: %s (%d)\n", step, setup16_strerror(status), status);
  return status == SETUP16_OK;
}

int main(int argc, char **argv) {
  static const char text[] = "The quick brown fox jumps over the lazy dog. The quick brown fox jumps again.\n";
  char archivePath[4096];
  char outPath[4096];
  char extracted[4096];
  setup16_writer *writer = NULL;
  setup16_reader *reader = NULL;
  setup16_member_info info;
  const setup16_entry *entry = NULL;
  /* sizeof text counts the closing NUL, so the buffer is one byte longer than the member. */
  char buffer[sizeof text];
  size_t produced = 0;
  /* Starts at 1 so that the test below passes only if the library itself writes a zero here. */
  uint64_t failed = 1;
  unsigned count = 0;
  int status = 0;
  FILE *file = NULL;

  if (argc != 2) return 2;
  (void)mkdir(argv[1], 0777);
  /* The result of mkdir is ignored because the directory may already exist; if it could not be
     made, opening the writer fails and reports it. */
  snprintf(archivePath, sizeof archivePath, "%s/c.arv", argv[1]);
  snprintf(outPath, sizeof outPath, "%s/out", argv[1]);
  snprintf(extracted, sizeof extracted, "%s/out/docs/fox.txt", argv[1]);

  if (!Check(setup16_writer_open_path(archivePath, NULL, &writer), "open the writer")) return 1;
  setup16_member_info_init(&info);
  info.name = "docs/fox.txt";
  if (!Check(setup16_writer_add_buffer(writer, &info, text, sizeof text - 1), "add a member")) return 1;
  info.name = "empty";
  if (!Check(setup16_writer_add_buffer(writer, &info, NULL, 0), "add an empty member")) return 1;
  if (!Check(setup16_writer_finish(writer, NULL), "finish the archive")) return 1;
  setup16_writer_close(writer);

  if (!Check(setup16_reader_open_path(archivePath, NULL, &reader), "open the reader")) return 1;
  while ((status = setup16_reader_next(reader, &entry)) == SETUP16_OK) ++count;
  /* The loop stops on any status but OK, so END has to be told apart from an error. The two
     members are docs/fox.txt and empty. */
  if (status != SETUP16_END || count != 2) {
    fprintf(stderr, "c_program: the walk gave %u members and %d\n", count, status);
    return 1;
  }
  if (!Check(setup16_reader_test_all(reader, NULL, NULL, &failed), "test") || failed != 0) return 1;
  /* Index 0 is docs/fox.txt, the first one added. The length is compared before memcmp, which
     therefore stays within both arrays. */
  if (!Check(setup16_reader_read(reader, 0, buffer, sizeof buffer, &produced), "read") ||
      produced != sizeof text - 1 || memcmp(buffer, text, produced) != 0) {
    fprintf(stderr, "c_program: the member read back differs\n");
    return 1;
  }
  if (!Check(setup16_reader_extract_all_to(reader, outPath, SETUP16_EXTRACT_OVERWRITE, NULL, NULL, &failed),
             "extract")) {
    return 1;
  }
  setup16_reader_close(reader);
  file = fopen(extracted, "rb");
  /* Asking for one byte more than the member holds makes a file that is too long fail the count as
     well. */
  if (file == NULL || fread(buffer, 1, sizeof buffer, file) != sizeof text - 1) {
    fprintf(stderr, "c_program: %s is not the member\n", extracted);
    return 1;
  }
  fclose(file);
  printf("c_program: libsetup16 %s wrote, listed, tested, read and extracted %s\n", setup16_version(), archivePath);
  return EXIT_SUCCESS;
}
