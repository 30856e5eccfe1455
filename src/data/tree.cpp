/*
 * Keeps a nested-set tree of groups in memory and in its table in step. Load reads all rows
 * ordered by left bound, and TNestedSetBuilder turns them into TTreeItem nodes, refusing a
 * malformed set. Add, Update and Delete check editing rights, then work inside a write
 * transaction. Add and Delete compare the stored bounds with the loaded ones, change the table,
 * commit, and only then repeat the same bound shift on the loaded nodes; Update checks that its
 * row still exists. m_ibsqls serves loading, and m_ibsqlc serves the checks and changes.
 */
#include "tree.h"

#include "catalogue/objlist.h"
#include "catalogue/uoa.h"
#include "db/dbguard.h"
#include "db/tdb.h"
#include "record/atr.h"

#include <functional>
#include <limits>

namespace {

const QString kLft = QStringLiteral("Lft");
const QString kRgt = QStringLiteral("Rgt");
const QString kName = QStringLiteral("Name");

// The column playing a role in o's table, found by its SId, such as kLft for the left bound.
QString roleColumn(const TObj *o, const QString &sid) { return o->GetFldBySId(sid)->Field(); }

}  // namespace

// ---- TTreeItem ----------------------------------------------------------------

TTreeItem::TTreeItem(TObj *AObj) : FObj(AObj) { AddAllFld(AObj); }

int TTreeItem::Id() const { return GetInt(FObj->PKFld->Field()); }
int TTreeItem::Lft() const { return GetInt(roleColumn(FObj, kLft)); }
void TTreeItem::SetLft(int AValue) { SetInt(roleColumn(FObj, kLft), AValue); }
int TTreeItem::Rgt() const { return GetInt(roleColumn(FObj, kRgt)); }
void TTreeItem::SetRgt(int AValue) { SetInt(roleColumn(FObj, kRgt), AValue); }
QString TTreeItem::Capt() const { return GetStr(roleColumn(FObj, kName)); }
void TTreeItem::SetCapt(const QString &AValue) { SetStr(roleColumn(FObj, kName), AValue); }

// ---- TTree --------------------------------------------------------------------

TTree::TTree() : m_ibsqls(DB->CreateIBSQLS()), m_ibsqlc(DB->CreateIBSQLC()) {}

TTree::~TTree() = default;

std::unique_ptr<TTreeItem> TTree::CreateTreeItem() const { return std::make_unique<TTreeItem>(FObj); }

namespace {

// Builds the tree from rows read by ascending left bound. Bounds must be
// numbered contiguously depth first from the first row's left bound: each
// row takes the next number on entry, each node the next one on exit. Any
// other shape (a shared or crossing bound, a gap, a row outside its
// parent, a second root, left >= right) is refused.
class TNestedSetBuilder {
public:
    // Takes the next row; false when it does not fit.
    bool Take(std::unique_ptr<TTreeItem> n)
    {
        // A node must span at least one number: bounds 2 and 3 make a leaf, while 2 and 2 are
        // refused.
        const int l = n->Lft(), r = n->Rgt();
        if (l >= r)
            return false;
        // The first row, which has the smallest left bound, becomes the root and sets the starting
        // number.
        if (!Root) {
            m_last = l;
            m_open.push_back(n.get());
            Root = std::move(n);
            return true;
        }
        // For rows (1,6), (2,3), (4,5): at (4,5), closeUpTo(4) closes (2,3) because 3 is the next
        // number, leaving m_last 3; then 4 == 3 + 1 and 5 < 6, so (4,5) becomes the root's second
        // child.
        closeUpTo(l);
        // Refused: nothing open (a second root), a gap or a shared number ((1,6) then (3,4) fails
        // since 3 != 2), or a right bound that reaches the parent's.
        if (m_open.empty() || l != m_last + 1 || r >= m_open.back()->Rgt())
            return false;
        m_last = l;
        TTreeItem *parent = m_open.back();
        n->Parent = parent;
        m_open.push_back(n.get());
        parent->TreeItemList.push_back(std::move(n));
        return true;
    }
    // After the last row: every open node must close in turn.
    bool Finish()
    {
        // For the same rows, Finish closes (4,5) at 5 and the root at 6, leaving nothing open; a
        // right bound that skips a number leaves its node open, and Finish fails.
        closeUpTo(std::numeric_limits<int>::max());
        return m_open.empty();
    }
    std::unique_ptr<TTreeItem> Root;

private:
    // Closes the open nodes whose right bound is the next number, while
    // that number lies before ANext.
    void closeUpTo(int ANext)
    {
        // The m_last + 1 < ANext test stops short of the next row's left bound, so a right bound
        // equal to it stays open and Take then refuses that row.
        while (!m_open.empty() && m_open.back()->Rgt() == m_last + 1 && m_last + 1 < ANext) {
            ++m_last;
            m_open.pop_back();
        }
    }
    std::vector<TTreeItem *> m_open;
    int m_last = 0;
};

// Visits a node before its children, depth first; a null root visits nothing.
template <class F> void forEachItem(TTreeItem *n, F f)
{
    if (!n)
        return;
    f(n);
    for (auto &c : n->TreeItemList)
        forEachItem(c.get(), f);
}

}  // namespace

