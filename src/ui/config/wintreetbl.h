#pragma once

#include "db/variant.h"
#include "winconftree.h"

#include <memory>

class TObj;
class TTbl;

// The column tree of one table layout of an object: each column with its
// caption and field, a link column as a heading over the columns it brings.
// Only shows; empty without an object or a layout.
class TWinTreeTbl : public TWinConfTree {
public:
    TWinTreeTbl(QWidget *AOwner, QWidget *AParent);
    ~TWinTreeTbl() override;

    // The object whose layouts are shown; another object drops the layout
    // shown so far, null empties the view.
    void Init(TObj *AObj);
    TObj *Obj() const { return m_obj; }
    Variant TblId() const { return m_tblId; }
    // Reads the layout anew and shows it; null (or a layout of another
    // object, or one that is gone) leaves the view empty.
    void SetTblId(const Variant &AValue);

    // The layout shown, null when none.
    std::unique_ptr<TTbl> Tbl;

private:
    void reload();

    TObj *m_obj = nullptr;
    Variant m_tblId = Variant::null();
};
