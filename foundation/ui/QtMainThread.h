#pragma once
// The program's hand-over of work to the main thread: a queued call in the
// Qt event loop of the application object.

namespace trovisk {

// Installs the Qt poster for the main-thread queue (platform/MainThreadQueue.h);
// calls waiting in the pumped queue are moved over. Needs the application object.
void InstallQtMainThreadPoster();
// Back to the pumped queue (before the application object goes).
void RemoveQtMainThreadPoster();

}  // namespace trovisk
