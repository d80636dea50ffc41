// Options the sanitizers read at start-up, built into the fuzz targets'
// programs.

// Fontconfig keeps its caches for the life of the process (first filled when
// a caption draws): its own blocks, not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
