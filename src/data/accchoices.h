#pragma once

#include "db/refcodes.h"

#include <vector>

// The levels that the rights of one user on one object may take.

// The level of a group's or a user's detail right while no row is stored
// for it: a group has no access, a user has what his group has.
TAcc DetAccDefault(bool AUser);
// The levels a group's or a user's detail right may be given, the default
// first.
std::vector<TAcc> DetAccChoices(bool AUser);
// The levels of the right on records without an owner (on every record of
// an object without an owner field).
std::vector<TAcc> NoOwnAccChoices();
// The levels of the right on records with an owner: those above, and the
// detail level, where each group's and user's own right decides.
std::vector<TAcc> OwnAccChoices();
