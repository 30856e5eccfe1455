#pragma once

#include "ui/data/wintbl.h"

class TObj;

// The configurator's table of catalogue objects; knows the catalogue object
// of the focused row.
class TWinTblObj : public TWinTbl {
public:
    using TWinTbl::TWinTbl;

    // The object of the focused row; null when no row is focused.
    TObj *CurrentObj = nullptr;

    void FocusChanged() override;
};
