#pragma once

#include "winctrltree.h"

class QKeyEvent;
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
    // Empties the link, as Delete and Backspace in its edit do, so that the
    // record holds no link, as one never set. A mandatory field keeps its
    // value and says so beside the control; a read-only control changes
    // nothing. True when the value was cleared.
    bool ClearValue();

    Variant ObjRecId = Variant::null();
    TObj *Obj = nullptr;
    TWinSelVal *WinSelVal = nullptr;  // while the picker is open

private:
    // F2 opens the picker; Delete and Backspace clear the link.
    bool KeyPress(QKeyEvent *AKey);
};
