#pragma once

// The steps of UpgradeSteps(), each in a file of its own.

#include "upgrade.h"

// 1 -> 2: what create-db has made differently since the first databases.
void CheckUpgradeStep1(TDB &ADB);
void ApplyUpgradeStep1(TDB &ADB, const TUpgradeLog &ALog);

// 2 -> 3: the users' flags "Заблокирован" and "Сменить пароль при входе".
void CheckUpgradeStep2(TDB &ADB);
void ApplyUpgradeStep2(TDB &ADB, const TUpgradeLog &ALog);
