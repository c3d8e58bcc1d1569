// platform/win32/windows_api.h: the real Windows API for the files of the Win32 backend, with
// every macro that would rename or replace a name of platform/'s own headers taken away.
// Include it first, before any platform/ header. Windows is then called by its explicit names
// (::CreateFileW, ::MessageBoxA, ...) and its types by their global names (::HWND, ::HANDLE),
// because inside namespace platform HWND, HANDLE, RECT and MSG are the 16-bit types.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <tlhelp32.h>
#include <winnetwk.h>

// INVALID_HANDLE_VALUE casts to HANDLE, which inside namespace platform is the 16-bit type: its
// value is taken here, at file scope, and the backend compares with this name.
inline const ::HANDLE InvalidWindowsHandle = INVALID_HANDLE_VALUE;

#undef AnsiToOem
#undef AnsiUpper
#undef COLOR_BTNFACE
#undef CTLCOLOR_DLG
#undef CTLCOLOR_STATIC
#undef CreateDialog
#undef CreateDialogIndirect
#undef DS_MODALFRAME
#undef DS_SETFONT
#undef DispatchMessage
#undef ETO_OPAQUE
#undef ExtTextOut
#undef FindResource
#undef GetCurrentTime
#undef GetModuleFileName
#undef GetModuleHandle
#undef GetSystemDirectory
#undef GetWindowsDirectory
#undef IDC_ARROW
#undef IDC_WAIT
#undef IDOK
#undef LoadCursor
#undef MB_ICONHAND
#undef MB_OK
#undef MessageBox
#undef OPAQUE
#undef OemToAnsi
#undef PM_NOREMOVE
#undef PM_REMOVE
#undef PeekMessage
#undef PostMessage
#undef RT_DIALOG
#undef RT_GROUP_ICON
#undef RT_ICON
#undef SM_CXSCREEN
#undef SM_CYSCREEN
#undef SS_ICON
#undef SS_LEFT
#undef SWP_NOACTIVATE
#undef SWP_NOMOVE
#undef SWP_NOREDRAW
#undef SWP_NOSIZE
#undef SWP_NOZORDER
#undef SW_SHOWNORMAL
#undef TRANSPARENT
#undef WM_DESTROY
#undef WM_ERASEBKGND
#undef WM_INITDIALOG
#undef WM_QUIT
#undef WM_USER
#undef WN_ALREADY_CONNECTED
#undef WN_BAD_LOCALNAME
#undef WN_BAD_NETNAME
#undef WN_BAD_POINTER
#undef WN_NET_ERROR
#undef WN_NOT_CONNECTED
#undef WN_SUCCESS
#undef WNetAddConnection
#undef WNetCancelConnection
#undef WS_BORDER
#undef WS_CHILD
#undef WS_GROUP
#undef WS_POPUP
#undef WS_THICKFRAME
#undef WS_VISIBLE
#undef wvsprintf
