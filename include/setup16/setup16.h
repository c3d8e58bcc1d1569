/* setup16/setup16.h: the C interface of libsetup16, the reader and writer of setup archives
 * ("ARCV" volumes of "BLCK" blocks, stored or packed with the adaptive-Huffman LZ code) and of
 * the setup packages that carry them behind the bootstrap program.
 *
 * Every object is opaque and belongs to its creator. Nothing is process-wide: each reader and
 * writer has its own decoder, buffers and error state, so different objects may be used on
 * different threads at once; one object is used by one thread at a time. Host files are opened
 * directly by their host paths.
 *
 * Every call that can fail answers an int: SETUP16_OK (0), or one of the codes below, whose
 * text setup16_strerror gives. The codes 900..909 are the archive verdicts, with the numbers
 * the arcv tool reports for them. */
#ifndef SETUP16_SETUP16_H
#define SETUP16_SETUP16_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#if defined(SETUP16_STATIC) || !defined(__GNUC__)
#define SETUP16_API
#else
#define SETUP16_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define SETUP16_VERSION_MAJOR 0
#define SETUP16_VERSION_MINOR 1
#define SETUP16_VERSION_PATCH 0

/* "MAJOR.MINOR.PATCH" of the library in use (which may be newer than the header). */
SETUP16_API const char *setup16_version(void);
/* MAJOR * 10000 + MINOR * 100 + PATCH of the library in use. */
SETUP16_API unsigned setup16_version_number(void);

/* ---- Codes ---------------------------------------------------------------------------------- */

enum setup16_code {
  SETUP16_OK = 0,
  SETUP16_END = 1, /* no further member: the walk is complete (not a failure) */

  /* Archive verdicts. */
  SETUP16_E_NOT_AN_ARCHIVE = 900, /* the bytes at the archive's start are no archive header */
  SETUP16_E_VERSION = 901,        /* a header of another format version */
  SETUP16_E_BLOCK_HEADER = 902,   /* a block that does not start as one */
  SETUP16_E_CORRUPTED = 903,      /* damaged: sizes that do not add up, data past the file's end */
  SETUP16_E_STORAGE_METHOD = 905, /* a member's block has no known storage method */
  SETUP16_E_CHECKSUM = 906,       /* a member's checksum does not match */
  SETUP16_E_VOLUME_MISSING = 907, /* the member is cut off: the next volume was not supplied,
                                     could not be opened, or carries another volume number */

  /* The library's own codes. */
  SETUP16_E_INVALID_ARGUMENT = 1001, /* a null pointer, an unknown flag or value, a bad index */
  SETUP16_E_NO_MEMORY = 1002,
  SETUP16_E_IO = 1003,               /* reading the archive failed (setup16_reader_os_error says why) */
  SETUP16_E_NOT_FOUND = 1004,        /* the file does not exist */
  SETUP16_E_NO_ARCHIVE = 1005,       /* the file holds no archive */
  SETUP16_E_EXTERNAL_ARCHIVE = 1006, /* the package's archive is a file beside it, which a source
                                        other than a path cannot reach */
  SETUP16_E_UNSAFE_NAME = 1007,      /* a stored name that would lead outside the directory */
  SETUP16_E_EXISTS = 1008,           /* the output exists and overwriting was not asked for */
  SETUP16_E_OUTPUT = 1009,           /* writing the output failed (os_error says why) */
  SETUP16_E_STOPPED = 1010,          /* a callback of the caller's answered "stop" */
  SETUP16_E_BUFFER_TOO_SMALL = 1011, /* the member does not fit the buffer given */
  SETUP16_E_NOT_A_PACKAGE = 1012,    /* no configuration block (one, where it says it is) */
  SETUP16_E_NO_SIGNATURE = 1013,     /* the package carries no signature */
  SETUP16_E_TOO_LARGE = 1014,        /* beyond what the format can say (a member of 2 GiB or more,
                                        a package past 4 GiB, a name of more than 255 bytes) */
  SETUP16_E_STATE = 1015,            /* the call does not fit the object's state (a writer that
                                        finished or failed, a call not yet implemented) */
  SETUP16_E_STUB = 1016              /* the stub holds no configuration block, or more than one */
};

/* The text of a code, a static English sentence fragment; "Unknown error" for unknown codes. */
SETUP16_API const char *setup16_strerror(int code);

/* ---- Sources ------------------------------------------------------------------------------ */

