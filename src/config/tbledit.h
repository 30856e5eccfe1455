#pragma once

// Table layouts made and changed in the configurator: a new layout gets its
// root column, and the column editor's choice replaces a layout's columns.

#include "record/atr.h"

#include <memory>

class TFld;
class TObj;
class TTbl;
class TTblTree;

// The record of a table layout (a row of TBL). A new one gets, in the same
// transaction, its root column: the key field of the object whose rows it
// shows (its own object, or the child object of its link), bounds 1 and 2.
class TAtrTbl : public TAtr {
public:
    void Post() override;
};

// The object whose fields sit under the link field AFld in a column tree;
// null when AFld is no link field or its link is not loaded.
TObj *ReferredObj(const TFld *AFld);

// Replaces the columns of the loaded layout ATbl by the columns under
// AColumns (a root whose children are the new top-level columns; a column
// of a link field holds the columns of the fields it reaches). Everything is
// checked before any statement: a layout left without a column is refused,
// and so is a column whose field does not belong where it stands. The rows
// are written in one transaction; ATbl takes the new tree, numbered and with
// its headers, only after the commit, and is as it was when the save fails.
// Returns the number of columns written, the root included.
int SaveTree(TTbl &ATbl, std::unique_ptr<TTblTree> AColumns);
