#pragma once

// The steps of UpgradeSteps(), each in a file of its own.

#include "upgrade.h"

// 1 -> 2: what create-db has made differently since the first databases.
void CheckUpgradeStep1(TDB &ADB);
void ApplyUpgradeStep1(TDB &ADB, const TUpgradeLog &ALog);
