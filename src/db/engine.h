#pragma once

// The embedded engine runs threads of its own inside the program (its cache
// writer, garbage collector, a service's backup or restore). Left to the
// end of the process, the engine's library is unloaded while they may still
// run, and the program dies on its way out. An object of this class, made
// first in main(), ends the engine in order when main() returns: every
// connection still open is closed and the engine's threads are stopped.
class TEngineShutdown {
public:
    TEngineShutdown() = default;
    TEngineShutdown(const TEngineShutdown &) = delete;
    TEngineShutdown &operator=(const TEngineShutdown &) = delete;
    ~TEngineShutdown();
};

// Keeps the embedded engine's library in memory to the end of the process,
// even once the engine is shut down: a thread of a finished backup or
// restore may still be on its last instructions then.
void KeepEngineLoaded();

// Shuts the engine down (every connection closed, its files written) and
// ends the process with ACODE at once, without the libraries' exit handlers.
[[noreturn]] void EndEngineAndExit(int ACode);
