/*
 * Loads a table layout, which is a TBL row bound to an object or to a child link (DEP_ID), and
 * builds its TBLTREE rows into a column tree by nested-set bounds. takeRow copies the row,
 * resolves the object and link, and calls LoadTree. LoadTree drops columns whose fields the
 * catalogue lacks and then computes each column's long caption. A tree that fails to read sets
 * m_treeFault, which LoadByUser uses to fall back to another layout or to one generated from the
 * object's fields.
 */
#include "tbl.h"

#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/tdb.h"
#include "layoutload.h"
#include "nestedset.h"

#include <set>

namespace {

// A link wins over an object, so AObj is used only when AObjLink is null.
QString objOrLinkWhere(TObj *AObj, TObjLink *AObjLink)
{
    if (AObjLink)
        return QStringLiteral("where T.DEP_ID = ") + QString::number(AObjLink->Id());
    return QStringLiteral("where T.OBJ_ID = ") + QString::number(AObj->Id());
}

// In DevMode, tables with the larger TBL_DEV are taken first.
QString devOrder()
{
    return DevMode ? QStringLiteral("order by T.TBL_DEV desc") : QStringLiteral("order by T.TBL_DEV");
}

}  // namespace

// ---- TTblTree ---------------------------------------------------------------

TTblTree::TTblTree() { AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("TBLTREE"))); }

void TTblTree::SetFld(TFld *AFld)
{
    m_fld = AFld;
    SetRefId(QStringLiteral("FLD_ID"), AFld);
}

// The child is owned by the list; the returned pointer stays valid as long as the child is not
// erased.
TTblTree *TTblTree::AddChild(std::unique_ptr<TTblTree> AChild)
{
    AChild->Parent = this;
    TblTreeList.push_back(std::move(AChild));
    return TblTreeList.back().get();
}

// ---- TTbl -------------------------------------------------------------------

TTbl::TTbl() : m_ibsqls(DB->CreateIBSQLS()), m_ibsqlc(DB->CreateIBSQLC())
{
    AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("TBL")));
}

TTbl::~TTbl() = default;

// A table loaded for a link has no m_obj of its own; it shows the object of the link's child
// field.
TObj *TTbl::GetObj() const
{
    if (m_obj)
        return m_obj;
    if (m_objLink && m_objLink->ChildFld())
        return m_objLink->ChildFld()->Obj();
    return nullptr;
}

// Unlike the card, the raise choice comes per call. Both the object and the link are resolved from
// the row, either of which may be null.
bool TTbl::takeRow(TObj *AObj, bool ARaise)
{
    TIBSQL &q = *m_ibsqls;
    if (q.Eof()) {
        q.Close();
        if (!ARaise)
            return false;
        if (AObj)
            RaiseExceptionPosFmt(QStringLiteral("Для объекта \"%s\" не создана таблица."), {AObj->Capt()});
        RaiseExceptionPos(QStringLiteral("Таблица не найдена."));
    }
    CopyDataFrom(q);
    q.Close();
    m_generated = false;
    m_obj = ObjId().isEmptyOrNull() ? nullptr : DB->ObjList->GetObjById(VarToIntNotNull(ObjId()));
    m_objLink = ObjLinkId().isEmptyOrNull() ? nullptr : DB->ObjList->GetObjLinkById(VarToIntNotNull(ObjLinkId()));
    m_treeFault.clear();
    try {
        LoadTree();
    } catch (const std::exception &e) {
        m_treeFault = LoadProblemText(e);
        throw;
    }
    return true;
}

