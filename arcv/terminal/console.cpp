// arcv/terminal/console: stderr lines, the progress bar, terminal questions and the interrupt flag.
#include "arcv/terminal/console.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#ifdef _WIN32
#include "arcv/windows/console.h"
#else
#include <poll.h>
#include <sys/ioctl.h>
#endif
#include <unistd.h>

#include "arcv/shared/emergency_cleanup.h"
#include "arcv/terminal/member_names.h"

namespace arcv {
namespace {

// Why the run stops (a StopCause), set by the signal handlers, the allocator's new-handler and
// the writes to stdout on whichever thread meets the cause, and read by the compressing and
// decoding workers too: an atomic, lock-free so that a handler may set it. The first cause
// stays, except that a signal replaces any other (it decides the exit status).
std::atomic<int> InterruptFlag{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> StdoutError{0};  // errno of the first failed write to stdout

extern "C" void OnInterrupt(int) { InterruptFlag.store(static_cast<int>(StopCause::Signal)); }

void StopFor(StopCause cause) {
  int none = 0;
  (void)InterruptFlag.compare_exchange_strong(none, static_cast<int>(cause));
}

// A reader that went away: writes to stdout now fail with EPIPE, and the run ends as after any
// failed write there, its temporary files removed.
extern "C" void OnBrokenPipe(int) {
  int none = 0;
  (void)StdoutError.compare_exchange_strong(none, EPIPE);
  StopFor(StopCause::OutputFailed);
}

// Memory held back from the start, given up at the first allocation that fails so that the run
// can stop as after an interrupt (its workers joined, its temporaries removed) and say why.
// A failure while stopping (the one allocation that failed is larger than the reserve, say)
// ends the run at once, its temporary files removed.
// A second, small reserve is given up then for the walk over the folders to remove.
std::atomic<void*> MemoryReserve{nullptr};
std::atomic<void*> CleanUpReserve{nullptr};
constexpr std::size_t MemoryReserveSize = 16u << 20;
constexpr std::size_t CleanUpReserveSize = 1u << 20;

void OnOutOfMemory() {
  if (void* reserve = MemoryReserve.exchange(nullptr); reserve != nullptr) {
    std::free(reserve);
    return StopFor(StopCause::OutOfMemory);
  }
  std::free(CleanUpReserve.exchange(nullptr));
  RemoveHeldPaths();
  constexpr std::string_view Text = "arcv: out of memory; temporary files removed\n";
  (void)!::write(STDERR_FILENO, Text.data(), Text.size());
  ::_exit(OutOfMemoryExit);
}

void WriteStderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// "19.5 KiB" below a MiB, "3.2 MiB" below a GiB, else "1.1 GiB".
std::string Amount(double bytes) {
  char text[32];
  if (bytes < 1024.0 * 1024.0) std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
  else if (bytes < 1024.0 * 1024.0 * 1024.0) std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
  else std::snprintf(text, sizeof text, "%.1f GiB", bytes / (1024.0 * 1024.0 * 1024.0));
  return text;
}

// "0:07" or "1:02:07".
std::string Duration(double seconds) {
  const auto whole = static_cast<std::uint64_t>(seconds + 0.5);
  char text[32];
  if (whole < 3600) {
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(whole / 60), static_cast<unsigned>(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%u:%02u:%02u", static_cast<unsigned>(whole / 3600),
                  static_cast<unsigned>(whole / 60 % 60), static_cast<unsigned>(whole % 60));
  }
  return text;
}

// A rate needs this much work behind it to mean anything.
constexpr double RateAfterSeconds = 1.0;

double ElapsedSeconds(const ProgressBar& bar) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - bar.started).count();
}

std::atomic<int> WindowChanged{0};  // as InterruptFlag: the signal may come on any thread

extern "C" void OnWindowChange(int) { WindowChanged.store(1); }

constexpr int BarWidth = 24;
constexpr std::size_t ShortestName = 8;  // a name cut shorter than this is left out

// The terminal's width, asked of stderr's terminal; 80 when it does not say.
int TerminalColumns() {
#ifdef _WIN32
  return win::ConsoleColumns();
#else
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
#endif
}

// A terminal that can erase a line: stderr is one, and TERM names one that is not "dumb".
bool CanEraseLine() {
#ifdef _WIN32
  return win::ConsoleCanEraseLine();
#else
  const char* term = std::getenv("TERM");
  return isatty(STDERR_FILENO) == 1 && term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
#endif
}

// "NNN% " (when the total is known) and the amounts, with the rate and time left unless `plain`.
std::string Figures(const ProgressBar& bar, int permille, bool plain = false) {
  std::string text;
  if (permille >= 0) {
    char percent[16];
    std::snprintf(percent, sizeof percent, "%3d%% ", permille / 10);
    text = percent;
  }
  return text + ProgressFigures(bar.done, bar.total, plain ? 0.0 : ElapsedSeconds(bar));
}

// The name cut to at most `room` characters from its start, "..." standing for what was cut;
// empty when too little room is left for a useful piece.
std::string FittedName(const std::string& name, std::size_t room) {
  if (name.size() <= room) return name;
  if (room < ShortestName) return {};
  std::size_t start = name.size() - (room - 3);
  while (start < name.size() && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) ++start;  // whole characters
  return "..." + name.substr(start);
}

// One line of at most columns - 1 characters (the last column is left free, so that no
// terminal wraps it): the bar where there is room for it, the figures, the name cut to fit.
std::string BarLine(const ProgressBar& bar, int permille) {
  const auto width = static_cast<std::size_t>(bar.columns > 1 ? bar.columns - 1 : 1);
  std::string figures = Figures(bar, permille);
  // A narrow terminal keeps room for the name before the rate and the time left.
  if (figures.size() + 2 + ShortestName > width) figures = Figures(bar, permille, true);
  std::string line;
  std::size_t barWidth = BarWidth;
  if (figures.size() + 2 + barWidth + 2 + ShortestName > width) {
    barWidth = width > figures.size() + 4 + ShortestName ? width - figures.size() - 4 - ShortestName : 0;
  }
  if (barWidth >= 5) {
    const std::size_t filled = permille < 0 ? 0 : static_cast<std::size_t>(permille) * barWidth / 1000;
    line.reserve(barWidth + 3);
    line += '[';
    line.append(filled, '#');
    line.append(barWidth - filled, '.');
    line += "] ";
  }
  line += figures;
  if (line.size() + 2 < width) {
    std::string name = FittedName(bar.current, width - line.size() - 2);
    if (!name.empty()) line += "  " + name;
  }
  if (line.size() > width) line.resize(width);
  return line;
}

void DrawBar(ProgressBar& bar, int permille) {
#ifdef _WIN32
  // No signal tells of a resized console: its width is asked again at each redraw.
  WindowChanged.store(1);
#endif
  if (WindowChanged.load() != 0) {
    WindowChanged.store(0);
    bar.columns = TerminalColumns();
  }
  std::string text = "\r";
  text += BarLine(bar, permille);
  text += "\x1b[K";
  WriteStderr(text);
  bar.visible = true;
}

// Where no line can be erased: a line of its own at each tenth of the work (and at its start).
void DrawPlain(ProgressBar& bar, int permille) {
  const int tenth = permille < 0 ? 0 : permille / 100;
  if (tenth == bar.plainTenth) return;
  bar.plainTenth = tenth;
  std::string line = "arcv: " + Figures(bar, permille);
  if (!bar.current.empty()) line += "  " + bar.current;
  WriteStderr(line + "\n");
}

void Redraw(ProgressBar& bar, bool force) {
  if (!bar.enabled) return;
  int permille = -1;
  if (bar.total != 0) permille = static_cast<int>(bar.done >= bar.total ? 1000 : bar.done * 1000 / bar.total);
  if (!bar.erasing) return DrawPlain(bar, permille);
  const auto second = static_cast<std::int64_t>(ElapsedSeconds(bar));
  if (!force && bar.visible && permille == bar.drawnPermille && second == bar.drawnSecond && permille >= 0 &&
      WindowChanged.load() == 0) {
    return;
  }
  bar.drawnPermille = permille;
  bar.drawnSecond = second;
  DrawBar(bar, permille);
}

std::string Line(std::string_view where, std::string_view storedName, std::string_view text) {
  std::string line = "arcv: ";
  if (!where.empty()) line += EscapeHostText(where) + ": ";
  if (!storedName.empty()) line += EscapeName(storedName) + ": ";
  line += text;
  return line;
}

}  // namespace

