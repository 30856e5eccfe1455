#pragma once

#include "db/variant.h"
#include "winconftree.h"

#include <memory>

class TObj;
class TObjLink;

// The detail links of an object (its child links marked as details), each
// with a check box ticked when the detail book holds it. With a book shown
// the boxes can be ticked and "Сохранить" writes the ticked links as the
// book's, in the order of the list. Empty without an object; without a
// book there are no boxes and nothing can be saved.
class TWinDetCheckList : public TWinConfTree {
public:
    TWinDetCheckList(QWidget *AOwner, QWidget *AParent);
    ~TWinDetCheckList() override;

    TObj *Obj() const { return m_obj; }
    // Lists AObj's detail links; another object drops the book.
    void SetObj(TObj *AObj);
    Variant DetBookId() const { return m_detBookId; }
    // Reads the book anew and ticks its links, dropping unsaved ticks; a
    // book of another object, or one that is gone, shows no boxes.
    void SetDetBookId(const Variant &AValue);
    // Writes the ticked links as the book's; a refused or failed save keeps
    // the ticks for another try.
    void Save();

    // The link of a list item.
    static TObjLink *ItemLink(const class QTreeWidgetItem *AItem);

private:
    void reload();

    TObj *m_obj = nullptr;
    Variant m_detBookId = Variant::null();
    bool m_held = false;
};
