#pragma once

// The steps of UpgradeSteps(), each in a file of its own.

#include "upgrade.h"

#include <QMap>

// 1 -> 2: what create-db has made differently since the first databases.
void CheckUpgradeStep1(TDB &ADB);
void ApplyUpgradeStep1(TDB &ADB, const TUpgradeLog &ALog);

// 2 -> 3: the users' flags "Заблокирован" and "Сменить пароль при входе".
void CheckUpgradeStep2(TDB &ADB);
void ApplyUpgradeStep2(TDB &ADB, const TUpgradeLog &ALog);

// Sum fields: the three triggers of each (the catalogue's own sum fields,
// the ones administrators added too) written again where their body is not
// the one wanted; AMarkRows as SumTriggerStatements takes it.
void RewriteSumTriggers(TDB &ADB, const TUpgradeLog &ALog, bool AMarkRows);

// 3 -> 4: the rights the engine enforces: the desks' role, the stored
// decision, every table's guard, grants to the role instead of PUBLIC and,
// on a server, the engine's users for the logins.
void ApplyUpgradeStepEngineRights(TDB &ADB, const TUpgradeLog &ALog);

// 4 -> 5: every guard trigger written from the catalogue (its object, key,
// owner and masters), the decision that reads no catalogue row.
void ApplyUpgradeStepGuardsFromCatalogue(TDB &ADB, const TUpgradeLog &ALog);

// 5 -> 6: the desks read and write each business table through its read
// view, which shows them the rows their rights let them read; the role
// keeps no right on the tables themselves.
void ApplyUpgradeStepReadViews(TDB &ADB, const TUpgradeLog &ALog);