void TTbl::generate(TObj *AObj, TObjLink *AObjLink)
{
    // For a link table, the object whose fields become columns is the one behind the link's child
    // field.
    TObj *o = AObj ? AObj : (AObjLink && AObjLink->ChildFld() ? AObjLink->ChildFld()->Obj() : nullptr);
    for (int i = 0; i < Count(); ++i)
        Item(i).Value = Variant::null();
    SetInt(QStringLiteral("TBL_ID"), 0);
    SetStr(QStringLiteral("TBL_CAPT"), o ? o->Capt2() : QString());
    SetBool(QStringLiteral("TBL_DEFAULT"), false);
    SetBool(QStringLiteral("TBL_DEV"), false);
    // A link table stores only DEP_ID and leaves OBJ_ID null.
    SetRefId(QStringLiteral("OBJ_ID"), AObjLink ? nullptr : AObj);
    SetRefId(QStringLiteral("DEP_ID"), AObjLink);
    m_obj = AObjLink ? nullptr : AObj;
    m_objLink = AObjLink;
    m_generated = true;
    // One column per stored field the object shows, in the catalogue's
    // order; negative keys, which no stored column has.
    int key = 0, bound = 1;
    auto node = [&](TFld *AFld) {
        auto n = std::make_unique<TTblTree>();
        n->SetInt(QStringLiteral("TBLTREE_ID"), --key);
        n->SetInt(QStringLiteral("TBL_ID"), 0);
        n->SetFld(AFld);
        n->SetInt(QStringLiteral("TBLTREE_LFT"), bound++);
        return n;
    };
    // The root holds the key; a link column shows the plain fields of the
    // linked object's value template under it.
    TblTree = node(o ? o->PKFld : nullptr);
    if (o)
        for (TFld *f : o->FldList) {
            if (f == o->PKFld || f->Virt() || f->Sys())
                continue;
            auto n = node(f);
            if (f->FldType() == ftFK) {
                if (!f->FKObj())
                    continue;
                for (int i = 0; i < f->FKObj()->TemplFldList.Count(); ++i) {
                    const TObjValue *v = f->FKObj()->TemplFldList[i];
                    // Only template values that are direct, non-link fields of the linked object
                    // become sub-columns.
                    if (!v->Fld() || v->Path.Count() != 0 || v->Fld()->FldType() == ftFK)
                        continue;
                    auto k = node(v->Fld());
                    k->SetInt(QStringLiteral("TBLTREE_RGT"), bound++);
                    n->AddChild(std::move(k));
                }
                // A link column with no usable sub-column is dropped. Its LFT number is given back
                // so the bounds stay gapless; its key is not.
                if (n->TblTreeList.empty()) {
                    --bound;
                    continue;
                }
            }
            n->SetInt(QStringLiteral("TBLTREE_RGT"), bound++);
            TblTree->AddChild(std::move(n));
        }
    TblTree->SetInt(QStringLiteral("TBLTREE_RGT"), bound);
    ComputeHeaders();
}

// ARaise is passed through, so with false a missing id returns false instead of raising.
bool TTbl::LoadById(int AId, bool ARaise)
{
    return LoadFirstRow(*m_ibsqls,
                        {QStringLiteral("select T.*\r\nfrom TBL T\r\nwhere T.TBL_ID = ") + QString::number(AId)},
                        [&] { return takeRow(nullptr, ARaise); });
}

bool TTbl::LoadBySId(TObj *AObj, TObjLink *AObjLink, const QString &ASId, bool ARaise)
{
    return LoadFirstRow(
        *m_ibsqls,
        {QStringLiteral("select T.*\r\nfrom TBL T\r\n") + objOrLinkWhere(AObj, AObjLink)
         + QStringLiteral("\r\nand T.TBL_SID = :TBL_SID\r\n") + devOrder()},
        [&] { return takeRow(AObj, ARaise); }, QStringLiteral("TBL_SID"), ASId);
}

// The fault is cleared first, so any exception that leaves it empty is not a tree failure and is
// rethrown.
bool TTbl::LoadByUser(TObj *AObj, TObjLink *AObjLink, int AUserId, bool ARaise)
{
    const QString where = objOrLinkWhere(AObj, AObjLink);
    m_treeFault.clear();
    try {
        return loadFirstByUser(AObj, AUserId, ARaise, where);
    } catch (const std::exception &) {
        if (m_treeFault.isEmpty())
            throw;
    }
    // The layout chosen cannot be read: the other ones, the default first.
    TLayoutFallback f;
    f.Kind = QStringLiteral("Таблица");
    f.Table = QStringLiteral("TBL");
    f.IdsSelect = QStringLiteral("select T.TBL_ID\r\nfrom TBL T\r\n") + where
                  + QStringLiteral("\r\norder by T.TBL_DEFAULT desc, T.TBL_DEV, T.TBL_ID");
    // The failed table's row is still loaded at this point, so GetObj reflects that table; it is 0
    // when neither object nor link resolved.
    f.ObjId = GetObj() ? GetObj()->Id() : 0;
    f.Id = [this] { return Id(); };
    f.Capt = [this] { return Capt(); };
    f.TreeFault = &m_treeFault;
    f.LoadById = [this](int AId) { LoadById(AId, true); };
    f.Generate = [this, AObj, AObjLink] { generate(AObj, AObjLink); };
    LoadFallbackLayout(*m_ibsqls, f, [](TLoadProblem AProblem) { DB->ObjList->AddLoadProblem(std::move(AProblem)); });
    return true;
}

