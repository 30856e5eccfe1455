#pragma once

#include "catalogue/sobj.h"

#include <functional>
#include <memory>
#include <vector>

class TFld;
class TIBSQL;
class TObj;

// One node of a stored hierarchy (a row of a tree object's table).
class TTreeItem : public TSObj {
public:
    explicit TTreeItem(TObj *AObj);

    int Id() const;
    int Lft() const;
    void SetLft(int v);
    int Rgt() const;
    void SetRgt(int v);
    QString Capt() const;
    void SetCapt(const QString &v);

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
class TTree {
public:
    TTree();
    ~TTree();
    TTree(const TTree &) = delete;
    TTree &operator=(const TTree &) = delete;

    void Load(TObj *AObj);
    std::unique_ptr<TTreeItem> CreateTreeItem() const;
    // Appends the new node as the last child of the parent and stores it.
    TTreeItem *Add(TTreeItem *AParentTreeItem, std::unique_ptr<TTreeItem> ANewTreeItem);
    // Writes the node's caption.
    void Update(TTreeItem *ATreeItem);
    // Deletes the node with everything below it.
    void Delete(TTreeItem *ATreeItem);

    TFld *FldPK = nullptr;
    TFld *FldLft = nullptr;
    TFld *FldRgt = nullptr;
    TFld *FldCapt = nullptr;
    TObj *FObj = nullptr;
    std::unique_ptr<TTreeItem> RootTreeItem;
    TTreeItemEvent OnBeforeDelete;

private:
    void Renumber();
    void WriteBounds(const TTreeItem *AExcept);

    std::unique_ptr<TIBSQL> m_ibsqls;
    std::unique_ptr<TIBSQL> m_ibsqlc;
};