/* Read and seek callbacks for a source of the caller's. */
typedef struct setup16_io {
  /* Reads up to size bytes at the current position: the count read (0 at the end) or -1. */
  ptrdiff_t (*read)(void *opaque, void *buffer, size_t size);
  /* Moves to offset from whence (SEEK_SET, SEEK_CUR, SEEK_END): the new position or -1. */
  int64_t (*seek)(void *opaque, int64_t offset, int whence);
  /* Called once when the library no longer needs the source; may be NULL. */
  void (*close)(void *opaque);
  void *opaque;
} setup16_io;

enum setup16_source_kind {
  SETUP16_SOURCE_PATH = 1,   /* path: a host path, opened (and closed) by the library */
  SETUP16_SOURCE_FD = 2,     /* fd: a readable, seekable descriptor; read with pread, never closed */
  SETUP16_SOURCE_MEMORY = 3, /* data, size: bytes that live as long as the reader */
  SETUP16_SOURCE_IO = 4      /* io: the caller's callbacks */
};

/* Where bytes come from: the archive itself, a further volume, a stub. */
typedef struct setup16_source {
  int kind; /* setup16_source_kind */
  const char *path;
  int fd;
  const void *data;
  size_t size;
  setup16_io io;
} setup16_source;

/* ---- Reader ------------------------------------------------------------------------------- */

typedef struct setup16_reader setup16_reader;

/* Asked when the walk needs volume `volume` (2, 3, ...) of the archive. previous_path is the
 * host path of the volume read last when it was a path, else NULL. Fill *next and answer 0 to
 * supply it, anything else to decline (the member in hand is then cut off: 907). */
typedef int (*setup16_next_volume_fn)(void *opaque, unsigned volume, const char *previous_path, setup16_source *next);

enum setup16_open_flags {
  /* Open the one archive at options.offset, whatever the file holds; no locating, and the
   * archives that follow it in the file are not walked. */
  SETUP16_OPEN_AT_OFFSET = 1u << 0,
  /* Walk the first archive only, not those that follow it in the same file. */
  SETUP16_OPEN_FIRST_ONLY = 1u << 1
};

typedef struct setup16_reader_options {
  size_t struct_size; /* sizeof(setup16_reader_options): set by setup16_reader_options_init */
  unsigned flags;     /* setup16_open_flags */
  uint64_t offset;    /* with SETUP16_OPEN_AT_OFFSET */
  /* Further volumes. NULL: for a path source, the volume files beside it as the arcv tool
   * writes them ("NAME.EXT", "NAME.E02", "NAME.E03", ...); for other sources, none. */
  setup16_next_volume_fn next_volume;
  void *next_volume_opaque;
} setup16_reader_options;

SETUP16_API void setup16_reader_options_init(setup16_reader_options *options);

/* Opens a reader on a source and locates the archive in it as arcv does: a file that starts
 * with an archive header; a setup package, by its configuration block (the archive at the
 * block's archive offset, or the file "SETUPMN.ARV" beside the package when that offset is 0);
 * else the first sound archive header in the file. options may be NULL (the defaults).
 * On success *reader is the new reader; on failure NULL. The source is the reader's from then
 * on (a path or descriptor is only read; memory must outlive the reader; io.close is called
 * when the reader closes, also after a failed open). */
SETUP16_API int setup16_reader_open(const setup16_source *source, const setup16_reader_options *options,
                                    setup16_reader **reader);
SETUP16_API int setup16_reader_open_path(const char *path, const setup16_reader_options *options,
                                         setup16_reader **reader);
SETUP16_API int setup16_reader_open_fd(int fd, const setup16_reader_options *options, setup16_reader **reader);
SETUP16_API int setup16_reader_open_memory(const void *data, size_t size, const setup16_reader_options *options,
                                           setup16_reader **reader);
SETUP16_API int setup16_reader_open_io(const setup16_io *io, const setup16_reader_options *options,
                                       setup16_reader **reader);
/* Closes the reader and every source it opened; NULL is accepted. */
SETUP16_API void setup16_reader_close(setup16_reader *reader);

/* The errno of the host failure behind the last SETUP16_E_IO, SETUP16_E_OUTPUT or
 * SETUP16_E_NOT_FOUND the reader answered; 0 when there was none. */
SETUP16_API int setup16_reader_os_error(const setup16_reader *reader);

enum setup16_method {
  SETUP16_METHOD_NONE = 0,      /* no storage method the reader knows (fails with 905) */
  SETUP16_METHOD_STORED = 1,    /* the packed bytes are the member's bytes */
  SETUP16_METHOD_COMPRESSED = 2 /* adaptive-Huffman LZ */
};

