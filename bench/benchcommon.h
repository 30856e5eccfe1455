#pragma once

// What the benchmark programs share: timing, the process's memory, the
// databases they need and the engine's own fetch as the baseline.

#include "db/tdb.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t);
// A figure of /proc/self/status in KiB ("VmHWM:", "VmRSS:"), -1 when unknown.
long procStatusKb(const char *key);
double median(std::vector<double> v);

void say(const char *fmt, auto... args)
{
    std::printf(fmt, args...);
    std::fflush(stdout);
}

QStringList params();
// Creates the database at PATH unless it exists: the demo company when
// DEMO, with ROWS generated clients.
void ensureDb(const QString &path, bool demo, int rows);
// A session on PATH, the catalogue not loaded; it is the global DB.
std::unique_ptr<TDB> session(const QString &path);

extern const char *kClientSelect;
// The rows of SELECT (the client select when null) through the client
// library, nothing decoded: seconds, and the rows in ROWS.
double rawFetch(const QString &path, long &rows, const char *select = nullptr);

// The options both programs take: --data DIR (the databases, made when
// missing) and --rows N (clients in the large one).
struct TBenchArgs {
    QString Dir = QStringLiteral("bench-data");
    int Rows = 1000000;
};
TBenchArgs ParseBenchArgs(const QStringList &AArgs);
