#include "quiet.hpp"

#include <windows.h>

namespace {

HANDLE console = INVALID_HANDLE_VALUE;
DWORD saved = 0;
volatile LONG active = 0;

// Runs on a thread of its own when Ctrl-C, Ctrl-Break or closing the window
// ends the process: the console gets its mode back, then the default handler
// ends the process as it would have.
BOOL WINAPI on_control(DWORD) {
  if (InterlockedCompareExchange(&active, 0, 0) != 0)
    SetConsoleMode(console, saved);
  return FALSE;
}

}  // namespace

QuietInput::QuietInput() {
  console = GetStdHandle(STD_INPUT_HANDLE);
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &saved))
    return;
  // Registered before the change, so that no interrupt can find echo off and no handler.
  if (!SetConsoleCtrlHandler(on_control, TRUE))
    return;
  InterlockedExchange(&active, 1);
  if (!SetConsoleMode(console, saved & ~DWORD{ENABLE_ECHO_INPUT})) {
    InterlockedExchange(&active, 0);
    SetConsoleCtrlHandler(on_control, FALSE);
    return;
  }
  active_ = true;
}

QuietInput::~QuietInput() {
  if (!active_)
    return;
  // The Enter that ended the line did not echo either; on a terminal the newline
  // still echoes, and so it does here, on the console itself.
  const HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (screen != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteConsoleA(screen, "\r\n", 2, &written, nullptr);
    CloseHandle(screen);
  }
  SetConsoleMode(console, saved);
  InterlockedExchange(&active, 0);
  SetConsoleCtrlHandler(on_control, FALSE);
}