/* DOS attribute bits. */
#define SETUP16_ATTR_READONLY 0x01u
#define SETUP16_ATTR_HIDDEN 0x02u
#define SETUP16_ATTR_SYSTEM 0x04u
#define SETUP16_ATTR_ARCHIVE 0x20u

/* One member, as its block headers describe it. Valid until the reader closes. */
typedef struct setup16_entry {
  uint64_t index;                /* 0, 1, ... in walk order */
  const unsigned char *raw_name; /* the stored name's bytes (Windows-1252, '\\' between folders) */
  size_t raw_name_length;
  const char *name;      /* the same as UTF-8, NUL-terminated */
  uint64_t size;         /* unpacked, from the member's last block */
  uint64_t packed_size;  /* over all its blocks */
  int method;            /* setup16_method of the first block */
  uint32_t attributes;   /* the DOS attribute byte */
  uint32_t dos_time;     /* DOS date in the high 16 bits, DOS time in the low 16 */
  time_t time;           /* dos_time read as local time; (time_t)-1 when it is no date */
  uint32_t crc;          /* the stored checksum, from the member's last block */
  unsigned blocks;       /* blocks the member spans */
  unsigned first_volume; /* volume numbers (1, 2, ...) of its first and last block */
  unsigned last_volume;
  unsigned archive;        /* which archive of the file: 0, 1, ... */
  uint64_t archive_offset; /* where that archive starts in the file */
  uint64_t offset;         /* where the member's first block starts in its volume */
} setup16_entry;

/* The next member in walk order: SETUP16_OK with *entry, SETUP16_END when the walk is complete,
 * or the code that ended the walk early (the walk then stays ended). */
SETUP16_API int setup16_reader_next(setup16_reader *reader, const setup16_entry **entry);
/* The member at index, walking on as far as needed: SETUP16_OK, SETUP16_END (fewer members), or
 * the code that ended the walk. */
SETUP16_API int setup16_reader_entry(setup16_reader *reader, uint64_t index, const setup16_entry **entry);
/* The code that ended the walk (SETUP16_END when it is complete) once it has ended, else
 * SETUP16_OK; and the number of members walked so far. */
SETUP16_API int setup16_reader_walk_status(const setup16_reader *reader);
SETUP16_API uint64_t setup16_reader_count(const setup16_reader *reader);

/* Receives a member's bytes in order, in chunks of at most 8192: 0 to go on, anything else to
 * stop (the call then answers SETUP16_E_STOPPED). */
typedef int (*setup16_sink_fn)(void *opaque, const void *bytes, size_t count);

/* Decodes the member at index into buffer (capacity bytes) and verifies it: *produced is the
 * count written. SETUP16_E_BUFFER_TOO_SMALL (nothing decoded) when its size passes capacity;
 * otherwise the member's verdict as setup16_reader_test gives it. */
SETUP16_API int setup16_reader_read(setup16_reader *reader, uint64_t index, void *buffer, size_t capacity,
                                    size_t *produced);
/* The same through a sink. The bytes reach the sink before the verdict is known: on a code other
 * than SETUP16_OK they are not the member. */
SETUP16_API int setup16_reader_read_to(setup16_reader *reader, uint64_t index, setup16_sink_fn sink, void *opaque);

/* Decodes the member at index, writing nothing, and answers its verdict, checked in this order:
 * 905 (no storage method), 907 (cut off at a volume that was not had), 903 (the bytes produced
 * are not the stored size: damage, or any early stop), 906 (checksum), else SETUP16_OK. A block
 * that cannot be read answers its own code (902, 903, SETUP16_E_IO, ...). */
SETUP16_API int setup16_reader_test(setup16_reader *reader, uint64_t index);

/* Told each member's verdict by the calls over all members: 0 to go on, else stop. */
typedef int (*setup16_verdict_fn)(void *opaque, const setup16_entry *entry, int code);

/* Every member to the end of the walk, each verdict told to report (may be NULL). *failed (may
 * be NULL) counts the members whose verdict was not SETUP16_OK. Answers SETUP16_OK when every
 * member is sound and the walk reached its end; else the first failing member's code, or the
 * code that ended the walk. */
SETUP16_API int setup16_reader_test_all(setup16_reader *reader, setup16_verdict_fn report, void *opaque,
                                        uint64_t *failed);

/* ---- Extraction ------------------------------------------------------------------------------ */

enum setup16_extract_flags {
  SETUP16_EXTRACT_OVERWRITE = 1u << 0,     /* replace existing files (else SETUP16_E_EXISTS) */
  SETUP16_EXTRACT_NO_ATTRIBUTES = 1u << 1, /* leave the read-only bit off */
  SETUP16_EXTRACT_NO_TIME = 1u << 2        /* leave the modification time as the write left it */
};

