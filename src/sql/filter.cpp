/*
 * Builds filters and their condition trees from the FLTR, FLTRTREE and FLTRTRPT tables.
 * TFilter::LoadById reads the filter row, then loadTree reads its tree rows in left-bound order
 * and hangs each one under the root by its nested-set bounds, resolving each node's field, link
 * and path through the object list. TFilterList::Load selects the always-applied filters for a
 * table and loads each one, keeping those that have a tree. Tree nodes are owned by their parent's
 * FilterTreeList; the list owns its filters either directly or through m_loaded.
 */
#include "filter.h"

#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/tdb.h"
#include "layout/tbl.h"

#include <functional>

// ---- TFilterTree ------------------------------------------------------------

TFilterTree::TFilterTree() { AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("FLTRTREE"))); }

TFilterTree::TFilterTree(TFilterTreeType AFilterTreeType) : TFilterTree() { SetFilterTreeType(AFilterTreeType); }

// Delegating to the default constructor first makes the FLTRTREE fields exist before the setters
// write FLD_ID and FLTRTRTP_ID into them.
TFilterTree::TFilterTree(const Variant &AJoinIndex, TFld *AFld, bool ANo, TFilterTreeType AFilterTreeType)
    : TFilterTree()
{
    JoinIndex = AJoinIndex;
    SetFld(AFld);
    SetNo(ANo);
    SetFilterTreeType(AFilterTreeType);
}

TFilterTree::~TFilterTree() = default;

// The type is stored as its database code in FLTRTRTP_ID and mapped back through DB on each read.
TFilterTreeType TFilterTree::FilterTreeType() const
{
    return DB->CodeToFilterTreeType(GetVar(QStringLiteral("FLTRTRTP_ID")));
}

void TFilterTree::SetFilterTreeType(TFilterTreeType AType)
{
    SetVar(QStringLiteral("FLTRTRTP_ID"), DB->FilterTreeTypeToCode(AType));
}

// Keeps the pointer and the stored FLD_ID in step, as SetObjLink does for DEP_ID.
void TFilterTree::SetFld(TFld *AFld)
{
    m_fld = AFld;
    SetRefId(QStringLiteral("FLD_ID"), AFld);
}

void TFilterTree::SetObjLink(TObjLink *ALink)
{
    m_objLink = ALink;
    SetRefId(QStringLiteral("DEP_ID"), ALink);
}

TFilterTree *TFilterTree::AddTypeFilterTree(TFilterTreeType AFilterTreeType)
{
    FilterTreeList.push_back(std::make_unique<TFilterTree>(AFilterTreeType));
    return FilterTreeList.back().get();
}

TFilterTree *TFilterTree::AddSomeFilterTree(const Variant &AJoinIndex, TFld *AFld, bool ANo,
                                            TFilterTreeType AFilterTreeType)
{
    FilterTreeList.push_back(std::make_unique<TFilterTree>(AJoinIndex, AFld, ANo, AFilterTreeType));
    return FilterTreeList.back().get();
}

