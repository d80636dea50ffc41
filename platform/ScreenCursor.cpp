/*
 * Keeps one process-wide cursor number and one optional handler behind a single mutex; each set
 * stores the number, then passes it to the handler.
 */
#include "platform/ScreenCursor.h"

#include <mutex>

namespace trovisk {

namespace {

std::mutex& CursorLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

int g_cursor = crDefault;

std::function<void(int)>& Handler() {
  static auto* handler = new std::function<void(int)>;
  return *handler;
}

}  // namespace

int GetScreenCursor() {
  std::lock_guard<std::mutex> guard(CursorLock());
  return g_cursor;
}

void SetScreenCursor(int Cursor) {
  std::function<void(int)> handler;
  {
    std::lock_guard<std::mutex> guard(CursorLock());
    g_cursor = Cursor;
    // Copied under the lock but called after its release, so a handler may call GetScreenCursor
    // without deadlocking.
    handler = Handler();
  }
  if (handler) handler(Cursor);
}

void SetScreenCursorHandler(std::function<void(int Cursor)> Handler_) {
  std::lock_guard<std::mutex> guard(CursorLock());
  Handler() = std::move(Handler_);
}

}  // namespace trovisk