bool TTbl::loadFirstByUser(TObj *AObj, int AUserId, bool ARaise, const QString &where)
{
    return LoadFirstRow(*m_ibsqls,
                        {QStringLiteral("select T.*\r\nfrom USRTBL U\r\njoin TBL T on T.TBL_ID = U.TBL_ID\r\n") + where
                             + QStringLiteral("\r\nand U.USR_ID = ") + QString::number(AUserId),
                         QStringLiteral("select T.*\r\nfrom TBL T\r\n") + where
                             + QStringLiteral("\r\nand T.TBL_DEFAULT = 1\r\n") + devOrder()},
                        [&] { return takeRow(AObj, ARaise); });
}

// The first row is the root; its field is looked up with GetFldById and it is never counted as
// missing.
void TTbl::LoadTree()
{
    TblTree.reset();
    std::vector<TTblTree *> missing;
    TIBSQL &q = *m_ibsqls;
    q.SetText(QStringLiteral("select *\r\nfrom TBLTREE\r\nwhere TBL_ID = :TBL_ID\r\norder by TBLTREE_LFT"));
    {
        TCursorGuard open(q);
        q.SetParam(QStringLiteral("TBL_ID"), Id());
        q.ExecQuery();
        while (!q.Eof()) {
            auto n = std::make_unique<TTblTree>();
            n->CopyDataFrom(q);
            if (!TblTree) {
                if (!n->GetVar(QStringLiteral("FLD_ID")).isEmptyOrNull())
                    n->SetFld(DB->ObjList->GetFldById(n->FldId()));
                TblTree = std::move(n);
            } else {
                // A column whose field the catalogue does not hold is left
                // out once the tree is read (its bounds still place the rows
                // after it).
                if (TFld *f = DB->ObjList->FindFldById(n->FldId()))
                    n->SetFld(f);
                else
                    missing.push_back(n.get());
                TTblTree *parent = FindNestedSetParent(
                    TblTree.get(), n->Lft(), n->Rgt(), [](TTblTree * t) -> auto & { return t->TblTreeList; });
                if (!parent) {
                    TObj *o = GetObj();
                    RaiseExceptionPosFmt(
                        QStringLiteral("Обнаружено нарушение структуры дерева для таблицы \"%s\" (объект: \"%s\")."),
                        {Capt(), o ? o->Capt() : QString()});
                }
                parent->AddChild(std::move(n));
            }
            q.Next();
        }
    }
    // Problems are reported once the loop is done and the block holding the cursor guard has
    // ended. LeftOutFld suppresses the report but not the removal.
    for (TTblTree *n : missing) {
        if (!DB->ObjList->LeftOutFld(n->FldId())) {
            TLoadProblem p;
            p.Kind = QStringLiteral("Таблица");
            p.Table = QStringLiteral("TBLTREE");
            p.RowId = n->Id();
            p.ObjId = GetObj() ? GetObj()->Id() : 0;
            p.Item = Capt();
            p.Text = FormatStr(QStringLiteral("Столбец показывает поле с кодом %d, которого нет среди полей объектов."),
                               {n->FldId()});
            p.LeftOut << FormatStr(QStringLiteral("столбец таблицы \"%s\""), {Capt()});
            DB->ObjList->AddLoadProblem(std::move(p));
        }
    }
    // Each column once: one under a column that goes, goes with it.
    // The tops are found first: freeing one frees the columns under it.
    const std::set<TTblTree *> gone(missing.begin(), missing.end());
    std::vector<TTblTree *> tops;
    for (TTblTree *n : missing) {
        bool under = false;
        for (TTblTree *a = n->Parent; a; a = a->Parent)
            under = under || gone.count(a) > 0;
        if (!under)
            tops.push_back(n);
    }
    // Only non-root columns can be missing, so each top has a parent to erase it from.
    for (TTblTree *n : tops)
        std::erase_if(n->Parent->TblTreeList, [n](const std::unique_ptr<TTblTree> &c) { return c.get() == n; });
    // Captions are computed after the removal, from the tree that remains.
    ComputeHeaders();
}

// Does nothing when no tree is loaded.
void TTbl::ComputeHeaders()
{
    if (TblTree)
        computeLongCapt(TblTree.get());
}

// Ancestor field captions are joined with '>', leaving out the root's. A column Name under link
// column Customer gets Customer>Name; a top-level column gets just its own caption.
void TTbl::computeLongCapt(TTblTree *ANode)
{
    QString capt = ANode->Fld() ? ANode->Fld()->Capt() : QString();
    for (TTblTree *a = ANode->Parent; a && a->Parent; a = a->Parent)
        capt = (a->Fld() ? a->Fld()->Capt() : QString()) + QLatin1Char('>') + capt;
    ANode->LongCapt = capt;
    for (auto &c : ANode->TblTreeList)
        computeLongCapt(c.get());
}
