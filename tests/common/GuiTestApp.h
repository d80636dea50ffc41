#pragma once
// The application object that text drawing needs in the suites without
// windows (offscreen platform), made once per process.

#include <QGuiApplication>

#if defined(TROVISK_SANITIZE_ADDRESS)
#include <sanitizer/lsan_interface.h>
#endif

namespace trovisk::test {

inline void GuiApp() {
  static int argc = 1;
  static char name[] = "trovisk-test";
  static char* argv[] = {name, nullptr};
#if defined(TROVISK_SANITIZE_ADDRESS)
  // The system's font configuration keeps a few blocks for the process's life.
  __lsan::ScopedDisabler fontLibraryKeepsItsCaches;
#endif
  static QGuiApplication* app = QCoreApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
  (void)app;
}

}  // namespace trovisk::test
