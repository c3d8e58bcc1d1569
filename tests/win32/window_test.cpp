// tests/win32/window_test.cpp: the progress window as a real Windows dialog: made from the 3.x
// template of the resource table (this suite's file carries no dialog resource), centred on the
// real screen by the window's real size, its text shown, the colour messages answered with the
// window's brush and a transparent background, and the brush gone with the window.
#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include "bootstrap/progress_window.h"
#include "bootstrap/resources.h"
#include "platform/machine.h"
#include "platform/programs.h"
#include "platform/win32/state.h"
#include "platform/windows.h"

namespace {

class ProgressWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetMachine();
    platform::SetResourceTable(bootstrap::ProgramResources());
  }
  void TearDown() override { platform::ResetMachine(); }
};

TEST_F(ProgressWindowTest, ShowsCentredWithItsText) {
  const platform::HWND window = bootstrap::CreateProgressWindow(platform::TaskInstance);
  ASSERT_NE(0, window) << "no window from the 3.x template";
  const ::HWND real = platform::RealWindow(window);
  ASSERT_NE(nullptr, real);
  EXPECT_TRUE(::IsWindowVisible(real));
  ::RECT rect{};
  ASSERT_TRUE(::GetWindowRect(real, &rect));
  const long width = rect.right - rect.left, height = rect.bottom - rect.top;
  EXPECT_GT(width, 0);
  EXPECT_EQ((::GetSystemMetrics(platform::SM_CXSCREEN) - width) / 2, rect.left) << "width " << width;
  EXPECT_EQ((::GetSystemMetrics(platform::SM_CYSCREEN) - height) / 2, rect.top) << "height " << height;
  EXPECT_STREQ("Starting setup, please wait.", platform::WindowText(platform::GetDialogControl(window, 0)));
  EXPECT_EQ(1u, platform::GdiObjectCount()) << "the window's brush";
  EXPECT_TRUE(platform::DestroyWindow(window));
  EXPECT_FALSE(::IsWindow(real));
  EXPECT_EQ(0u, platform::GdiObjectCount()) << "the brush went with the window";
  EXPECT_EQ(0, bootstrap::ProgressBrush());
}

TEST_F(ProgressWindowTest, ColourMessagesGetTheBrushAndATransparentBackground) {
  const platform::HWND window = bootstrap::CreateProgressWindow(platform::TaskInstance);
  ASSERT_NE(0, window);
  const ::HWND real = platform::RealWindow(window);
  const ::HWND text = platform::RealWindow(platform::GetDialogControl(window, 0));
  ASSERT_NE(nullptr, text);
  const ::HBRUSH brush = platform::RealBrush(bootstrap::ProgressBrush());
  ASSERT_NE(nullptr, brush);
  const ::HDC dc = ::GetDC(real);
  struct ColourCase {
    ::UINT message;
    ::HWND control;
    const char* name;
  };
  const ColourCase cases[] = {
      {0x0136, real, "the dialog (WM_CTLCOLORDLG)"},
      {0x0138, text, "a static (WM_CTLCOLORSTATIC)"},
  };
  for (const ColourCase& c : cases) {
    ::SetBkMode(dc, platform::OPAQUE);
    const ::LRESULT answer =
        ::SendMessageW(real, c.message, reinterpret_cast<::WPARAM>(dc), reinterpret_cast<::LPARAM>(c.control));
    EXPECT_EQ(reinterpret_cast<::LRESULT>(brush), answer) << c.name;
    EXPECT_EQ(platform::TRANSPARENT, ::GetBkMode(dc)) << c.name;
  }
  ::ReleaseDC(real, dc);
  EXPECT_EQ(1u, platform::GdiObjectCount()) << "a lent device context is given back after each message";
  EXPECT_TRUE(platform::DestroyWindow(window));
}

}  // namespace
