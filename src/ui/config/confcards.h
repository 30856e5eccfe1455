#pragma once

// What the configurator's cards share around their saves.

#include "ui/data/winctrltree.h"

#include <QString>

#include <functional>

class TWinAtr;
class TWinTbl;

// Runs ASave; a check that fails on a field focuses that field's control
// and shows its message there.
void FocusFailedControl(TWinAtr &AWinAtr, const std::function<void()> &ASave);

// The delete question of a configurator table: ACheck's refusal first,
// shown at the grid; then "Удалить запись?"; on yes, ABefore (the other
// windows go before anything is dropped).
bool ConfirmStructureDelete(TWinTbl &ATbl, const std::function<void()> &ACheck, const std::function<void()> &ABefore);

// Runs the second step of a save whose first step is committed; a failure
// is raised as AMsg, with the next step the user can take and the
// engine's text under the details.
void CompleteSecondStep(const QString &AMsg, const std::function<void()> &AStep);