void WriteStdout(std::string_view text) {
  if (StdoutFailure() != 0) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    NoteStdoutFailure(errno != 0 ? errno : EIO);
  }
}

void NoteStdoutFailure(int error) {
  int none = 0;
  (void)StdoutError.compare_exchange_strong(none, error);
  StopFor(StopCause::OutputFailed);
}

int StdoutFailure() { return StdoutError.load(); }

void WriteReport(const Console& console, std::string_view text) {
  if (console.stdoutTaken) return WriteStderr(text);
  WriteStdout(text);
}

void WriteResult(Console& console, std::string_view line) {
  ProgressClear(console);
  WriteStdout(line);
}

std::string EscapeHostText(std::string_view text) {
  constexpr std::string_view Hex = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += Hex[byte >> 4];
      out += Hex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

void ReportError(Console& console, std::string_view where, std::string_view storedName, std::string_view text,
                 std::uint16_t code) {
  ProgressClear(console);
  WriteStderr(Line(where, storedName, text) + " (" + std::to_string(code) + ")\n");
}

void ReportWarning(Console& console, std::string_view where, std::string_view storedName, std::string_view text) {
  ProgressClear(console);
  WriteStderr(Line(where, storedName, text) + "\n");
}

void ReportNote(Console& console, std::string_view where, std::string_view text) {
  if (console.verbosity < 0) return;
  ReportWarning(console, where, {}, text);
}

void ReportPlain(Console& console, std::string_view text) {
  ProgressClear(console);
  WriteStderr("arcv: " + std::string(text) + "\n");
}

std::string ProgressFigures(std::uint64_t done, std::uint64_t total, double elapsedSeconds) {
  std::string text = Amount(static_cast<double>(done));
  if (total != 0) text += " of " + Amount(static_cast<double>(total));
  if (elapsedSeconds < RateAfterSeconds || done == 0) return text;
  const double rate = static_cast<double>(done) / elapsedSeconds;
  text += ", " + Amount(rate) + "/s";
  if (total > done) text += ", " + Duration(static_cast<double>(total - done) / rate) + " left";
  return text;
}

void ProgressStart(Console& console, std::uint64_t total) {
  ProgressBar& bar = console.progress;
  bar.total = total;
  bar.done = 0;
  bar.drawnPermille = -1;
  bar.drawnSecond = -1;
  bar.started = std::chrono::steady_clock::now();
  bar.plainTenth = -1;
  bar.erasing = CanEraseLine();
  if (bar.enabled && bar.erasing) {
#ifndef _WIN32
    struct sigaction action = {};
    action.sa_handler = OnWindowChange;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
#endif
    bar.columns = TerminalColumns();
  }
  Redraw(bar, true);
}

void ProgressMember(Console& console, std::string_view escapedName) {
  console.progress.current = escapedName;
  Redraw(console.progress, true);
}

void ProgressAdvance(Console& console, std::uint64_t bytes) {
  console.progress.done += bytes;
  Redraw(console.progress, false);
}

void ProgressFinish(Console& console) {
  ProgressClear(console);
  console.progress.enabled = false;
}

void ProgressClear(Console& console) {
  if (!console.progress.visible) return;
  WriteStderr("\r\x1b[K");
  console.progress.visible = false;
}

std::optional<std::string> AskLine(Console& console, std::string_view question) {
  if (!console.interactive || Interrupted()) return std::nullopt;
  ProgressClear(console);
  WriteStderr(question);
  std::string answer;
  for (;;) {
    // An interrupt that lands between the question and the read would otherwise leave the read
    // waiting for a key: the flag is looked at again at least every 100 ms.
#ifdef _WIN32
    const int ready = win::WaitForStdin(100);
#else
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, 100);
#endif
    if (ready == 0 && !Interrupted()) continue;
    if (ready < 0 && errno == EINTR && !Interrupted()) continue;  // a resized window, say
    char c = 0;
    if (ready < 0 || Interrupted() || read(STDIN_FILENO, &c, 1) <= 0) {
      WriteStderr("\n");
      return std::nullopt;
    }
    if (c == '\n') break;
    answer += c;
  }
  return answer;
}

