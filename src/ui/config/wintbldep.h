#pragma once

#include "ui/data/wintbl.h"

class TObjLink;

// The configurator's table of the links in which one object is the parent
// (the parent id is that object).
class TWinTblDepChildObj : public TWinTbl {
public:
    using TWinTbl::TWinTbl;

    // The link of the focused row; null when none.
    TObjLink *CurrentObjLink = nullptr;

    void FocusChanged() override;
};

// The configurator's table of the links in which one object is the child:
// those whose link field is one of its fields. The parent id is that
// object, not a field.
class TWinTblDepParentObj : public TWinTbl {
public:
    using TWinTbl::TWinTbl;

    void AfterInit() override;
};
