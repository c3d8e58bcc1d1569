// tests/bootstrap/window_test.cpp: the progress window as the dialog manager runs it (centring,
// brush, painting, clean-up), the dialog template and icon resources, and the window handles
// and message queue around it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bootstrap/progress_window.h"
#include "bootstrap/resources.h"
#include "platform/posix/host.h"
#include "platform/programs.h"
#include "platform/windows.h"
#include "tests/bootstrap/bootstrap_fixture.h"

namespace {

using namespace platform;

struct Delivery {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  BOOL answer;
  int bkModeAfter;
  RECT windowRect;
};
// Shared by the whole file, because a dialog procedure is a plain function and has no other way to
// hand its records to the test.
std::vector<Delivery> deliveries;

// Runs ProgressDialogProc and notes what it was given and answered.
BOOL RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const BOOL answer = bootstrap::ProgressDialogProc(window, message, wParam, lParam);
  Delivery delivery{message, wParam, lParam, answer, BkModeOf(wParam), {}};
  GetWindowRect(window, &delivery.windowRect);
  deliveries.push_back(delivery);
  return answer;
}

BOOL QuietProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

class ProgressWindowTest : public bootstraptest::BootstrapTest {
 protected:
  void SetUp() override {
    BootstrapTest::SetUp();
    deliveries.clear();
  }
};

std::span<const std::uint8_t> ProgressTemplate() { return FindResource(RT_DIALOG, bootstrap::ProgressDialogId); }

TEST_F(ProgressWindowTest, IsCentredOnTheScreen) {
  const struct {
    const char* screen;
    std::int16_t x, y;
  } cases[] = {
      {"640x480", 193, 209},
      {"800x600", 273, 269},
      {"100x40", -77, -11},  // smaller than the window: negative, rounded toward zero
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(HostSetScreen(c.screen));
    const HWND window = bootstrap::CreateProgressWindow(TaskInstance);
    ASSERT_NE(window, 0) << c.screen;
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, c.x) << c.screen;
    EXPECT_EQ(rect.top, c.y) << c.screen;
    EXPECT_EQ(rect.right - rect.left, 254) << "124 units + two 3-pixel frames";
    EXPECT_EQ(rect.bottom - rect.top, 62) << "28 units + two 3-pixel frames";
    EXPECT_TRUE(DestroyWindow(window));
  }
}

TEST_F(ProgressWindowTest, CentringRoundsTowardZero) {
  // Windows of other sizes than dialog 100: the procedure is given the message directly.
  const struct {
    int width, height;
    std::int16_t x, y;
  } cases[] = {
      {251, 62, 194, 209},  // (640 - 251) / 2 = 194.5
      {254, 491, 193, -5},  // (480 - 491) / 2 = -5.5
  };
  for (const auto& c : cases) {
    const HWND window = CreateDialogIndirect(TaskInstance, ProgressTemplate(), 0, QuietProc);
    ASSERT_NE(window, 0);
    ASSERT_TRUE(SetWindowPos(window, 0, 0, 0, c.width, c.height, SWP_NOMOVE));
    EXPECT_EQ(bootstrap::ProgressDialogProc(window, WM_INITDIALOG, 0, 0), 0);
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, c.x) << c.width << "x" << c.height;
    EXPECT_EQ(rect.top, c.y) << c.width << "x" << c.height;
    EXPECT_EQ(rect.right - rect.left, c.width);
    (void)bootstrap::ProgressDialogProc(window, WM_DESTROY, 0, 0);
    EXPECT_TRUE(DestroyWindow(window));
  }
  EXPECT_EQ(GdiObjectCount(), 0u);
}

TEST_F(ProgressWindowTest, IsPaintedOnceInTheButtonFaceColourAndLeavesNoBrush) {
  testing::internal::CaptureStderr();
  const HWND window = CreateDialog(TaskInstance, bootstrap::ProgressDialogId, 0, RecordingProc);
  const std::string shown = testing::internal::GetCapturedStderr();
  ASSERT_NE(window, 0);
  EXPECT_EQ(shown, "[Starting setup, please wait.]\n");
  EXPECT_TRUE(UpdateWindow(window));  // nothing more to paint

  const HWND text = GetDialogControl(window, 0);
  const HWND icon = GetDialogControl(window, 1);
  const HBRUSH brush = bootstrap::ProgressBrush();
  COLORREF colour = 0;
  ASSERT_TRUE(BrushColor(brush, &colour));
  EXPECT_EQ(colour, GetSysColor(COLOR_BTNFACE));

  ASSERT_EQ(deliveries.size(), 5u);
  EXPECT_EQ(deliveries[0].message, WM_INITDIALOG);
  EXPECT_EQ(deliveries[0].answer, 0) << "no focus is set";
  EXPECT_EQ(deliveries[2].message, WM_ERASEBKGND);
  EXPECT_EQ(deliveries[2].answer, 1);
  // The template's 18, 18 never shows: the window is centred before its first paint.
  EXPECT_EQ(deliveries[2].windowRect.left, 193);
  EXPECT_EQ(deliveries[2].windowRect.top, 209);
  const struct {
    std::size_t index;
    HWND control;
    std::uint16_t type;
  } colours[] = {{1, window, CTLCOLOR_DLG}, {3, text, CTLCOLOR_STATIC}, {4, icon, CTLCOLOR_STATIC}};
  for (const auto& c : colours) {
    const Delivery& d = deliveries[c.index];
    EXPECT_EQ(d.message, WM_CTLCOLOR) << c.index;
    EXPECT_EQ(LowWord(d.lParam), c.control) << c.index;
    EXPECT_EQ(HighWord(d.lParam), c.type) << c.index;
    EXPECT_EQ(static_cast<HBRUSH>(d.answer), brush) << "the same brush for every control";
    EXPECT_EQ(d.bkModeAfter, TRANSPARENT) << c.index;
  }
  EXPECT_EQ(GdiObjectCount(), 1u) << "the brush, and no device context left open";

  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(deliveries.back().message, WM_DESTROY);
  EXPECT_EQ(bootstrap::ProgressBrush(), 0);
  EXPECT_FALSE(BrushColor(brush, nullptr));
  EXPECT_EQ(GdiObjectCount(), 0u);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(IsWindow(text));
}