void InstallInterruptHandler() {
  InterruptFlag.store(0);
  StdoutError.store(0);
#ifdef _WIN32
  // Windows has no SIGPIPE: a write to a pipe whose reader went away fails (EPIPE, EINVAL)
  // and ends the run as any failed write to stdout does.
  win::StopOnConsoleEvents(OnInterrupt);
  (void)OnBrokenPipe;
#else
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a question waiting on stdin returns at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  struct sigaction pipe = {};
  pipe.sa_handler = OnBrokenPipe;
  sigemptyset(&pipe.sa_mask);
  sigaction(SIGPIPE, &pipe, nullptr);
#endif
}

void InstallOutOfMemoryHandler() {
  if (MemoryReserve.load() == nullptr) MemoryReserve.store(std::malloc(MemoryReserveSize));
  if (CleanUpReserve.load() == nullptr) CleanUpReserve.store(std::malloc(CleanUpReserveSize));
  std::set_new_handler(OnOutOfMemory);
}

bool Interrupted() { return InterruptFlag.load() != 0; }

StopCause StopReason() { return static_cast<StopCause>(InterruptFlag.load()); }

std::uint16_t StopCode() {
  switch (StopReason()) {
    case StopCause::OutOfMemory: return 8;
    case StopCause::OutputFailed: return 29;
    case StopCause::None:
    case StopCause::Signal: break;
  }
  return 130;
}

const char* StopText() {
  switch (StopReason()) {
    case StopCause::OutOfMemory: return "Not enough memory";
    case StopCause::OutputFailed: return "Stopped: standard output could not be written";
    case StopCause::None:
    case StopCause::Signal: break;
  }
  return "Interrupted";
}

}  // namespace arcv
