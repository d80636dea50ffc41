#pragma once
// Hand-over of work to the main thread. The program installs a poster that
// makes a queued call in its event loop; without one, calls wait in a queue
// that the main thread runs with PumpMainThreadQueue (tests do so).

#include <functional>

namespace trovisk {

using TMainThreadCall = std::function<void()>;
using TMainThreadPoster = std::function<void(TMainThreadCall)>;

// Installs the program's poster (none: back to the pumped queue).
void SetMainThreadPoster(TMainThreadPoster Poster);
// Whether a poster is installed (else only a pump runs what is posted).
bool HasMainThreadPoster();
// Runs Call later in the main thread.
void PostToMainThread(TMainThreadCall Call);
// Runs the calls waiting in the pumped queue, also those they post; returns
// how many ran.
int PumpMainThreadQueue();

}  // namespace trovisk