void TTree::Load(TObj *AObj)
{
    TIBSQL &q = *m_ibsqls;
    TFld *lft = AObj->GetFldBySId(kLft);
    // Ascending left bound is the order the builder needs.
    q.SetText(QStringLiteral("select *\r\nfrom %1\r\norder by %2").arg(AObj->Table(), lft->Field()));
    TNestedSetBuilder b;
    auto broken = [&] {
        RaiseExceptionPosFmt(QStringLiteral("Обнаружено нарушение структуры дерева для объекта \"%s\"."),
                             {AObj->Capt()});
    };
    {
        TCursorGuard open(q);
        q.ExecQuery();
        while (!q.Eof()) {
            // Every column of the row is copied into the node, not just the role columns.
            auto n = std::make_unique<TTreeItem>(AObj);
            n->CopyDataFrom(q);
            if (!b.Take(std::move(n)))
                broken();
            q.Next();
        }
        if (!b.Finish())
            broken();
    }
    FObj = AObj;
    FldPK = AObj->PKFld;
    FldLft = lft;
    FldRgt = AObj->GetFldBySId(kRgt);
    // The role fields are kept for the change methods, which build their statements from them.
    FldCapt = AObj->GetFldBySId(kName);
    RootTreeItem = std::move(b.Root);
}

// ---- rights -----------------------------------------------------------------------

TObj *TTree::GroupedObj() const
{
    if (!FObj)
        return nullptr;
    // The first child link whose object has a tree of its own names the object whose rights apply;
    // without one, the tree's own object is used.
    for (TObjLink *l : FObj->ChildList) {
        TObj *child = l->ChildFld() ? l->ChildFld()->Obj() : nullptr;
        if (child && child->HasTree())
            return child;
    }
    return FObj;
}

bool TTree::CanEdit() const
{
    TObj *o = GroupedObj();
    if (!o)
        return false;
    // A system object's groups can be edited only in developer mode, whatever the user's rights.
    if (o->Meta())
        return DevMode;
    o->ReadAcc();
    return o->Acc->Tree();
}

void TTree::CheckEdit(QWidget *AControl) const
{
    if (CanEdit())
        return;
    // A system object outside developer mode gets its own message; anything else falls through to
    // the missing-rights message.
    if (GroupedObj() && GroupedObj()->Meta())
        RaiseExceptionPos(QStringLiteral("Группы системного объекта можно изменять только в режиме разработчика."),
                          AControl);
    RaiseExceptionPos(QStringLiteral("У вас нет доступа изменять группы этого объекта."), AControl);
}

// ---- changes ----------------------------------------------------------------------

void TTree::CheckStoredBounds(const TTreeItem *ATreeItem)
{
    TIBSQL &q = *m_ibsqlc;
    const QString lft = FldLft->Field(), rgt = FldRgt->Field(), pk = FldPK->Field();
    q.SetText(QStringLiteral("select %1, %2\r\nfrom %3\r\nwhere %4 = :%4").arg(lft, rgt, FObj->Table(), pk));
    q.SetParam(pk, ATreeItem->Id());
    q.ExecQuery();
    // A missing row, null bounds or different bounds all count as a change by someone else;
    // callers run this inside their write transaction, before any bound moves.
    const bool same = !q.Eof() && !q.Fields(0).IsNull() && !q.Fields(1).IsNull()
                      && q.Fields(0).AsInteger() == ATreeItem->Lft() && q.Fields(1).AsInteger() == ATreeItem->Rgt();
    q.Close();
    if (!same)
        RaiseExceptionPos(QStringLiteral("Группы изменены другим пользователем. Закройте окно и откройте его снова."));
}

void TTree::ShiftStoredBounds(int ALftAbove, int ARgtFrom, int ADelta)
{
    TIBSQL &q = *m_ibsqlc;
    const QString lft = FldLft->Field(), rgt = FldRgt->Field();
    // Right bounds from ARgtFrom and left bounds above ALftAbove move by ADelta: inserting at p =
    // 6 moves a parent (1,6) to (1,8) and a later sibling (7,10) to (9,12).
    q.SetText(QStringLiteral("update %1\r\nset %2 = %2 + :D\r\nwhere %3 >= :P").arg(FObj->Table(), rgt, rgt));
    q.SetParam(QStringLiteral("D"), ADelta);
    q.SetParam(QStringLiteral("P"), ARgtFrom);
    q.ExecQuery();
    q.SetText(QStringLiteral("update %1\r\nset %2 = %2 + :D\r\nwhere %3 > :P").arg(FObj->Table(), lft, lft));
    q.SetParam(QStringLiteral("D"), ADelta);
    q.SetParam(QStringLiteral("P"), ALftAbove);
    q.ExecQuery();
}

