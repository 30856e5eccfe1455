#pragma once

#include "db/variant.h"
#include "winconftree.h"

class TObj;

// The detail links of an object (its child links marked as details), each
// with a check box ticked when the detail book holds it. The boxes only
// show for now. Empty without an object; without a book nothing is ticked.
class TWinDetCheckList : public TWinConfTree {
public:
    TWinDetCheckList(QWidget *AOwner, QWidget *AParent);
    ~TWinDetCheckList() override;

    TObj *Obj() const { return m_obj; }
    // Lists AObj's detail links; another object drops the book.
    void SetObj(TObj *AObj);
    Variant DetBookId() const { return m_detBookId; }
    // Reads the book anew and ticks its links; a book of another object
    // ticks nothing.
    void SetDetBookId(const Variant &AValue);

private:
    void reload();

    TObj *m_obj = nullptr;
    Variant m_detBookId = Variant::null();
};