// Places ANode under AParent or the deepest descendant whose bounds contain it, moving it out of
// ANode on success; on false ANode is left untouched. Example: under root (1,10) with child (2,5),
// node (3,4) starts inside (2,5) and goes under it; node (6,7) follows (2,5) directly and becomes
// the root's second child; node (6,9) ends just before the root's right bound and is attached at
// once.
bool AttachFilterTreeNode(TFilterTree *AParent, std::unique_ptr<TFilterTree> &ANode)
{
    // Only inside AParent's bounds, and after the children it already has: an
    // overlapping row is a broken tree, not a child.
    if (!(AParent->Lft() < ANode->Lft() && ANode->Lft() < ANode->Rgt() && ANode->Rgt() < AParent->Rgt()))
        return false;
    if (!AParent->FilterTreeList.empty() && ANode->Lft() <= AParent->FilterTreeList.back()->Rgt()) {
        for (auto &c : AParent->FilterTreeList)
            if (AttachFilterTreeNode(c.get(), ANode))
                return true;
        return false;
    }
    // The node fills the parent's first or last slot, so it is a direct child without searching
    // for its left sibling.
    if (ANode->Lft() == AParent->Lft() + 1 || ANode->Rgt() + 1 == AParent->Rgt()) {
        AParent->FilterTreeList.push_back(std::move(ANode));
        return true;
    }
    // Otherwise the node is attached here only if it starts right after some child's right bound.
    for (size_t i = 0; i < AParent->FilterTreeList.size(); ++i) {
        TFilterTree *c = AParent->FilterTreeList[i].get();
        if (c->Rgt() + 1 == ANode->Lft()) {
            AParent->FilterTreeList.push_back(std::move(ANode));
            return true;
        }
        if (AttachFilterTreeNode(c, ANode))
            return true;
    }
    return false;
}

// ---- TFilter ----------------------------------------------------------------

TFilter::TFilter() { AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("FLTR"))); }

TFilter::~TFilter() = default;

// Filters built by code never read the database: their statements are made
// on first load only.
void TFilter::makeStatements()
{
    if (!m_ibsqls) {
        m_ibsqls.reset(DB->CreateIBSQLS());
        m_ibsqls2.reset(DB->CreateIBSQLS());
    }
}

// The tree is loaded only after the row's cursor is closed, because loadTree reuses the same
// statement. With RaiseLoad set, a missing filter raises instead of returning false.
bool TFilter::LoadById(int AId)
{
    makeStatements();
    TIBSQL &q = *m_ibsqls;
    q.SetText(QStringLiteral("select F.*\r\nfrom FLTR F\r\nwhere F.FLTR_ID = :FLTR_ID"));
    bool found = false;
    {
        TCursorGuard open(q);
        q.SetParam(QStringLiteral("FLTR_ID"), AId);
        q.ExecQuery();
        found = !q.Eof();
        if (found)
            CopyDataFrom(q);
    }
    if (found)
        loadTree();
    else if (RaiseLoad)
        RaiseExceptionPos(QStringLiteral("Фильтр не найден."));
    return found;
}

void TFilter::loadTree()
{
    // The previous tree is dropped first. Rows come in left-bound order, so the first row becomes
    // the root and each later row must fit inside it.
    Clear();
    TIBSQL &q = *m_ibsqls;
    TIBSQL &q2 = *m_ibsqls2;
    q.SetText(
        FormatStr(QStringLiteral("select * from FLTRTREE F where F.FLTR_ID = %d order by F.FLTRTREE_LFT"), {Id()}));
    q2.SetText(QStringLiteral("select FLD_ID from FLTRTRPT where FLTRTREE_ID = :FLTRTREE_ID order by FLTRTRPT_ID"));
    TCursorGuard open(q);
    q.ExecQuery();
    while (!q.Eof()) {
        auto n = std::make_unique<TFilterTree>();
        n->CopyDataFrom(q);
        if (!n->FldId().isEmptyOrNull())
            n->SetFld(DB->ObjList->GetFldById(VarToIntNotNull(n->FldId())));
        if (!n->ObjLinkId().isEmptyOrNull())
            n->SetObjLink(DB->ObjList->GetObjLinkById(VarToIntNotNull(n->ObjLinkId())));
        // Path fields are added in FLTRTRPT_ID order, which keeps the order in which they were
        // stored.
        if (n->HasPath()) {
            TCursorGuard openPath(q2);
            q2.SetParam(QStringLiteral("FLTRTREE_ID"), n->Id());
            q2.ExecQuery();
            while (!q2.Eof()) {
                n->Path.Add(DB->ObjList->GetFldById(q2.Fields(0).AsInteger()));
                q2.Next();
            }
        }
        // A row that fits nowhere in the tree aborts the whole load with an exception.
        if (!RootFilterTree)
            RootFilterTree = std::move(n);
        else if (!AttachFilterTreeNode(RootFilterTree.get(), n))
            RaiseExceptionPos(QStringLiteral("Дерево фильтра испорчено."));
        q.Next();
    }
}

