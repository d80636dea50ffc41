// Options the sanitizers read at start-up, built into every suite.

#if defined(TROVISK_SANITIZE_THREAD)
// ThreadSanitizer checks what every module does, the system libraries' too,
// so a race that passes through a library (a callback into our code, a
// buffer of ours that libjpeg or libtiff copies) is reported. Left out are the
// reports inside a library's own threads named below, each with its reason.
//
// Qt is not instrumented and hands work between its threads through its own
// mutexes (atomic fast paths and futexes the race detector cannot see), so
// each hand-over in its thread pool looks like a race. The pool
// ("Thread (pooled)") is Qt's own: QPainter and QImage split text drawing,
// conversions and smooth scaling of large pictures into row bands for it.
// This project gives the pool no work of its own (its threads are
// std::thread), so only Qt's accesses fall under these entries.
// Qt is built without frame pointers and with its own functions' names
// stripped: the pooled thread's side of such a report shows one frame of Qt,
// most often without a name, so the entries name Qt's two libraries as
// callers. They leave out only the allocations, frees and copies that Qt
// itself calls (the interceptors called from its code); every access of our
// code is checked, also inside Qt's and GLib's calls back into it, and so is
// everything libjpeg, libtiff and the other libraries do.
extern "C" const char* __tsan_default_suppressions() {
  return
      // The pool's hand-overs in Qt Core: a runnable made on the calling
      // thread (QRunnable::create) and deleted by the pooled thread that ran
      // it, the node of the queue the caller put it in
      // (QThreadPoolPrivate::enqueueTask), the queue grown and moved by one
      // pooled thread after another took from it (QArrayData, and a function
      // without a name).
      "called_from_lib:libQt6Core.so.6\n"
      // The band closures of QImage's and QPainter's row splitting: made on
      // the caller's thread, freed on the pooled one, in functions of
      // libQt6Gui without a name.
      "called_from_lib:libQt6Gui.so.6\n"
      // GLib's slice allocator, which each of Qt's threads uses for its
      // event loop: slabs taken from a depot by one thread and given back by
      // another under GLib's own lock, in functions without a name. Our
      // callbacks that GLib calls stay checked.
      "called_from_lib:libglib-2.0.so.0\n"
      // The C library's time zone: mktime and localtime_r read TZ again
      // (tzset_internal frees the old name and copies the new one) under the
      // library's own zone lock, which is no pthread mutex the race detector
      // sees. Pictures saved on several threads at once stamp their XMP
      // packets' dates this way.
      "race:tzset_internal\n";
}

#endif

// Fontconfig keeps its caches for the life of the process and drops parts of
// its parsed configuration when it reloads it (tests change HOME and the XDG
// folders); those blocks are its own, not ours to free.
// The suite on a virtual X screen starts Qt's X platform, which opens the
// session's D-Bus connection; libdbus keeps a block of its own the same way.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
