#pragma once
// The screen cursor as code without windows sees it: a number (the class
// library's cursor numbers, crHourGlass while busy) that a window layer may
// follow by installing a handler. Without one the number is only kept.

#include <functional>

namespace trovisk {

constexpr int crDefault = 0;
constexpr int crHourGlass = -11;

int GetScreenCursor();
void SetScreenCursor(int Cursor);
// Called with every new cursor number (empty: none).
void SetScreenCursorHandler(std::function<void(int Cursor)> Handler);

// Shows Cursor while it lives and then puts back the one before it.
class TCursorScope {
public:
  explicit TCursorScope(int Cursor) : saved_(GetScreenCursor()) { SetScreenCursor(Cursor); }
  ~TCursorScope() { SetScreenCursor(saved_); }
  TCursorScope(const TCursorScope&) = delete;
  TCursorScope& operator=(const TCursorScope&) = delete;

private:
  int saved_;
};

}  // namespace trovisk
