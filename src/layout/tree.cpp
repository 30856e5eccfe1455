/*
 * Keeps a hierarchy that is stored as a nested set, both in memory and in its table. Load reads
 * every row ordered by left bound and hangs each one under the node found for it among those
 * already read, so the first row becomes the root. Add, Update and Delete each run in one
 * transaction. After a change to the structure, Renumber works out every bound again from the tree
 * in memory and WriteBounds stores them row by row. The key, bound and caption columns come from
 * the object's catalogue fields, so Load must run before any other call.
 */
#include "tree.h"

#include "catalogue/objlist.h"
#include "db/tdb.h"
#include "nestedset.h"
#include "record/atr.h"

#include <functional>

namespace {

const QString kLft = QStringLiteral("Lft");
const QString kRgt = QStringLiteral("Rgt");
const QString kName = QStringLiteral("Name");

// The column of the object's field with the given identifier. TTreeItem reads its bounds and
// caption through it, so they follow whichever fields the catalogue names.
QString roleColumn(const TObj *o, const QString &sid) { return o->GetFldBySId(sid)->Field(); }

} // namespace

// ---- TTreeItem ----------------------------------------------------------------

TTreeItem::TTreeItem(TObj *AObj) : FObj(AObj) { AddAllFld(AObj); }

int TTreeItem::Id() const { return GetInt(FObj->PKFld->Field()); }
int TTreeItem::Lft() const { return GetInt(roleColumn(FObj, kLft)); }
void TTreeItem::SetLft(int v) { SetInt(roleColumn(FObj, kLft), v); }
int TTreeItem::Rgt() const { return GetInt(roleColumn(FObj, kRgt)); }
void TTreeItem::SetRgt(int v) { SetInt(roleColumn(FObj, kRgt), v); }
QString TTreeItem::Capt() const { return GetStr(roleColumn(FObj, kName)); }
void TTreeItem::SetCapt(const QString &v) { SetStr(roleColumn(FObj, kName), v); }

// ---- TTree --------------------------------------------------------------------

TTree::TTree() : m_ibsqls(DB->CreateIBSQLS()), m_ibsqlc(DB->CreateIBSQLC()) {}

TTree::~TTree() = default;

std::unique_ptr<TTreeItem> TTree::CreateTreeItem() const { return std::make_unique<TTreeItem>(FObj); }

void TTree::Load(TObj *AObj)
{
    // A reload drops the previous tree first, and if the table has no rows the root stays null.
    RootTreeItem.reset();
    FObj = AObj;
    FldPK = AObj->PKFld;
    FldLft = AObj->GetFldBySId(kLft);
    FldRgt = AObj->GetFldBySId(kRgt);
    FldCapt = AObj->GetFldBySId(kName);
    TIBSQL &q = *m_ibsqls;
    // Ordering by left bound puts each parent before its descendants, which the parent lookup
    // below relies on.
    q.SetText(QStringLiteral("select *\r\nfrom %1\r\norder by %2").arg(AObj->Table(), FldLft->Field()));
    try {
        q.ExecQuery();
        while (!q.Eof()) {
            auto n = std::make_unique<TTreeItem>(AObj);
            n->CopyDataFrom(q);
            if (!RootTreeItem) {
                RootTreeItem = std::move(n);
            } else {
                TTreeItem *parent = FindNestedSetParent(RootTreeItem.get(), n->Lft(), n->Rgt(),
                                                        [](TTreeItem *t) -> auto & { return t->TreeItemList; });
                // A row whose bounds fit under no node read so far ends the load with an error,
                // and the nodes already placed stay in the tree.
                if (!parent)
                    RaiseExceptionPosFmt(QStringLiteral("Обнаружено нарушение структуры дерева для объекта \"%s\"."),
                                         {AObj->Capt()});
                n->Parent = parent;
                parent->TreeItemList.push_back(std::move(n));
            }
            q.Next();
        }
    } catch (...) {
        // The query is closed on any error before the error is passed on, so the shared query
        // object can be used again.
        q.Close();
        throw;
    }
    q.Close();
}

// Numbers the bounds depth-first, giving a node its left bound on entry and its right bound after
// all its children. For example, a root with two leaf children gets 1 and 6, and the children get
// 2..3 and 4..5, so each range encloses exactly its descendants.
void TTree::Renumber()
{
    int counter = 0;
    std::function<void(TTreeItem *)> visit = [&](TTreeItem *n) {
        n->SetLft(++counter);
        for (auto &c : n->TreeItemList)
            visit(c.get());
        n->SetRgt(++counter);
    };
    if (RootTreeItem)
        visit(RootTreeItem.get());
}

