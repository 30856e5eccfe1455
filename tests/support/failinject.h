#pragma once

#include "db/ibsql.h"

#include <functional>

// Drives a save through every way it can fail half-way. ASave runs the save
// once; before each run the Nth statement of transaction ATr is set to fail
// in the engine, for N = 1, 2, ... After each run in which the fault fired,
// AAfterFailure(N) checks what must hold then (database unchanged, memory
// equal to the database). The first run in which no fault fires is the
// plain save, which must succeed; its statement count is returned.
// ASave may throw (the fault's error) or report the failure its own way (a
// window shows its error box); both are fine while the fault fired. A save
// that runs more than AMax statements fails the test.
int FailEachStatement(TIBTransaction &ATr, const std::function<void()> &ASave,
                      const std::function<void(int N)> &AAfterFailure, int AMax = 200);
