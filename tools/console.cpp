// tools/console: stderr lines, the progress bar, terminal questions and the interrupt flag.
#include "tools/console.h"

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

#include "tools/names.h"

namespace tools {
namespace {

volatile std::sig_atomic_t InterruptFlag = 0;

extern "C" void OnInterrupt(int) { InterruptFlag = 1; }

void WriteStderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// "19.5 kB" below a megabyte, else "3.2 MB".
std::string Amount(std::uint64_t bytes) {
  char text[32];
  if (bytes < 1024 * 1024) std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1024.0);
  else std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

constexpr int BarWidth = 24;
constexpr std::size_t NameWidth = 30;

void DrawBar(ProgressBar& bar, int permille) {
  std::string line = "\r[";
  int filled = permille < 0 ? 0 : permille * BarWidth / 1000;
  for (int i = 0; i < BarWidth; ++i) line += i < filled ? '#' : '.';
  line += "] ";
  char percent[16];
  if (permille >= 0) {
    std::snprintf(percent, sizeof percent, "%3d%% ", permille / 10);
    line += percent;
  }
  line += Amount(bar.done);
  if (bar.total != 0) line += " of " + Amount(bar.total);
  std::string name = bar.current;
  if (name.size() > NameWidth) name = "..." + name.substr(name.size() - (NameWidth - 3));
  line += "  " + name + "\x1b[K";
  WriteStderr(line);
  bar.visible = true;
}

void Redraw(ProgressBar& bar, bool force) {
  if (!bar.enabled) return;
  int permille = -1;
  if (bar.total != 0) permille = static_cast<int>(bar.done >= bar.total ? 1000 : bar.done * 1000 / bar.total);
  if (!force && bar.visible && permille == bar.drawnPermille && permille >= 0) return;
  bar.drawnPermille = permille;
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
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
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

void ReportError(Console& console, std::string_view where, std::string_view storedName,
                 std::string_view text, std::uint16_t code) {
  ProgressClear(console);
  WriteStderr(Line(where, storedName, text) + " (" + std::to_string(code) + ")\n");
}

void ReportWarning(Console& console, std::string_view where, std::string_view storedName,
                   std::string_view text) {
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

void ProgressStart(Console& console, std::uint64_t total) {
  console.progress.total = total;
  console.progress.done = 0;
  console.progress.drawnPermille = -1;
  Redraw(console.progress, true);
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
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, 100);
    if (ready == 0 && !Interrupted()) continue;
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
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a question waiting on stdin returns at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

bool Interrupted() { return InterruptFlag != 0; }

}  // namespace tools