TEST_F(ProgressWindowTest, DialogAndIconResourcesAreWhatTheyName) {
  const HWND window = CreateDialogIndirect(TaskInstance, ProgressTemplate(), 0, QuietProc);
  ASSERT_NE(window, 0);
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 248);
  EXPECT_EQ(client.bottom, 56);
  RECT outer{};
  GetWindowRect(window, &outer);
  const struct {
    int index;
    const char* text;
    int left, top, width, height;
  } controls[] = {
      {0, "Starting setup, please wait.", 58, 20, 188, 18}, {1, "", 18, 12, 32, 32},  // an icon takes its image's size
  };
  for (const auto& c : controls) {
    const HWND control = GetDialogControl(window, c.index);
    ASSERT_NE(control, 0);
    EXPECT_STREQ(WindowText(control), c.text);
    RECT rect{};
    GetWindowRect(control, &rect);
    EXPECT_EQ(rect.left - outer.left - 3, c.left) << c.index;
    EXPECT_EQ(rect.top - outer.top - 3, c.top) << c.index;
    EXPECT_EQ(rect.right - rect.left, c.width) << c.index;
    EXPECT_EQ(rect.bottom - rect.top, c.height) << c.index;
  }
  EXPECT_EQ(GetDialogControl(window, 2), 0);
  EXPECT_TRUE(DestroyWindow(window));

  // Icon 100: one image of 32 x 32 in 16 colours, stored as icon 2, a 4-bit DIB with its mask.
  const auto group = FindResource(RT_GROUP_ICON, bootstrap::ProgressIconId);
  ASSERT_EQ(group.size(), 20u);
  EXPECT_EQ(group[4], 1) << "one image";
  EXPECT_EQ(group[6], 32);
  EXPECT_EQ(group[7], 32);
  EXPECT_EQ(group[8], 16) << "colours";
  EXPECT_EQ(group[18] | group[19] << 8, 2);
  const auto image = FindResource(RT_ICON, 2);
  ASSERT_EQ(image.size(), 744u);
  EXPECT_EQ(static_cast<std::size_t>(group[14] | group[15] << 8), image.size());
  EXPECT_EQ(image[0], 40) << "BITMAPINFOHEADER";
  EXPECT_EQ(image[8], 64) << "height of image and mask";
  EXPECT_EQ(image[14], 4) << "bits a pixel";
}

