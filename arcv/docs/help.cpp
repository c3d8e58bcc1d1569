// arcv/docs/help: the help texts. Each command's text: usage, what it does, options grouped,
// the exit codes, two examples.
#include "arcv/docs/help.h"

#include <string>

namespace arcv {
namespace {

// The text blocks from here to the pages are joined by plain concatenation, so each ends in
// exactly one newline and starts with none; the pages add one more newline between blocks to make
// the blank line. An extra newline here doubles the gap on a page, and a missing one runs two
// blocks together. As the listed codes stand, the last sentence amounts to taking the largest: a
// failed member (2) plus an output error (4) gives 4. A code added between 7 and 130 would end
// that, since 7 would still win over it.
constexpr const char* ExitCodes =
    "Exit status:\n"
    "  0    everything asked for succeeded\n"
    "  1    warnings only (existing files kept, a PATTERN that matched nothing)\n"
    "  2    a member failed (bad data 903, unknown method 905, checksum 906, ...)\n"
    "  3    the archive is unusable (missing, unreadable, 900, 901, 902 before any member),\n"
    "       or memory ran out (temporary files removed)\n"
    "  4    an output error (cannot create or write: disk full, read-only, permission; a\n"
    "       failed write to stdout, such as a reader that went away, ends the run)\n"
    "  5    a needed volume is missing or was declined (907)\n"
    "  7    usage error\n"
    "  130  interrupted (temporary files removed)\n"
    "When several apply, 130 wins, then 7, then the highest number.\n";

// Shared by list, test, extract, info and mount, the commands that open an existing archive, so an
// edit here has to hold for all five. The sample name disk.a02 follows the volume naming set out
// on the create page; the two texts must change together. --no-volume-search is wider than the
// option column, so its description starts on the next line at the same indent as the others.
constexpr const char* ReadOptions =
    "Reading options:\n"
    "  --offset N      read only the archive that starts at byte N (decimal or 0x hex);\n"
    "                  without it arcv finds the first archive (at 0, at the setup\n"
    "                  package's archive offset, or the first sound \"ARCV\" header) and\n"
    "                  then the archives that follow it in the same file\n"
    "  --volume PATH   the next volume of a split archive; repeat for each later volume,\n"
    "                  in order. Without it arcv asks on a terminal; elsewhere it takes\n"
    "                  the file its own naming gives that volume (disk.a02, ...) beside\n"
    "                  the last volume, found case-blind, and says so; else gives up (5)\n"
    "  --no-volume-search\n"
    "                  never look for a later volume; only --volume (or a terminal) gives it\n";

// The tool's help puts the -V line directly behind this block, so it must end right after its last
// option: a blank line or a closing sentence here would split that table. Descriptions start in
// column 18 to line up with the -V line. The words after --progress= are also what shell
// completion offers, since it is made from these texts.
constexpr const char* CommonOptions =
    "Common options:\n"
    "  --json          one JSON document on stdout instead of the listing (no progress)\n"
    "  -q, --quiet     only errors and warnings, on stderr\n"
    "  -v, --verbose   say more (create: a line per member added)\n"
    "  --progress=auto|always|never\n"
    "                  progress bar on stderr; auto: only when stderr is a terminal\n"
    "  -h, --help      this help\n";

// Refers to the rules of PATTERN "above", so a page using this block has to place the Patterns
// block before it, as list, test and extract do. The -x here works on members of an archive;
// create and pack have a separate text for theirs, because there it works on the names of files
// and folders and drops a whole folder with what is below it.
constexpr const char* SelectOptions =
    "Selecting options:\n"
    "  -x, --exclude PATTERN  leave out the members PATTERN matches (by the rules of PATTERN\n"
    "                         above); repeat for more patterns\n";

// Where create and pack take their inputs from, and what makes their output the same twice.
constexpr const char* InputOptions =
    "Input options:\n"
    "  -x, --exclude PATTERN  leave out the files and folders whose own name PATTERN matches\n"
    "                         (a folder with all below it), by the rules of the reading\n"
    "                         commands' PATTERN ('*.TMP', 'CVS', '*.*' for all); repeatable\n"
    "  -T, --files-from LIST  read more FILEs from the file LIST, one a line ('-': from standard\n"
    "                         input); repeatable\n"
    "  --null                 the names in the -T lists are separated by NUL bytes (as find\n"
    "                         -print0 writes them), not by lines\n"
    "  --mtime TIME           give every member the time TIME: 'YYYY-MM-DD[ HH:MM[:SS]]' as\n"
    "                         written (no time zone), or '@SECONDS' since 1970 in UTC\n"
    "With SOURCE_DATE_EPOCH set (seconds since 1970), times later than it are stored as it and\n"
    "every time is taken in UTC, so the same files give the same bytes in any time zone.\n";

// Printed only by the tool's help. SOURCE_DATE_EPOCH is described a second time at the end of the
// input options, where the create and pack pages show it, so a change to its rule belongs in both
// places.
constexpr const char* Environment =
    "Environment:\n"
    "  SOURCE_DATE_EPOCH  create, pack: seconds since 1970; member times later than it are\n"
    "                     stored as it, and every time is taken in UTC (see create --help)\n"
    "  TMPDIR             the folder for the copy of standard input ('-' as ARCHIVE) and for\n"
    "                     the archive on its way to standard output ('-' as OUT)\n"
    "  TERM               unset or 'dumb': the progress comes as plain lines, not a bar\n";

// The common options and the exit table stand once, in the tool's help.
constexpr const char* CommonPointer =
    "Common options (--json, -q, -v, --progress, -h) and the exit status: arcv --help\n";

// The rules differ from a Unix shell's in how the dot counts: '*' matches README but not
// README.TXT, while '*.*' matches both. As directories are ignored, a member stored as SUB\README
// is tested as README. The input options of create and pack point to these same rules instead of
// restating them, so a change here alters what that text promises too.
constexpr const char* Patterns =
    "PATTERN is a DOS wildcard matched against the member's file name (directories do\n"
    "not count), case-blind, with 8.3 rules: '*.*' matches every name, '*' only names\n"
    "without an extension, '*.TXT' and 'SETUP?.*' as in DOS. No PATTERN: every member.\n";

// A command's page: its own part (usage, what it does, its options), where to find the common
// options and the exit codes, and its examples.
std::string Page(const std::string& own, const char* examples) {
  // Expects own to end in one newline, so that the one added here leaves a blank line before the
  // pointer; examples must bring its own final newline, because nothing is appended after it. The
  // chain compiles because own is a std::string, which makes each later + an append.
  return own + "\n" + CommonPointer + "\nExamples:\n" + examples;
}

// Does not go through Page, since that would insert the pointer to 'arcv --help' into the very
// page it points to. The full option and exit tables are spliced in instead, and the other pages
// rely on finding them here. A new command needs its line in the table below as well as its own
// page and its case in HelpText.
std::string ToolHelp() {
  // The empty std::string starts the chain because two C string pointers cannot be added. Literals
  // that stand next to each other without a + are merged by the compiler first, so a + is needed
  // only around the named blocks.
  return std::string() +
         "Usage: arcv COMMAND [OPTIONS] ARGUMENTS\n"
         "\n"
         "Lists, tests, extracts and creates ARCV archives, and builds setup packages.\n"
         "\n"
         "Commands:\n"
         "  list, l     ARCHIVE [PATTERN...]   list the members\n"
         "  test, t     ARCHIVE [PATTERN...]   check every member's size and checksum\n"
         "  extract, x  ARCHIVE [PATTERN...]   extract members (-d DIR, -j, -L, -o, -n)\n"
         "  info        ARCHIVE                say what the file is and which archives it holds\n"
         "  create, c   OUT FILE...            write an archive of files and folders\n"
         "  pack        FILE...                build a runnable setup package (-o OUT)\n"
         "  mount       ARCHIVE DIR            show the members as a read-only folder (FUSE)\n"
         "  help        [COMMAND]              the help of a command (or COMMAND --help)\n"
         "\n"
         "ARCHIVE may be a plain archive, a setup package with archives appended, or any file\n"
         "that holds an archive; '-' reads it from standard input (list, test, extract, info):\n"
         "an archive or a setup package of at most 2 GiB, copied to a temporary file first.\n"
         "\n" +
         CommonOptions +
         "  -V, --version   the program's version\n"
         "\n" +
         ExitCodes + "\n" + Environment +
         "\n"
         "Examples:\n"
         "  arcv list SETUP.EXE\n"
         "  arcv extract -d out DISK1.ARV '*.DLL'\n";
}

// Order matters on this page: PATTERN is explained first, then the -x option that refers back to
// it, then the reading options.
std::string ListHelp() {
  // The doubled backslash in the text prints as \xNN; with a single one the compiler would take it
  // as a hex escape and reject it, N not being a hex digit.
  return Page(std::string() +
                  "Usage: arcv list ARCHIVE [PATTERN...]        (alias: l)\n"
                  "\n"
                  "Lists the members of every archive in ARCHIVE: a header line per archive (file,\n"
                  "offset, volume), then one line per member: size, packed size, method, blocks,\n"
                  "attributes, date and time, CRC, name; totals at the end (which say where the\n"
                  "listing stops when an archive could not be read to its end). Control bytes in\n"
                  "names are shown as \\xNN. Nothing is decompressed; use test for that.\n"
                  "\n" +
                  Patterns + "\n" + SelectOptions + "\n" + ReadOptions,
              "  arcv list SETUP.EXE\n"
              "  arcv list --json DISK1.ARV 'SETUP*.*'\n");
}

// Has its own options group for --jobs between the pattern rules and the selecting options, which
// keeps the rules ahead of the -x text that cites them. The promise that output and exit status do
// not depend on N is part of the documented behaviour, so results may not be printed simply in the
// order in which parallel work finishes.
std::string TestHelp() {
  // Here the blank line after the pattern rules is the first literal of the "Test options" text,
  // not a separate "\n" operand; both ways give the same single gap.
  return Page(std::string() +
                  "Usage: arcv test ARCHIVE [PATTERN...]        (alias: t)\n"
                  "\n"
                  "Decompresses every selected member without writing anything and checks its size\n"
                  "and checksum; one line per member: OK, or the failure with its code and text;\n"
                  "then a summary, which says so when an archive could not be read to its end.\n"
                  "\n" +
                  Patterns +
                  "\n"
                  "Test options:\n"
                  "  --jobs N        decompress N members at once (default: one per processor core);\n"
                  "                  the lines, their order and the exit status are the same for every N\n"
                  "\n" +
                  SelectOptions + "\n" + ReadOptions,
              "  arcv test SETUP.EXE\n"
              "  arcv test DISK1.ARV --volume DISK2.ARV --volume DISK3.ARV\n");
}

// Describes two ways of writing. By default names are rewritten and the file appears only by a
// rename after its check: by the rules given, C:\..\SUB\NUL.TXT loses the drive and the '..' and
// lands at SUB/_NUL.TXT under DIR. With --exact the names go through unchanged and the file is
// written in place, which is why the text excludes -L and -n there and says an existing file is
// replaced. The .path field in the JSON text refers to where extract puts a member, so the naming
// rules stated here bear on that field too.
std::string ExtractHelp() {
  // The usage line shows -o and -n as alternatives; with neither, the outcome depends on whether
  // there is a terminal to ask on. For -p the text warns that bytes of a failed member may already
  // be out, because a stream cannot be taken back the way a temporary file can be dropped.
  return Page(std::string() +
                  "Usage: arcv extract ARCHIVE [PATTERN...] [-d DIR] [-j] [-L] [-o|-n] [--exact] [-p]\n"
                  "                                             (alias: x)\n"
                  "\n"
                  "Extracts the selected members into DIR. Each member is written under a temporary\n"
                  "name and renamed into place only once its size and checksum are right, so a failed\n"
                  "member never leaves half a file or destroys an existing one. Stored names never\n"
                  "lead out of DIR: drive letters, '..' and empty parts are dropped, '/' counts as '\\',\n"
                  "each part is made a DOS 8.3 name (control bytes and characters DOS refuses become\n"
                  "'_'), and device names (CON, NUL.TXT, COM1, ...) get a leading '_'. list --json\n"
                  "shows where each member goes.\n"
                  "\n" +
                  Patterns +
                  "\n"
                  "Output options:\n"
                  "  -d, --directory DIR  extract into DIR (default: the current folder; created with\n"
                  "                       its parents)\n"
                  "  -j, --junk-paths     drop the stored directories, as the setup bootstrap does\n"
                  "  -L, --lower          lower-case the names\n"
                  "  -o, --overwrite      replace existing files\n"
                  "  -n, --no-overwrite   keep existing files (the member is skipped with a warning)\n"
                  "                       Without -o or -n arcv asks on a terminal, else keeps and warns.\n"
                  "  --jobs N             decompress N members at once (default: one per processor core);\n"
                  "                       the files, lines and exit status are the same for every N (-p\n"
                  "                       and --exact work one member at a time)\n"
                  "  -p, --stdout         write the selected members' bytes to stdout, one after another in\n"
                  "                       the archive's order, and nothing else there (a failed member is\n"
                  "                       reported on stderr; its bytes may already be out); not with --json\n"
                  "  --exact              write exactly as the setup bootstrap does: the stored names go to\n"
                  "                       the library unchanged (-j: the file name alone; a name that could\n"
                  "                       lead out of DIR is refused), in place, an existing file replaced,\n"
                  "                       a failed member's output deleted; not with -L or -n\n"
                  "\n" +
                  SelectOptions + "\n" + ReadOptions,
              "  arcv extract SETUP.EXE -d setup-files\n"
              "  arcv x -j -L -o DISK1.ARV 'BBRD*.BMP' --volume DISK2.ARV\n");
}

// info takes no PATTERN, so both the pattern rules and the selecting options, which depend on
// them, are left out and the reading options follow the description directly.
std::string InfoHelp() {
  // The items of the configuration block named here have counterparts in the configBlock object of
  // the JSON text, so a change to one list usually concerns the other.
  return Page(std::string() +
                  "Usage: arcv info ARCHIVE\n"
                  "\n"
                  "Says what ARCHIVE is: a plain archive, or a setup package (its configuration block:\n"
                  "marker, block position, archive offset, second archive offset, file size), and lists\n"
                  "every archive found in it with its offset, volume number and position code.\n"
                  "\n" +
                  ReadOptions,
              "  arcv info SETUP.EXE\n"
              "  arcv info --json DISK1.ARV\n");
}

// Uses the input options instead of the reading and selecting ones, as it reads files and not an
// archive. The second usage form has FILE in brackets because -T can supply the names. Volume
// names are built from OUT: for disk.arv the extension's first letter 'a' plus two digits gives
// disk.a02 for volume 2 and disk.a99 for volume 99, and the two digits are why the limit is 99.
std::string CreateHelp() {
  // The pack page describes --store, --paths, --fast and --jobs only as "as for create", so the
  // wording of these four has to stay complete here and fit both commands.
  return Page(std::string() +
                  "Usage: arcv create OUT FILE... [-C DIR] [--store] [--paths] [--volume-size BYTES]\n"
                  "                                 [--fast] [--jobs N]        (alias: c)\n"
                  "       arcv create OUT [FILE...] -T LIST [--null] [-x PATTERN] [--mtime TIME]\n"
                  "\n"
                  "Writes the archive OUT of the FILEs; a folder adds every file below it. Members are\n"
                  "compressed, or stored where compressing does not pay. Names are the files' names in\n"
                  "lower case and must be DOS 8.3 names; a name that is not is an error, never cut.\n"
                  "OUT '-' writes the archive to standard output (a file or a pipe, not a terminal) once\n"
                  "it is whole and reads back; the lines about it go to stderr. './-' names a file.\n"
                  "\n"
                  "Archive options:\n"
                  "  -C, --directory DIR  read the FILEs relative to DIR\n"
                  "  --store              store every member, never compress\n"
                  "  --paths              keep the FILEs' relative directories (joined with '\\')\n"
                  "  --volume-size BYTES  split into volumes of at most BYTES (suffix k or m). Volume 1\n"
                  "                       is OUT; volume N is OUT with its extension replaced by the\n"
                  "                       extension's first letter and N in two digits: disk.arv,\n"
                  "                       disk.a02, disk.a03, ... (at most 99 volumes)\n"
                  "  --fast               a quicker parse (one step of lookahead), slightly larger\n"
                  "  --jobs N             compress N members at once (default: one per processor core,\n"
                  "                       at most 64); the archive is the same for every N\n"
                  "\n" +
                  InputOptions,
              "  arcv create DISK1.ARV -C build setup.inf setupmn.exe\n"
              "  arcv create disk.arv --paths --volume-size 1440k tree -x '*.BAK'\n"
              "  find src -name '*.txt' -print0 | arcv create - -T - --null | ssh host 'cat >t.arv'\n");
}

// Takes the reading options but no PATTERN, so the whole archive is shown. The paths are defined
// by reference to extract, so a change to the naming rules on that page changes what is promised
// here. Checking a member before handing out its first byte is also why the text speaks of a
// cache: the whole member has to be decompressed before even a short read can be answered.
std::string MountHelp() {
  // The user.setup16.attributes name and the fusermount3 command are things users type or put in
  // scripts, so they must match the program's behaviour to the letter.
  return Page(std::string() +
                  "Usage: arcv mount ARCHIVE DIR\n"
                  "\n"
                  "Shows the members of ARCHIVE (an archive, a setup package, any file that holds an\n"
                  "archive) as a read-only folder at DIR, until it is unmounted: fusermount3 -u DIR, or\n"
                  "Ctrl-C. Files carry the paths extract gives the members, their sizes and times, no\n"
                  "write permission for read-only members, and the DOS attributes in the extended\n"
                  "attribute user.setup16.attributes. A member is decompressed when it is first read\n"
                  "and checked before any byte is handed out: a damaged member reads as an I/O error,\n"
                  "never as wrong bytes. Decompressed members are kept in a cache of bounded size\n"
                  "(large ones in unnamed files in TMPDIR). Needs FUSE 3 (/dev/fuse and fusermount3;\n"
                  "on Debian: apt-get install fuse3); an arcv built without libfuse3 says so.\n"
                  "\n" +
                  ReadOptions,
              "  arcv mount SETUP.EXE /mnt/setup\n"
              "  arcv mount DISK1.ARV view --volume DISK2.ARV\n");
}

// Shares the input options with create, and sends the reader to that page for the four options
// both have. --target and --stub stand as alternatives in the usage because each chooses the
// program that is copied to the front of the package. With --external nothing is appended, hence
// the archive offset of 0, and hence also no '-o -': two files cannot go out on one stream.
std::string PackHelp() {
  // The four version texts share one description, so their differing limits stand inside it: 127
  // characters, but 63 for the version. The quotes in the example are escaped for C++ and print as
  // plain ones, which the shell needs when a name holds a space.
  return Page(std::string() +
                  "Usage: arcv pack FILE... [-o OUT] [--target=windows|host | --stub STUB] [--external]\n"
                  "                 [--store] [--paths] [-C DIR] [--fast] [--jobs N] [-T LIST [--null]]\n"
                  "                 [-x PATTERN] [--mtime TIME] [--product-name TEXT]\n"
                  "                 [--product-version TEXT] [--company TEXT] [--description TEXT]\n"
                  "\n"
                  "Builds a runnable setup package OUT (default SETUP.EXE): a copy of the bootstrap\n"
                  "program with the archive of the FILEs appended behind it and its configuration\n"
                  "block filled in. A single FILE that already is an archive is appended as it is.\n"
                  "The FILEs must hold the installer SETUPMN.EXE, the program SETUP starts (for the\n"
                  "Windows stub a Windows program; for the host stub an ELF program or a #! script,\n"
                  "or a DOS or Windows program that SETUP hands to a runner); pack refuses a package\n"
                  "without it and warns about one the stub cannot start. The result is read back\n"
                  "and every member tested before arcv reports success, naming the stub's kind.\n"
                  "-o - writes the package to standard output (not a terminal) once it has read back\n"
                  "sound; not with --external.\n"
                  "\n"
                  "Package options:\n"
                  "  -o, --output OUT     the package to write (default SETUP.EXE)\n"
                  "  --target=windows|host\n"
                  "                       the installed stub to copy: windows, SETUP.EXE, a 32-bit\n"
                  "                       Windows program (the default where it is installed), or\n"
                  "                       host, SETUP, this host's program (the default otherwise)\n"
                  "  --stub STUB          the bootstrap program to copy instead (a signed one is\n"
                  "                       refused: sign the package)\n"
                  "  --external           write the archive as SETUPMN.ARV beside OUT instead, and\n"
                  "                       leave the archive offset 0\n"
                  "  --product-name TEXT, --product-version TEXT, --company TEXT, --description TEXT\n"
                  "                       what Windows shows of the package (its version resource):\n"
                  "                       the product's name and version, its maker, and what the\n"
                  "                       program is; UTF-8, at most 127 characters (63 for the\n"
                  "                       version); a version of up to four numbers (2.1.0) is also\n"
                  "                       the number Windows compares. Windows stub only\n"
                  "  -C, --directory DIR  read the FILEs relative to DIR\n"
                  "  --store, --paths, --fast, --jobs N\n"
                  "                       as for create\n"
                  "\n" +
                  InputOptions,
              "  arcv pack -o SETUP.EXE setup.inf setupmn.exe ctl3dv2.dll\n"
              "  arcv pack --product-name \"Demo\" --product-version 2.1 -o SETUP.EXE setupmn.exe setup.inf\n"
              "  arcv pack --target host --external -o dist/SETUP.EXE DISK1.ARV\n");
}

}  // namespace

// A contract for scripts that read the JSON, so it has to change together with the code that
// writes it. By its own rule a new field leaves formatVersion at 1, while removing a field or
// giving it another meaning raises it. Names starting with a dot belong to one entry of
// archives[].members[], not to the top level.
std::string JsonFieldsText() {
  // Position and attribute values are bit values. An attribute byte of 33 is 32 + 1, an archive
  // and read-only file, so a reader has to test bits and not compare the whole number. The
  // position codes 1, 2, 4 and 8 also skip 3, so they cannot be used as a running index. Where
  // info, create or pack stands before a colon, the meaning holds for that command only.
  return "With --json, arcv writes one JSON document on stdout (UTF-8; stored names are\n"
         "Windows-1252 bytes shown as their characters, control characters escaped) and nothing\n"
         "else; failures still go to stderr.\n"
         "\n"
         "Fields:\n"
         "  formatVersion        the version of this layout, now 1: raised only when a field\n"
         "                       changes its meaning or goes away (new fields may come within it)\n"
         "  command              the command that ran: list, test, extract, info, create, pack\n"
         "  archives[]           one object per archive walked, in file order\n"
         "  archives[].file      the host file that holds it (SETUPMN.ARV for a package with an\n"
         "                       external archive)\n"
         "  archives[].offset    where its archive header starts in that file\n"
         "  archives[].volume    the volume number of its first volume (0 when unreadable)\n"
         "  archives[].position  its position code: 1 whole, 2 first, 4 middle, 8 last volume\n"
         "  archives[].status    the walk's result: code 0 and text \"OK\" when it reached the\n"
         "                       end of the archive, else the status that ended it and its text\n"
         "  archives[].members[]  the members the patterns selected, in the order of the walk\n"
         "  .name                the stored name (with its backslashes)\n"
         "  .path                list, test, extract, info: where extract puts the member,\n"
         "                       relative to DIR (with '/'); create, pack: the file read\n"
         "  .method              stored, compressed or unknown\n"
         "  .size                unpacked size\n"
         "  .packedSize          packed bytes over all its blocks\n"
         "  .crc                 the stored checksum, as a number\n"
         "  .attributes          the DOS attribute byte (1 read-only, 2 hidden, 4 system,\n"
         "                       32 archive)\n"
         "  .dosTime             the DOS date (high 16 bits) and time (low 16 bits) as stored\n"
         "  .time                the same as YYYY-MM-DD HH:MM:SS\n"
         "  .blocks              the number of blocks the member was found in\n"
         "  .status              ok, failed, or skipped (extract kept an existing file)\n"
         "  .error               null, or for a failed member {code, text}\n"
         "  summary.members      members selected (list, test, extract), found (info) or\n"
         "                       written (create, pack)\n"
         "  summary.failed       of those, failed\n"
         "  summary.skipped      of those, skipped\n"
         "  summary.exitCode     the exit status of the run\n"
         "\n"
         "Fields of info, create and pack:\n"
         "  file                 info: the file as given\n"
         "  kind                 info: archive, setup package, file holding an archive, no archive\n"
         "  stub                 info: null, or the kind of program the package's stub is: ELF,\n"
         "                       DOS, 16-, 32- or 64-bit Windows program; pack: the same\n"
         "  versionInfo          info: null, or the version resource of a Windows program:\n"
         "                       {productName, productVersion, company, description (each a\n"
         "                       text or null), fileVersionNumber, productVersionNumber}\n"
         "  manifest             info: null, or the program's manifest: {executionLevel,\n"
         "                       supportedOS (the Windows versions it names)}\n"
         "  signature            info: null, or the signature of a signed Windows program:\n"
         "                       {offset, size} of its certificate table, where its archives\n"
         "                       end\n"
         "  configBlock          info: null, or {at, marker, blockPosition, archiveOffset,\n"
         "                       secondArchiveOffset, fileSize, reservedIntact}\n"
         "  volumes              create: the files written, in order\n"
         "  package              pack: {file, stub, stubFile (the stub copied), stubSize,\n"
         "                       blockPosition, archiveOffset, secondArchiveOffset, fileSize,\n"
         "                       externalArchive}; its archives\n"
         "                       are the read-back test of the package\n";
}

// Returns the block without the -V line, which only the tool's help adds, and without the exit
// table. The caller gets a copy of its own.
std::string CommonOptionsText() { return CommonOptions; }

// The pointer leads to a string constant that lives as long as the program, so it is not to be
// freed. It is the same text Page puts on a command's page, so a search for it in such a page
// finds an exact match.
const char* CommonPointerText() { return CommonPointer; }

// Builds the page anew on each call and returns it by value, so callers may keep or change the
// result.
std::string HelpText(Command command) {
  // There is no default label, so a compiler that warns about unhandled enum values can point out
  // a command added without a page. Without that warning the new command would quietly show the
  // tool's help.
  switch (command) {
    case Command::List: return ListHelp();
    case Command::Test: return TestHelp();
    case Command::Extract: return ExtractHelp();
    case Command::Info: return InfoHelp();
    case Command::Create: return CreateHelp();
    case Command::Pack: return PackHelp();
    case Command::Mount: return MountHelp();
    // No command at all and the help command itself have no page of their own; both leave the
    // switch and get the tool's help.
    case Command::None:
    case Command::Help: break;
  }
  // Also catches a value outside the enumerators, so the function returns a text on every path.
  return ToolHelp();
}

// The project's version, which the top CMakeLists.txt sets for the whole build.
#ifndef SETUP16_VERSION
#error "SETUP16_VERSION must be defined by the build"
#endif
// Merges three literals at compile time, so SETUP16_VERSION must itself be a quoted string:
// defined as "1.2" it gives "arcv 1.2 (setup16)" and a newline, while a bare 1.2 would not
// compile. The space before the macro is needed too, since a name touching the closing quote is
// read as a literal suffix.
const char* VersionText() { return "arcv " SETUP16_VERSION " (setup16)\n"; }

// Unlike the version text this has no newline at its end, so it can stand inside a longer message;
// whoever prints it last has to end the line.
const char* UsageHint() { return "try 'arcv --help' (or 'arcv COMMAND --help')"; }

}  // namespace arcv
