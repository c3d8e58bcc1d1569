// bootstrap/demo/win32/setupmn.cpp: SETUPMN.EXE of the Windows demo package, an installer of our
// own. It shows in a window what the bootstrap handed it (its command line, its current
// directory, the files beside it, its setup information SETUP.INF), "installs" the demo product
// by copying SETUP.INF to C:\DEMO\DEMO.INF, and ends when the window is closed, or by itself
// after 20 seconds (3 with /auto at the end of its command line, where SETUP passes on its own
// arguments), so that an unattended run ends too.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr UINT_PTR CloseTimer = 1;
constexpr UINT CloseAfterMilliseconds = 20000;
constexpr UINT CloseAutomaticallyAfterMilliseconds = 3000;
constexpr int TextId = 100;

std::string report;
UINT closeAfter = CloseAfterMilliseconds;

std::string OwnFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder = path;
  return folder.substr(0, folder.rfind('\\'));
}

std::string ReadText(const std::string& path) {
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
    std::fclose(file);
  }
  return text;
}

// Lines of a text with CR LF endings, as an edit control shows them, each behind a bar.
std::string Indented(const std::string& text) {
  std::string out = "   | ";
  for (const char c : text) {
    if (c == '\r') continue;
    out += c == '\n' ? std::string("\r\n   | ") : std::string(1, c);
  }
  return out + "\r\n";
}

void Gather() {
  const std::string folder = OwnFolder();
  char current[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, current);
  report = "Started as:\r\n   " + std::string(GetCommandLineA()) + "\r\n";
  report += "Current directory:\r\n   " + std::string(current) + "\r\n";
  report += "The files it was given, beside it in " + folder + ":\r\n";
  WIN32_FIND_DATAA entry{};
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
      report += "   " + std::string(entry.cFileName) + "  " + std::to_string(entry.nFileSizeLow) + " bytes\r\n";
    } while (FindNextFileA(find, &entry));
    FindClose(find);
  }
  report += "Setup information (SETUP.INF):\r\n" + Indented(ReadText(folder + "\\SETUP.INF"));
  CreateDirectoryA("C:\\DEMO", nullptr);
  if (CopyFileA((folder + "\\SETUP.INF").c_str(), "C:\\DEMO\\DEMO.INF", FALSE)) {
    report += "Installed C:\\DEMO\\DEMO.INF; done.\r\n";
  } else {
    report += "Could not install C:\\DEMO\\DEMO.INF.\r\n";
  }
  const std::string line = GetCommandLineA();
  if (line.size() >= 5 && line.compare(line.size() - 5, 5, "/auto") == 0)
    closeAfter = CloseAutomaticallyAfterMilliseconds;
  report += "(This window closes by itself after " + std::to_string(closeAfter / 1000) + " seconds.)\r\n";
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      RECT client{};
      GetClientRect(window, &client);
      HWND text = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", report.c_str(),
                                  WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0,
                                  0, client.right, client.bottom, window,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(TextId)), nullptr, nullptr);
      SendMessageA(text, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)), TRUE);
      SetTimer(window, CloseTimer, closeAfter, nullptr);
      return 0;
    }
    case WM_SIZE: MoveWindow(GetDlgItem(window, TextId), 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE); return 0;
    case WM_TIMER: DestroyWindow(window); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  Gather();
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = "setup16 demo installer";
  if (RegisterClassA(&windowClass) == 0) return 1;
  HWND window = CreateWindowA(windowClass.lpszClassName, "setup16 demo installer", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 620, 420, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);
  MSG message{};
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
