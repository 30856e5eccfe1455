#pragma once

#include "winctrltree.h"

class TObj;
class TWinSelVal;

// The control of a link field: shows the referenced record's text and
// picks another record.
class TWinCtrlTreeObj : public TWinCtrlTree {
public:
    TWinCtrlTreeObj(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree);

    Variant GetValue() const override;
    void SetValue(const Variant &AValue) override;
    virtual void SelectValue();
    virtual void PrepareFilter() {}

    Variant ObjRecId = Variant::null();
    TObj *Obj = nullptr;
    TWinSelVal *WinSelVal = nullptr;  // while the picker is open
};
