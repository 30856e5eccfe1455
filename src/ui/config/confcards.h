#pragma once

// What the configurator's cards share around their saves.

#include <QString>

#include <functional>

class TWinAtr;

// Runs ASave; a check that fails on a field focuses that field's control
// and shows its message there.
void FocusFailedControl(TWinAtr &AWinAtr, const std::function<void()> &ASave);

// Runs the second step of a save whose first step is committed; a failure
// is raised as AMsg, with the next step the user can take and the
// engine's text under the details.
void CompleteSecondStep(const QString &AMsg, const std::function<void()> &AStep);
