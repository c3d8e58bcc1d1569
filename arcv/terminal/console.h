// arcv/terminal/console: everything arcv shows on stderr and asks on the terminal: the one-line
// error and warning format, the progress bar (drawn only where it was enabled), questions
// (only when stdin and stderr are terminals; never blocking a script), and the flag that stops
// a run: set by SIGINT/SIGTERM/SIGHUP, a closed stdout, or memory running out. The Console record is owned by the run;
// the interrupt flag is process-wide because a signal handler sets it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace arcv {

// The bar is one line redrawn in place where stderr is a terminal that can erase a line; its
// width is the terminal's (asked at the start and again after each SIGWINCH), the name cut to
// fit. Elsewhere (TERM=dumb or unset, or --progress=always on a file) it is a plain line at
// each tenth of the work.
struct ProgressBar {
  bool enabled = false;
  std::uint64_t total = 0;        // bytes expected; 0 when not known
  std::uint64_t done = 0;         // bytes finished
  std::string current;            // the name being worked on, already escaped
  int drawnPermille = -1;         // what is on the screen, to redraw only on change
  std::int64_t drawnSecond = -1;  // the second of the work it was drawn in: the rate and time left change
  std::chrono::steady_clock::time_point started;
  bool visible = false;  // a bar line stands on the terminal now
  bool erasing = true;   // redrawn in place; false: plain occasional lines
  int columns = 80;      // the terminal's width, 1 and more
  int plainTenth = -1;   // the tenth of the work its last plain line showed
};

struct Console {
  int verbosity = 0;            // -1 quiet, 0 normal, 1+ verbose
  bool interactive = false;     // stdin and stderr are terminals: questions may be asked
  bool sharedTerminal = false;  // stdout and stderr are the same terminal: a failure that a
                                // result line on stdout states needs no stderr line as well
  bool stdoutTaken = false;     // stdout carries the archive written: reports go to stderr
  ProgressBar progress;
};

// Writes to stdout and flushes, so that stdout and stderr lines keep their order.
void WriteStdout(std::string_view text);
// A report line of create or pack: to stdout, or to stderr where stdout carries the archive.
void WriteReport(const Console& console, std::string_view text);
// A line for stdout while the progress bar may stand (a member's result): stdout and stderr may
// share one terminal, so the bar is cleared first (it is drawn again as work goes on).
void WriteResult(Console& console, std::string_view line);

// Host text (a path from the command line) with control bytes as \xNN, for one stderr line.
std::string EscapeHostText(std::string_view text);

// "arcv: WHERE: NAME: text (code)"; NAME is left out when empty. WHERE and NAME are shown
// escaped (WHERE as host text, NAME as a stored member name).
void ReportError(Console& console, std::string_view where, std::string_view storedName, std::string_view text,
                 std::uint16_t code);
// The NAME of a member's line when its stored name is empty, so that the line still says whose
// failure it is.
[[nodiscard]] inline std::string_view MemberPart(std::string_view storedName) {
  return storedName.empty() ? std::string_view("(member without a name)") : storedName;
}
// "arcv: WHERE: NAME: text" (warnings and notes; notes are left out with -q).
void ReportWarning(Console& console, std::string_view where, std::string_view storedName, std::string_view text);
void ReportNote(Console& console, std::string_view where, std::string_view text);
// "arcv: text" for usage errors and the like.
void ReportPlain(Console& console, std::string_view text);

// The bar's figures: "NNN% " when the total is known, the amount done "of" the total (KiB,
// MiB, GiB: powers of 1024), and once a second of work has passed the rate and, with a total,
// the time left ("1.2 MiB of 3.0 MiB, 0.6 MiB/s, 0:03 left").
[[nodiscard]] std::string ProgressFigures(std::uint64_t done, std::uint64_t total, double elapsedSeconds);

void ProgressStart(Console& console, std::uint64_t total);
void ProgressMember(Console& console, std::string_view escapedName);
void ProgressAdvance(Console& console, std::uint64_t bytes);
void ProgressFinish(Console& console);
// Removes the bar from the screen so that another line can be written (redrawn on advance).
void ProgressClear(Console& console);

// Asks on the terminal and reads one line from stdin; none when not interactive, at end of
// input or on an interrupt.
std::optional<std::string> AskLine(Console& console, std::string_view question);

// What stops a run before its end. Each is told as an interrupt is (Interrupted() answers true):
// the work winds down, the temporary files are removed, and the run ends with its own message
// and status.
enum class StopCause : int {
  None = 0,
  Signal = 1,        // SIGINT, SIGTERM, SIGHUP: exit 130
  OutOfMemory = 2,   // an allocation failed: "out of memory", OutOfMemoryExit
  OutputFailed = 3,  // a write to stdout failed (SIGPIPE, a full disk): exit 4
};
inline constexpr int OutOfMemoryExit = 3;

// Installs the handlers of SIGINT, SIGTERM, SIGHUP and SIGPIPE, and clears what stopped an
// earlier run in the same process.
void InstallInterruptHandler();
// Installs the allocator's new-handler, with the memory it gives up when an allocation fails.
void InstallOutOfMemoryHandler();
[[nodiscard]] bool Interrupted();
[[nodiscard]] StopCause StopReason();
// The code and text a member that the stop cut off is given: 130 "Interrupted", 8 "Not enough
// memory", 29 for a failed stdout.
[[nodiscard]] std::uint16_t StopCode();
[[nodiscard]] const char* StopText();

// A write to stdout failed with `error`: later writes there are dropped and the run stops.
void NoteStdoutFailure(int error);
// The errno of the first failed write to stdout; 0 while none failed.
[[nodiscard]] int StdoutFailure();

}  // namespace arcv