/* Extracts the member at index under a directory, as the path its stored name gives ('\\'
 * becomes '/', folders are made as needed). A name that could lead outside the directory
 * (absolute, a drive, "..", a '/' of its own, an empty or dot-only part) is refused with
 * SETUP16_E_UNSAFE_NAME, and no existing symbolic link is followed on the way. The bytes go to
 * a temporary name in the target folder first, which the verified member replaces the target
 * with; on any failure nothing is left behind (folders the call made stay). On success the file
 * has the member's time and, for SETUP16_ATTR_READONLY, no write permission. */
SETUP16_API int setup16_reader_extract_at(setup16_reader *reader, uint64_t index, int directory_fd, unsigned flags);
SETUP16_API int setup16_reader_extract_to(setup16_reader *reader, uint64_t index, const char *directory,
                                          unsigned flags);
/* Every member, each verdict told to report (may be NULL); the answer as setup16_reader_test_all's. */
SETUP16_API int setup16_reader_extract_all_at(setup16_reader *reader, int directory_fd, unsigned flags,
                                              setup16_verdict_fn report, void *opaque, uint64_t *failed);
SETUP16_API int setup16_reader_extract_all_to(setup16_reader *reader, const char *directory, unsigned flags,
                                              setup16_verdict_fn report, void *opaque, uint64_t *failed);

/* ---- Package facts ------------------------------------------------------------------------- */

enum setup16_found_by {
  SETUP16_FOUND_START = 0,    /* the file starts with the archive */
  SETUP16_FOUND_PACKAGE = 1,  /* the configuration block's archive offset */
  SETUP16_FOUND_EXTERNAL = 2, /* the package's archive file beside it ("SETUPMN.ARV") */
  SETUP16_FOUND_SEARCH = 3,   /* the first sound archive header in the file */
  SETUP16_FOUND_OFFSET = 4    /* SETUP16_OPEN_AT_OFFSET */
};

enum setup16_stub_kind {
  SETUP16_STUB_UNKNOWN = 0,
  SETUP16_STUB_ELF = 1,       /* the host build of the bootstrap */
  SETUP16_STUB_DOS = 2,       /* MZ alone */
  SETUP16_STUB_WINDOWS16 = 3, /* MZ with an NE header */
  SETUP16_STUB_WINDOWS32 = 4, /* MZ with a PE header, 32-bit */
  SETUP16_STUB_WINDOWS64 = 5  /* MZ with a PE header, 64-bit */
};

enum setup16_signature_kind {
  SETUP16_SIGNATURE_NONE = 0,
  SETUP16_SIGNATURE_PE = 1 /* a signature in the program's certificate table */
};

typedef struct setup16_package_info {
  size_t struct_size;      /* sizeof(setup16_package_info): set by the caller */
  int found_by;            /* setup16_found_by */
  uint64_t archive_offset; /* where the first archive walked starts */
  int stub_kind;           /* setup16_stub_kind of the file's first bytes */
  int has_config;          /* 1 when the file holds the configuration block; then: */
  uint32_t config_at;      /* where the block lies in the file */
  uint32_t block_position; /* the block's own position field */
  uint32_t config_archive_offset;
  uint32_t config_second_archive_offset;
  uint32_t config_file_size;
  int reserved_intact;       /* the block's reserved bytes are as the bootstrap carries them */
  int signature_kind;        /* setup16_signature_kind */
  uint64_t signature_offset; /* where the signature's bytes lie in the file, and how many */
  uint64_t signature_size;
} setup16_package_info;

/* What the reader's file is, besides the archives in it. Set info->struct_size first. */
SETUP16_API int setup16_reader_package(setup16_reader *reader, setup16_package_info *info);
/* The signature's bytes, *size of them at *data (valid until the reader closes);
 * SETUP16_E_NO_SIGNATURE when there is none. */
SETUP16_API int setup16_reader_signature(setup16_reader *reader, const void **data, size_t *size);

/* ---- Writer -------------------------------------------------------------------------------- */

typedef struct setup16_writer setup16_writer;

enum setup16_parse {
  SETUP16_PARSE_BEST = 0,   /* the smallest archive: cheapest path under the adaptive code */
  SETUP16_PARSE_FAST = 1,   /* one step of lookahead */
  SETUP16_PARSE_GREEDY = 2, /* the longest match at every position */
  SETUP16_PARSE_STORED = 3  /* no compression */
};