// Runs one prepared update per node, keyed by the primary key, and skips AExcept. A null AExcept
// writes every row.
void TTree::WriteBounds(const TTreeItem *AExcept)
{
    TIBSQL &q = *m_ibsqlc;
    const QString lft = FldLft->Field(), rgt = FldRgt->Field(), pk = FldPK->Field();
    q.SetText(QStringLiteral("update %1 set\r\n%2 = :%2,\r\n%3 = :%3\r\nwhere\r\n%4 = :%4").arg(FObj->Table(), lft, rgt, pk));
    std::function<void(const TTreeItem *)> visit = [&](const TTreeItem *n) {
        if (n != AExcept) {
            q.SetParam(lft, n->Lft());
            q.SetParam(rgt, n->Rgt());
            q.SetParam(pk, n->Id());
            q.ExecQuery();
        }
        for (const auto &c : n->TreeItemList)
            visit(c.get());
    };
    if (RootTreeItem)
        visit(RootTreeItem.get());
}

// AParentTreeItem must not be null. The node is placed and the whole tree renumbered before the
// insert, so its row goes in with its final bounds.
TTreeItem *TTree::Add(TTreeItem *AParentTreeItem, std::unique_ptr<TTreeItem> ANewTreeItem)
{
    TTreeItem *n = ANewTreeItem.get();
    n->Parent = AParentTreeItem;
    AParentTreeItem->TreeItemList.push_back(std::move(ANewTreeItem));
    Renumber();
    DB->StartTransaction();
    try {
        TAtr atr;
        atr.SetObj(FObj);
        atr.SetDefaultValues();
        // The record starts from its defaults and then takes the item's fields. After Post, the
        // item gets all of the record's fields back, including the key that Post assigned.
        atr.CopyDataFrom(*n);
        atr.Post();
        atr.CopyDataTo(*n, true);
        // The new row already holds its bounds from the insert, so only the other nodes, which
        // were shifted by Renumber, are written.
        WriteBounds(n);
        DB->CommitTransaction();
    } catch (...) {
        DB->RollbackTransaction();
        throw;
    }
    return n;
}

void TTree::Update(TTreeItem *ATreeItem)
{
    DB->StartTransaction();
    try {
        TIBSQL &q = *m_ibsqlc;
        const QString capt = FldCapt->Field(), pk = FldPK->Field();
        q.SetText(QStringLiteral("update %1\r\nset %2 = :%2\r\nwhere %3 = :%3").arg(FObj->Table(), capt, pk));
        // The caption goes through the database's string conversion before it is bound.
        q.SetParam(capt, DB->StrToVarByFldType(ATreeItem->Capt(), ftString));
        q.SetParam(pk, ATreeItem->Id());
        q.ExecQuery();
        DB->CommitTransaction();
    } catch (...) {
        DB->RollbackTransaction();
        throw;
    }
}

void TTree::Delete(TTreeItem *ATreeItem)
{
    DB->StartTransaction();
    try {
        // The hook runs inside the transaction, so its database work is rolled back together with
        // the delete if anything fails.
        if (OnBeforeDelete)
            OnBeforeDelete(ATreeItem);
        TIBSQL &q = *m_ibsqlc;
        const QString lft = FldLft->Field(), rgt = FldRgt->Field();
        // Every row whose bounds lie within the node's own is removed in one statement, which
        // takes the whole subtree. This relies on the stored bounds matching the ones in memory.
        q.SetText(QStringLiteral("delete from %1\r\nwhere %2 >= :%2\r\nand %3 <= :%3").arg(FObj->Table(), lft, rgt));
        q.SetParam(lft, ATreeItem->Lft());
        q.SetParam(rgt, ATreeItem->Rgt());
        q.ExecQuery();
        if (TTreeItem *p = ATreeItem->Parent) {
            auto &kids = p->TreeItemList;
            for (auto it = kids.begin(); it != kids.end(); ++it)
                if (it->get() == ATreeItem) {
                    // Erasing the owning pointer frees the node and all its children, so ATreeItem
                    // must not be used after this.
                    kids.erase(it);
                    break;
                }
        } else {
            // The root went with everything below it.
            RootTreeItem.reset();
        }
        // The remaining nodes are renumbered to close the gap, and every bound is written again.
        Renumber();
        WriteBounds(nullptr);
        DB->CommitTransaction();
    } catch (...) {
        DB->RollbackTransaction();
        throw;
    }
}