// Depth-first search, parent before children; the first node with a matching SId wins.
TFilterTree *TFilter::GetFilterTreeBySId(const QString &ASId) const
{
    std::function<TFilterTree *(TFilterTree *)> walk = [&](TFilterTree *n) -> TFilterTree * {
        if (n->SId() == ASId)
            return n;
        for (auto &c : n->FilterTreeList)
            if (TFilterTree *r = walk(c.get()))
                return r;
        return nullptr;
    };
    return RootFilterTree ? walk(RootFilterTree.get()) : nullptr;
}

// ---- TFilterList ------------------------------------------------------------

TFilterList::TFilterList(bool AOwnsObjects) : m_owns(AOwnsObjects) {}

TFilterList::~TFilterList() { Clear(); }

void TFilterList::Clear()
{
    if (m_owns)
        for (TFilter *f : m_items)
            delete f;
    m_items.clear();
    m_loaded.clear();
}

void TFilterList::Load(TTbl *ATbl)
{
    Clear();
    if (!m_ibsqls)
        m_ibsqls.reset(DB->CreateIBSQLS());
    TIBSQL &q = *m_ibsqls;
    q.Clear();
    q.Add(QStringLiteral("select FLTR_ID"));
    q.Add(QStringLiteral("from FLTR F"));
    q.Add(QStringLiteral("where F.FLTR_ALWAYS = 1"));
    // In DevMode, filters flagged FLTR_DEV are left out.
    if (DevMode)
        q.Add(QStringLiteral("and F.FLTR_DEV <> 1"));
    q.Add(QStringLiteral("and ((F.TBL_ID = :TBL_ID)"));
    // The DEP_ID condition and its parameter are both added only for a table with a link, so the
    // text and the parameters set below agree.
    if (ATbl->ObjLink())
        q.Add(QStringLiteral("or (F.DEP_ID = :DEP_ID)"));
    q.Add(QStringLiteral("or (F.OBJ_ID = :OBJ_ID)"));
    q.Add(QStringLiteral(")"));
    std::vector<int> ids;
    {
        TCursorGuard open(q);
        q.SetParam(QStringLiteral("TBL_ID"), ATbl->Id());
        if (ATbl->ObjLink())
            q.SetParam(QStringLiteral("DEP_ID"), ATbl->ObjLink()->Id());
        TObj *o = ATbl->GetObj();
        // A table without an object passes null, which equals no OBJ_ID in SQL.
        q.SetParam(QStringLiteral("OBJ_ID"), o ? Variant(o->Id()) : Variant::null());
        q.ExecQuery();
        while (!q.Eof()) {
            ids.push_back(q.Fields(0).AsInteger());
            q.Next();
        }
    }
    // The ids are collected before any filter loads, so the cursor is already closed. Each load
    // raises if its row has vanished; a filter with no tree rows is dropped.
    for (int id : ids) {
        auto f = std::make_unique<TFilter>();
        f->RaiseLoad = true;
        f->LoadById(id);
        if (!f->RootFilterTree)
            continue;
        m_items.push_back(f.get());
        // An owning list takes the raw pointer and deletes it in Clear. Otherwise m_loaded keeps
        // the filter alive until Clear empties it.
        if (m_owns)
            f.release();
        else
            m_loaded.push_back(std::move(f));  // what Load makes, the list keeps alive
    }
}

// Returns the first filter with a matching SId, in load order.
TFilter *TFilterList::GetBySId(const QString &ASId) const
{
    for (TFilter *f : m_items)
        if (f->SId() == ASId)
            return f;
    return nullptr;
}
