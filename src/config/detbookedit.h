#pragma once

// Detail books made and changed in the configurator: a book is a row of
// DETBOOK, the links whose tabs it shows are its DETDEP rows.

#include "record/atr.h"

#include <QString>

#include <optional>
#include <vector>

class TObjLink;

// The record of a detail book (a row of DETBOOK).
class TAtrDetBook : public TAtr {};

// A stored detail book: its object, caption and links in the order shown.
struct TDetBookRow {
    int ObjId = 0;
    QString Capt;
    std::vector<int> LinkIds;
};

// Reads detail book ABookId; nothing when there is no such book.
std::optional<TDetBookRow> ReadDetBook(int ABookId);

// Replaces the links of detail book ABookId by ALinks, shown in this order.
// Everything is checked before any statement: a book left without a link is
// refused, and so is a link that is not a detail link of the book's object,
// or one given twice. The rows are written in one transaction. Returns the
// number of links written.
int SaveDetDeps(int ABookId, const std::vector<TObjLink *> &ALinks);
