#pragma once

#include "db/variant.h"
#include "winconftree.h"

#include <memory>

class QTreeWidgetItem;
class TFld;
class TObj;
class TTbl;

// The column editor of a table layout: every field of the object as a
// tree, a link field opening into the fields of the object it refers to.
// The fields ticked are the layout's columns; "Сохранить" writes them in
// the tree's order, a field behind a link under the column of its link.
// Without a layout the tree shows no boxes and nothing can be saved.
class TWinTreeTbl : public TWinConfTree {
public:
    TWinTreeTbl(QWidget *AOwner, QWidget *AParent);
    ~TWinTreeTbl() override;

    // Builds the field tree of AObj (null empties it). For the same object
    // the layout shown stays, read and ticked anew; another object has none
    // shown until one is assigned.
    void Init(TObj *AObj);
    TObj *Obj() const { return m_obj; }
    Variant TblId() const { return m_tblId; }
    // Reads the layout and ticks its columns, dropping unsaved ticks; null
    // (or a layout of another object, or one that is gone) shows no boxes.
    void SetTblId(const Variant &AValue);
    // Writes the ticked fields as the layout's columns; nothing without a
    // layout. A refused or failed save keeps the ticks for another try.
    void Save();

    // The field of a tree item; the suffix " (break)" marks a link field met
    // again on its own way, which does not open.
    static TFld *ItemFld(const QTreeWidgetItem *AItem);
    // The item of AField among the children of AParent (top level when
    // null), its branch filled first; null when none.
    QTreeWidgetItem *Item(const QString &AField, QTreeWidgetItem *AParent = nullptr);

    // The layout loaded, null when none.
    std::unique_ptr<TTbl> Tbl;

private:
    void addFields(QTreeWidgetItem *AParent, const TObj *AObj);
    void fill(QTreeWidgetItem *AItem);
    void setCheckable(QTreeWidgetItem *AItem);
    void tickChanged(QTreeWidgetItem *AItem);
    void markBranches();
    void reload();

    TObj *m_obj = nullptr;
    Variant m_tblId = Variant::null();
    bool m_checks = false;
    bool m_filling = false;
};
