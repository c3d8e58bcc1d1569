// arcv/windows/console.h: what arcv's console (arcv/terminal/console) asks of the Windows console
// where the host build asks the terminal and its signals.
#pragma once

namespace arcv::win {

// The console window's width in columns; 80 when stderr is no console.
[[nodiscard]] int ConsoleColumns();
// Stderr is a console that takes "\r\x1b[K" (virtual terminal sequences, turned on here).
[[nodiscard]] bool ConsoleCanEraseLine();
// Ctrl-C, Ctrl-Break and closing the console call onStop(SIGINT) on a thread of Windows' and
// the run stops as after SIGINT; a closed console waits for the run's clean-up.
void StopOnConsoleEvents(void (*onStop)(int));
// Waits up to `milliseconds` for stdin to hold something to read: 1 ready, 0 not yet, -1 gone.
[[nodiscard]] int WaitForStdin(int milliseconds);
// Standard input, output and error, and every file opened after, in binary mode: archives and
// members pass through them unchanged, and text lines end in "\n" as on the host.
void BinaryStandardStreams();
// arcv keeps its temporary files in TMPDIR: where it is not set, Windows' temporary folder
// (GetTempPathW) is, so that they never land in a "/tmp" of the current drive.
void TemporaryFolderFromWindows();
// The command line as UTF-8 words (argv[1...]); false when Windows gives none.
[[nodiscard]] bool Utf8Arguments(int& count, char**& words);

}  // namespace arcv::win
