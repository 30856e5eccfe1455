#pragma once

#include "catalogue/sobj.h"

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class TFld;
class TIBSQL;
class TObj;

// One node of a stored hierarchy (a row of a tree object's table).
class TTreeItem : public TSObj {
public:
    explicit TTreeItem(TObj *AObj);

    int Id() const;
    int Lft() const;
    void SetLft(int AValue);
    int Rgt() const;
    void SetRgt(int AValue);
    QString Capt() const;
    void SetCapt(const QString &AValue);

    TObj *Obj() const { return FObj; }

    TObj *FObj = nullptr;
    TTreeItem *Parent = nullptr;
    std::vector<std::unique_ptr<TTreeItem>> TreeItemList;
};

using TTreeItemEvent = std::function<void(TTreeItem *)>;

// Loads a hierarchy kept as a nested set (left and right bounds per row)
// and keeps the stored bounds right while nodes are added, renamed and
// deleted. Which columns play which part comes from the catalogue: the
// key, and the fields identified as "Lft", "Rgt" and "Name".
//
// Each change is one write transaction that shifts ranges of bounds in
// SQL; the nodes in memory change only after the commit, so after a
// failure the tree in memory is exactly what the database still holds.
class TTree {
public:
    TTree();
    ~TTree();
    TTree(const TTree &) = delete;
    TTree &operator=(const TTree &) = delete;

    // Reads the object's table. Rows that do not form one nested set with
    // contiguous bounds are refused; the tree then keeps what it held.
    void Load(TObj *AObj);
    std::unique_ptr<TTreeItem> CreateTreeItem() const;
    // Appends the new node as the last child of the parent and stores it.
    TTreeItem *Add(TTreeItem *AParentTreeItem, std::unique_ptr<TTreeItem> ANewTreeItem);
    // Writes the node's new caption.
    void Update(TTreeItem *ATreeItem, const QString &ACapt);
    // Deletes the node with everything below it. The removed nodes are
    // handed back so that a view can forget them before they are freed.
    std::unique_ptr<TTreeItem> Delete(TTreeItem *ATreeItem);

    // The object whose records are sorted into these groups (the tree's
    // own object when none is): its rights govern changes of the tree.
    TObj *GroupedObj() const;
    // Whether the current user may change the tree: a system object's
    // groups only in developer mode, any other's with the tree right.
    bool CanEdit() const;
    // Refuses (at AControl) when CanEdit is false.
    void CheckEdit(QWidget *AControl = nullptr) const;

    TFld *FldPK = nullptr;
    TFld *FldLft = nullptr;
    TFld *FldRgt = nullptr;
    TFld *FldCapt = nullptr;
    TObj *FObj = nullptr;
    std::unique_ptr<TTreeItem> RootTreeItem;
    TTreeItemEvent OnBeforeDelete;

private:
    // Reads the node's stored bounds inside the write transaction and
    // refuses when they are not the ones in memory.
    void CheckStoredBounds(const TTreeItem *ATreeItem);
    // Adds ADelta to every left bound above ALftAbove and every right bound from
    // ARgtFrom on: in the table (SQL) or in the nodes in memory.
    void ShiftStoredBounds(int ALftAbove, int ARgtFrom, int ADelta);
    void ShiftBounds(int ALftAbove, int ARgtFrom, int ADelta);

    std::unique_ptr<TIBSQL> m_ibsqls;
    std::unique_ptr<TIBSQL> m_ibsqlc;
};
