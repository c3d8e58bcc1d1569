// arcv/windows/console.cpp: the Windows console for arcv (arcv/windows/console.h).
#include "platform/win32/windows_api.h"
#include <shellapi.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

#include "arcv/windows/console.h"
#include "arcv/windows/wide_text.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace arcv::win {
namespace {

void (*StopHandler)(int) = nullptr;

::BOOL WINAPI OnConsoleEvent(::DWORD event) {
  if (StopHandler == nullptr) return FALSE;
  StopHandler(SIGINT);
  // After close, log-off and shut-down Windows ends the process once the handler returns: it
  // waits here while the run stops and removes its temporaries (Windows' own limit ends it).
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

int ConsoleColumns() {
  ::CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info) == 0) return 80;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 80;
}

bool ConsoleCanEraseLine() {
  const ::HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  ::DWORD mode = 0;
  if (::GetConsoleMode(error, &mode) == 0) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return ::SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void StopOnConsoleEvents(void (*onStop)(int)) {
  StopHandler = onStop;
  (void)::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int WaitForStdin(int milliseconds) {
  const ::HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == INVALID_HANDLE_VALUE || input == nullptr) return -1;
  const ::DWORD waited = ::WaitForSingleObject(input, static_cast<::DWORD>(milliseconds));
  if (waited == WAIT_TIMEOUT) return 0;
  return waited == WAIT_OBJECT_0 ? 1 : -1;
}

void BinaryStandardStreams() {
  // Every file arcv opens is read and written as bytes (the C runtime's default is text).
  _fmode = _O_BINARY;
  (void)_setmode(_fileno(stdin), _O_BINARY);
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
  // arcv writes UTF-8; a console shows it as such only in that code page.
  (void)::SetConsoleOutputCP(CP_UTF8);
}

void TemporaryFolderFromWindows() {
  if (const wchar_t* given = _wgetenv(L"TMPDIR"); given != nullptr && *given != L'\0') return;
  wchar_t folder[MAX_PATH + 1] = {};
  const ::DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return;
  std::wstring path(folder, length);
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  for (wchar_t& c : path) {
    if (c == L'\\') c = L'/';
  }
  (void)_wputenv_s(L"TMPDIR", path.c_str());
}

bool Utf8Arguments(int& count, char**& words) {
  int wideCount = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &wideCount);
  if (wide == nullptr) return false;
  // Held for the whole run, as argv is.
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  texts.clear();
  for (int i = 0; i < wideCount; ++i) texts.push_back(Utf8Of(wide[i]));
  ::LocalFree(wide);
  pointers.clear();
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  count = wideCount;
  words = pointers.data();
  return true;
}

}  // namespace arcv::win
