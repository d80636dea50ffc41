// Options the sanitizers read at start-up, built into every suite.

#if defined(TROVISK_SANITIZE_THREAD)
// Qt and the other system libraries are not instrumented: their threads
// (Qt's pool converting and painting images, for one) synchronise in ways the
// race detector cannot see. What those libraries do is left out of the race
// reports; everything of ours is checked in full.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif

// Fontconfig keeps its caches for the life of the process and drops parts of
// its parsed configuration when it reloads it (tests change HOME and the XDG
// folders); those blocks are its own, not ours to free.
// The suite on a virtual X screen starts Qt's X platform, which opens the
// session's D-Bus connection; libdbus keeps a block of its own the same way.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
