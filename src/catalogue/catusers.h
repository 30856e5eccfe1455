#pragma once

// What else in the catalogue stands on a field or an object, so that
// deleting it would leave that broken: another field's formula or sum, a
// value template, a table layout column, a card control, a filter condition,
// or, through a link, a detail book, a table, a filter or a sum.

#include <QString>

class TDB;

// The first user of the field AFldId found, as the reason its delete is
// refused (a sentence naming the user); empty when nothing uses it. The
// field's own formula and link, and its column and control in its own
// object's default layouts and cards, go with it and are no users.
QString FieldUseText(TDB &ADB, int AFldId);

// The first thing outside the object AObjId that deleting the object with
// its table would break, named in a sentence; empty when there is none. What
// belongs to the object itself (its fields, layouts, cards, detail books,
// filters, value template, its own links) goes with it and is no user.
QString ObjectUseText(TDB &ADB, int AObjId);

// Conditions (statement text) on a column ATree (TBLTREE) of layout ATbl
// (TBL), and on a control ACtrl (CTRLTREE) of card ACard (CARD), true when
// the row shows its field directly in the field's own object's default
// layout or card: a column right under the root, a control without
// children.
QString OwnDefaultColumnCond(const QString &ATree, const QString &ATbl);
QString OwnDefaultControlCond(const QString &ACtrl, const QString &ACard);