TEST_F(ProgressWindowTest, DialogTemplateHoldsTheWindows3Bytes) {
  // Written out by hand from the Windows 3.x template layout: the header (style, item count,
  // rectangle, no menu, standard class, empty caption, font), then each item's rectangle, id,
  // style, class (0x82 static), text (the icon's by number) and extra-byte count.
  using namespace std::string_literals;
  const std::string expected =
      "\xC0\x00\x84\x90"
      "\x02"
      "\x12\x00\x12\x00\x7C\x00\x1C\x00"
      "\x00"
      "\x00"
      "\x00"
      "\x0A\x00"s +
      "MS Sans Serif\x00"s +
      "\x1D\x00\x0A\x00\x5E\x00\x09\x00"
      "\xFF\xFF"
      "\x00\x00\x02\x50"
      "\x82"s +
      "Starting setup, please wait.\x00"s + "\x00"s +
      "\x09\x00\x06\x00\x10\x00\x10\x00"
      "\xFF\xFF"
      "\x03\x00\x00\x50"
      "\x82"
      "\xFF\x64\x00"
      "\x00"s;
  const auto bytes = ProgressTemplate();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

TEST_F(ProgressWindowTest, ATruncatedTemplateMakesNoWindow) {
  const auto bytes = ProgressTemplate();
  ASSERT_EQ(bytes.size(), 96u);
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_EQ(CreateDialogIndirect(TaskInstance, bytes.first(length), 0, RecordingProc), 0) << length;
  }
  EXPECT_TRUE(deliveries.empty()) << "no procedure runs for a template that is not whole";
  EXPECT_EQ(GdiObjectCount(), 0u);
  // Every slot is free again: the whole template still makes its window.
  const HWND window = CreateDialogIndirect(TaskInstance, bytes, 0, QuietProc);
  EXPECT_NE(window, 0);
  EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(ProgressWindowTest, AHandleStillInUseIsNeverGivenAgain) {
  // More creations than there are handles, so that the handle counters wrap around a window
  // and a brush that stay: neither may be named by a newer object.
  constexpr std::size_t Creations = 0x8000;
  const HBRUSH keptBrush = CreateSolidBrush(0x00123456u);
  for (std::size_t i = 0; i < Creations; ++i) {
    const HBRUSH brush = CreateSolidBrush(0);
    ASSERT_NE(brush, keptBrush) << i;
    ASSERT_TRUE(DeleteObject(brush)) << i;
  }
  COLORREF colour = 0;
  EXPECT_TRUE(BrushColor(keptBrush, &colour));
  EXPECT_EQ(colour, 0x00123456u);

  // An invisible dialog without items: no painting, no line on stderr.
  const std::uint8_t hidden[16] = {};
  const HWND keptWindow = CreateDialogIndirect(TaskInstance, hidden, 0, QuietProc);
  ASSERT_NE(keptWindow, 0);
  for (std::size_t i = 0; i < Creations; ++i) {
    const HWND window = CreateDialogIndirect(TaskInstance, hidden, 0, QuietProc);
    ASSERT_NE(window, keptWindow) << i;
    ASSERT_TRUE(DestroyWindow(window)) << i;
  }
  EXPECT_TRUE(IsWindow(keptWindow));
  EXPECT_TRUE(DestroyWindow(keptWindow));
  EXPECT_TRUE(DeleteObject(keptBrush));

  // A dialog whose controls are made across the wrap still finds them in template order.
  for (HWND window = 0; window != 0x7FFD;) {
    window = CreateDialogIndirect(TaskInstance, hidden, 0, QuietProc);
    ASSERT_TRUE(DestroyWindow(window));
  }
  testing::internal::CaptureStderr();
  const HWND dialog = CreateDialogIndirect(TaskInstance, ProgressTemplate(), 0, QuietProc);
  (void)testing::internal::GetCapturedStderr();
  EXPECT_STREQ(WindowText(GetDialogControl(dialog, 0)), "Starting setup, please wait.");
  EXPECT_NE(GetDialogControl(dialog, 1), 0);
  EXPECT_EQ(GetDialogControl(dialog, 2), 0);
  EXPECT_TRUE(DestroyWindow(dialog));
}

// Destroys its window again when told that it is being destroyed.
int destroyMessages = 0;
BOOL SelfDestroyingProc(HWND window, UINT message, WPARAM, LPARAM) {
  if (message != WM_DESTROY) return 0;
  ++destroyMessages;
  EXPECT_FALSE(DestroyWindow(window)) << "already being destroyed";
  return 0;
}

TEST_F(ProgressWindowTest, DestroyingAWindowFromItsOwnDestroyMessageEndsOnce) {
  const std::uint8_t hidden[16] = {};
  const HWND window = CreateDialogIndirect(TaskInstance, hidden, 0, SelfDestroyingProc);
  ASSERT_NE(window, 0);
  destroyMessages = 0;
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(destroyMessages, 1);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(ProgressWindowTest, QueueDeliversPostedMessagesInOrderThenTheQuit) {
  const HWND window = CreateDialogIndirect(TaskInstance, ProgressTemplate(), 0, RecordingProc);
  ASSERT_NE(window, 0);
  deliveries.clear();
  ASSERT_TRUE(PostMessage(window, WM_USER + 1, 7, 70));
  ASSERT_TRUE(PostMessage(0, WM_USER + 2, 0, 0));
  ASSERT_TRUE(PostMessage(window, WM_USER + 3, 9, 90));
  PostQuitMessage(3);
  std::vector<UINT> seen;
  MSG message{};
  while (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) {
    seen.push_back(message.message);
    if (message.message == WM_QUIT) {
      EXPECT_EQ(message.wParam, 3);
      break;
    }
    (void)DispatchMessage(&message);
  }
  EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_QUIT}));
  ASSERT_EQ(deliveries.size(), 2u) << "only the window's own messages reach its procedure";
  EXPECT_EQ(deliveries[0].lParam, 70);
  EXPECT_EQ(deliveries[1].lParam, 90);
  EXPECT_FALSE(PeekMessage(&message, 0, 0, 0, PM_REMOVE)) << "the quit was taken";
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(bootstrap::ProgressBrush(), 0);
  EXPECT_EQ(GdiObjectCount(), 0u);
}

}  // namespace