/* Where a writer's bytes go, for outputs of the caller's. An archive's headers are written again
 * when its members and volumes are known, so the output is written at offsets. volume counts
 * from 0. Each answers 0 on success, anything else on failure (which fails the writer). */
typedef struct setup16_output_io {
  int (*open_volume)(void *opaque, unsigned volume); /* the volume begins, empty; may be NULL for
                                                       one volume */
  int (*write_at)(void *opaque, unsigned volume, uint64_t offset, const void *bytes, size_t count);
  /* The archive ends size bytes into volume: cut it there and drop every later volume. */
  int (*truncate)(void *opaque, unsigned volume, uint64_t size);
  void (*close)(void *opaque); /* may be NULL */
  void *opaque;
} setup16_output_io;

typedef struct setup16_writer_options {
  size_t struct_size;   /* sizeof(setup16_writer_options): set by setup16_writer_options_init */
  int parse;            /* setup16_parse; a member whose packing saves less than a 64th of its
                           size is stored */
  uint64_t volume_size; /* 0: one volume; else no volume grows beyond it (a path's volumes are
                           named as the reader's default looks for them) */
  /* A setup package: the stub (the bootstrap program, holding one configuration block) is written
   * first, the archive behind it, and the block filled in to describe the finished file.
   * kind 0: an archive alone. */
  setup16_source stub;
} setup16_writer_options;

SETUP16_API void setup16_writer_options_init(setup16_writer_options *options);

/* Opens a writer. A path is written as a temporary file beside it and renamed into place by
 * setup16_writer_finish (nothing is left when the writer closes unfinished). A descriptor must be
 * seekable and writable (one volume only); it is cut to the archive's size, never closed.
 * options may be NULL. */
SETUP16_API int setup16_writer_open_path(const char *path, const setup16_writer_options *options,
                                         setup16_writer **writer);
SETUP16_API int setup16_writer_open_fd(int fd, const setup16_writer_options *options, setup16_writer **writer);
SETUP16_API int setup16_writer_open_io(const setup16_output_io *io, const setup16_writer_options *options,
                                       setup16_writer **writer);

/* How a member is stored. */
typedef struct setup16_member_info {
  size_t struct_size;            /* sizeof(setup16_member_info): set by setup16_member_info_init */
  const unsigned char *raw_name; /* the stored name's bytes, at most 255, '\\' between folders */
  size_t raw_name_length;
  const char *name;    /* or: a UTF-8 name (with '/' or '\\'), turned into Windows-1252;
                          used when raw_name is NULL */
  uint32_t attributes; /* the DOS attribute byte (default SETUP16_ATTR_ARCHIVE) */
  uint32_t dos_time;   /* used when not 0; else time (local time), when not -1 */
  time_t time;         /* default (time_t)-1: the file's time, or now */
  int parse;           /* -1 (default): the writer's; else a setup16_parse */
} setup16_member_info;

SETUP16_API void setup16_member_info_init(setup16_member_info *info);

/* Reads count bytes at offset of a member's data into buffer: the count read or -1. A member is
 * read once more from the start when packing it did not make it smaller. */
typedef ptrdiff_t (*setup16_read_at_fn)(void *opaque, uint64_t offset, void *buffer, size_t count);

/* Adds a member. From memory (copied as needed during the call); from the caller's reader of
 * size bytes; from a host file (info may be NULL: the name is the file's last path component,
 * attributes, time and size are the file's). */
SETUP16_API int setup16_writer_add_buffer(setup16_writer *writer, const setup16_member_info *info, const void *data,
                                          size_t size);
SETUP16_API int setup16_writer_add_callback(setup16_writer *writer, const setup16_member_info *info, uint64_t size,
                                            setup16_read_at_fn read, void *opaque);
SETUP16_API int setup16_writer_add_file(setup16_writer *writer, const setup16_member_info *info, const char *path);

/* Writes the final headers (and the package's configuration block) and, for a path, renames the
 * file into place. *volumes (may be NULL) is the number of volumes written. After it, only
 * setup16_writer_close. */
SETUP16_API int setup16_writer_finish(setup16_writer *writer, unsigned *volumes);
/* Releases the writer; an unfinished path output is removed. NULL is accepted. */
SETUP16_API void setup16_writer_close(setup16_writer *writer);
/* The errno behind the writer's last SETUP16_E_IO or SETUP16_E_OUTPUT; 0 when none. */
SETUP16_API int setup16_writer_os_error(const setup16_writer *writer);

#ifdef __cplusplus
}
#endif

#endif /* SETUP16_SETUP16_H */
