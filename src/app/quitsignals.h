#pragma once

#include <functional>

class QObject;

// SIGINT and SIGTERM end the program in order: instead of the default
// (killed on the spot) or the database client's own reaction (it shuts its
// embedded engine down and leaves every connection dead), AOnQuit runs on
// the event loop of CONTEXT's thread. The client's signal shutdown is
// refused, so the session stays usable until AOnQuit has closed it.
void WatchQuitSignals(QObject *AContext, std::function<void()> AOnQuit);