void TTree::ShiftBounds(int ALftAbove, int ARgtFrom, int ADelta)
{
    // The same rule as ShiftStoredBounds, applied to every loaded node.
    forEachItem(RootTreeItem.get(), [&](TTreeItem *n) {
        if (n->Lft() > ALftAbove)
            n->SetLft(n->Lft() + ADelta);
        if (n->Rgt() >= ARgtFrom)
            n->SetRgt(n->Rgt() + ADelta);
    });
}

TTreeItem *TTree::Add(TTreeItem *AParentTreeItem, std::unique_ptr<TTreeItem> ANewTreeItem)
{
    CheckEdit();
    // The new node takes the parent's right bound and the next number;
    // everything from there on moves up by two.
    const int p = AParentTreeItem->Rgt();
    // The new node is not in the tree yet: it may take its values now.
    TTreeItem *n = ANewTreeItem.get();
    n->SetLft(p);
    n->SetRgt(p + 1);
    TAtr atr;
    atr.SetObj(FObj);
    TWriteTransaction tr;
    CheckStoredBounds(AParentTreeItem);
    // Shifted before the new row is stored, so its own bounds p and p + 1 are not moved.
    ShiftStoredBounds(p, p, 2);
    // Defaults come first, then the node's own values over them.
    atr.SetDefaultValues();
    atr.CopyDataFrom(*n);
    atr.Post();
    tr.Commit();
    // Copies the stored row back into the node, so it holds what the table now has.
    atr.CopyDataTo(*n, true);
    // The node is attached only after this shift, so it keeps p and p + 1 while every other node
    // moves by two.
    ShiftBounds(p, p, 2);
    n->Parent = AParentTreeItem;
    AParentTreeItem->TreeItemList.push_back(std::move(ANewTreeItem));
    return n;
}

void TTree::Update(TTreeItem *ATreeItem, const QString &ACapt)
{
    CheckEdit();
    TWriteTransaction tr;
    TIBSQL &q = *m_ibsqlc;
    const QString capt = FldCapt->Field(), pk = FldPK->Field();
    q.SetText(QStringLiteral("update %1\r\nset %2 = :%2\r\nwhere %3 = :%3").arg(FObj->Table(), capt, pk));
    q.SetParam(capt, DB->StrToVarByFldType(ACapt, ftString));
    q.SetParam(pk, ATreeItem->Id());
    q.ExecQuery();
    // No changed row means the group was deleted in the meantime.
    if (q.RowsAffected() != 1)
        RaiseExceptionPos(QStringLiteral("Группы изменены другим пользователем. Закройте окно и откройте его снова."));
    tr.Commit();
    ATreeItem->SetCapt(ACapt);
}

std::unique_ptr<TTreeItem> TTree::Delete(TTreeItem *ATreeItem)
{
    CheckEdit();
    // A node with bounds 4 and 9 has width 6, covering the numbers of its whole subtree.
    const int l = ATreeItem->Lft(), r = ATreeItem->Rgt(), width = r - l + 1;
    TWriteTransaction tr;
    CheckStoredBounds(ATreeItem);
    // Runs in the same transaction, after the bounds check and before the rows go, so records can
    // be moved out of these groups first.
    if (OnBeforeDelete)
        OnBeforeDelete(ATreeItem);
    TIBSQL &q = *m_ibsqlc;
    const QString lft = FldLft->Field(), rgt = FldRgt->Field();
    // Deletes the node together with every row nested inside its bounds.
    q.SetText(QStringLiteral("delete from %1\r\nwhere %2 >= :%2\r\nand %3 <= :%3").arg(FObj->Table(), lft, rgt));
    q.SetParam(lft, l);
    q.SetParam(rgt, r);
    q.ExecQuery();
    // Close the gap the subtree leaves.
    ShiftStoredBounds(r, r + 1, -width);
    tr.Commit();
    std::unique_ptr<TTreeItem> removed;
    // The node is detached before ShiftBounds runs, so the removed subtree keeps its old bounds.
    if (TTreeItem *p = ATreeItem->Parent) {
        auto &kids = p->TreeItemList;
        for (auto it = kids.begin(); it != kids.end(); ++it)
            if (it->get() == ATreeItem) {
                removed = std::move(*it);
                kids.erase(it);
                break;
            }
    } else {
        // The root went with everything below it.
        removed = std::move(RootTreeItem);
    }
    if (removed)
        removed->Parent = nullptr;
    // For bounds 4 and 9, right bounds from 10 and left bounds above 9 drop by 6, so a parent
    // (1,12) becomes (1,6).
    ShiftBounds(r, r + 1, -width);
    // The caller now owns the detached subtree; the tree keeps no pointer to it.
    return removed;
}
