#pragma once

#include "ui/data/wintbl.h"

class TFld;
class TObj;

// The configurator's table of the fields of one object.
class TWinTblFld : public TWinTbl {
public:
    using TWinTbl::TWinTbl;

    // The object whose fields are listed (from the parent id).
    TObj *ParentObj = nullptr;
    // ParentObj's field of the focused row; null when none.
    TFld *CurrentFld = nullptr;

    void SetParentId(const Variant &AValue) override;
    void FocusChanged() override;
};
