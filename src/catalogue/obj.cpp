/*
 * Builds and maintains the in-memory catalogue: objects with their fields, the links between
 * objects, field sums over links, formulas and value templates, all read from the catalogue
 * tables. TObjList::Load reads every object with its fields and indexes the fields by id. It then
 * runs the link, foreign-key, formula and template steps in that order, each step relying on what
 * the earlier ones wired up. In a full load a faulty row is reported through a callback instead of
 * raising. Between steps, the reported items and everything that needs them are left out and named
 * in the list's problems. Forget is where fields, links and objects are unhooked and freed, and
 * where the pointers other items hold to them are cleared. ReloadObj reloads one object together
 * with the parent objects whose links to it changed.
 */
#include "obj.h"

#include "catalogue/uoa.h"
#include "db/dbguard.h"
#include "db/tdb.h"
#include "objlist.h"

#include <algorithm>
#include <map>
#include <utility>

namespace {

// A problem of the field row AFLD of the object with id AOBJID.
TLoadProblem fldProblem(int AObjId, const TFld *AFld, const QString &AText)
{
    TLoadProblem p;
    p.Kind = QStringLiteral("Поле");
    p.Table = QStringLiteral("FLD");
    p.RowId = AFld->Id();
    p.ObjId = AObjId;
    p.FldId = AFld->Id();
    p.Text = AText;
    return p;
}

const TObj *catalogueObj(const char *table) { return DB->ObjList->GetObjByTable(QString::fromLatin1(table)); }

bool isLinkFld(const TFld *AFld)
{
    const Variant t = AFld->GetVar(QStringLiteral("FLDTYPE_ID"));
    // Compares the raw type code, so a field of an unknown type counts as not a link field, where
    // FldType() would raise.
    return !t.isEmptyOrNull() && VarToIntNotNull(t) == VarToIntNotNull(DB->FldTypeToCode(ftFK));
}

QString lines3(const QString &a, const QString &b, const QString &c)
{
    return a + QStringLiteral("\r\n") + b + QStringLiteral("\r\n") + c;
}

}  // namespace

// ---- TFldList ---------------------------------------------------------------

int TFldList::IndexOf(const TFld *AFld) const
{
    // Matches by address; returns -1 when the field is absent.
    const auto it = std::find(m_items.begin(), m_items.end(), AFld);
    return it == m_items.end() ? -1 : int(it - m_items.begin());
}

bool TFldList::Extract(const TFld *AFld)
{
    const int i = IndexOf(AFld);
    if (i < 0)
        return false;
    m_items.erase(m_items.begin() + i);
    return true;
}

bool TFldList::Remove(TFld *AFld)
{
    if (!Extract(AFld))
        return false;
    // The field is freed only when the list owns its items; otherwise only the pointer is dropped.
    if (m_owns)
        delete AFld;
    return true;
}

void TFldList::Clear()
{
    if (m_owns)
        for (TFld *f : m_items)
            delete f;
    m_items.clear();
}

void TFldList::Assign(const TFldList &AFldList)
{
    // Clears first, which frees owned items, then copies the pointers, so both lists refer to the
    // same fields.
    Clear();
    m_items = AFldList.m_items;
}

// Checks that the new order holds exactly the same pointers, duplicates included, by comparing
// sorted copies: [a,b] to [b,a] passes, while [a,b] to [a,a] raises.
void TFldList::Reorder(const std::vector<TFld *> &AOrder)
{
    std::vector<TFld *> a = m_items, b = AOrder;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b)
        RaiseExceptionPos(QStringLiteral("TFldList.Reorder: Ошибка программиста - в новом порядке другие поля."));
    m_items = AOrder;
}

TFld *TFldList::GetFldByField(const QString &AField) const
{
    for (TFld *f : m_items)
        if (f->Field() == AField)
            return f;
    // Raises an ExceptionPos, which the TObj lookups catch and reword with the object's caption.
    RaiseExceptionPosFmt(QStringLiteral("TFldList.GetFldByField: В списке полей поле с именем \"%s\" не найдено."),
                         {AField});
}

TFld *TFldList::GetFldById(int AId) const
{
    for (TFld *f : m_items)
        if (f->Id() == AId)
            return f;
    RaiseExceptionPosFmt(QStringLiteral("TFldList.GetFldById: В списке полей поле с кодом \"%d\" не найдено."), {AId});
}

TFld *TFldList::GetFldBySId(const QString &ASId) const
{
    for (TFld *f : m_items)
        if (f->SId() == ASId)
            return f;
    RaiseExceptionPosFmt(
        QStringLiteral("TFldList.GetFldBySId: В списке полей поле с идентификатором \"%s\" не найдено."), {ASId});
}

// ---- TFld -------------------------------------------------------------------

TFld::TFld() { TSObj::AddAllFld(catalogueObj("FLD")); }

// A field built from a query takes the query's columns plus three extra columns ending in _V,
// which start null; SetFKObj and SetFKRule write two of them.
TFld::TFld(TIBSQL &AQuery) { AddAllFld(AQuery); }

TFld::~TFld() = default;

void TFld::AddAllFld(const TIBSQL &AQuery)
{
    TSObj::AddAllFld(AQuery);
    append(QStringLiteral("FKRULE_ID_V"), Variant::null());
    append(QStringLiteral("OBJ_ID_V"), Variant::null());
    append(QStringLiteral("FLD_FRML_V"), Variant::null());
}

// Sets the pointer and the stored OBJ_ID reference together; the other reference setters below
// follow the same pattern.
void TFld::SetObj(TObj *AObj)
{
    m_obj = AObj;
    SetRefId(QStringLiteral("OBJ_ID"), AObj);
}

// Converts the stored type code; the full load treats an exception from this call as an unknown
// field type.
TFldType TFld::FldType() const { return DB->CodeToFldType(GetVar(QStringLiteral("FLDTYPE_ID"))); }
void TFld::SetFldType(TFldType AType) { SetVar(QStringLiteral("FLDTYPE_ID"), DB->FldTypeToCode(AType)); }

void TFld::SetAgrObjLink(TObjLink *ALink)
{
    m_agrObjLink = ALink;
    SetRefId(QStringLiteral("DEP_ID_AGR"), ALink);
}

void TFld::SetAgrFld(TFld *AFld)
{
    m_agrFld = AFld;
    SetRefId(QStringLiteral("FLD_ID_AGR"), AFld);
}

void TFld::SetFKObj(TObj *AObj)
{
    m_fkObj = AObj;
    SetRefId(QStringLiteral("OBJ_ID_V"), AObj);
}

TFKRule TFld::FKRule() const { return DB->CodeToFKRule(GetVar(QStringLiteral("FKRULE_ID_V"))); }
void TFld::SetFKRule(TFKRule ARule) { SetVar(QStringLiteral("FKRULE_ID_V"), DB->FKRuleToCode(ARule)); }

// ---- TObjLink ---------------------------------------------------------------

TObjLink::TObjLink() { TSObj::AddAllFld(catalogueObj("DEP")); }

TObjLink::TObjLink(TIBSQL &AQuery) { AddAllFld(AQuery); }

// As with TFld, the query's columns plus four _V columns, which start empty.
void TObjLink::AddAllFld(const TIBSQL &AQuery)
{
    TSObj::AddAllFld(AQuery);
    append(QStringLiteral("OBJ_ID_V"), Variant());
    append(QStringLiteral("FLD_FIELD_V"), Variant());
    append(QStringLiteral("FLD_CAPT_V"), Variant());
    append(QStringLiteral("FLD_NOTNULL_V"), Variant());
}

void TObjLink::SetParentObj(TObj *AObj)
{
    m_parentObj = AObj;
    SetRefId(QStringLiteral("OBJ_ID"), AObj);
}

void TObjLink::SetChildFld(TFld *AFld)
{
    m_childFld = AFld;
    SetRefId(QStringLiteral("FLD_ID"), AFld);
}

TFKRule TObjLink::FKRule() const { return DB->CodeToFKRule(Variant(FKRuleId())); }
void TObjLink::SetFKRule(TFKRule ARule) { SetVar(QStringLiteral("FKRULE_ID"), DB->FKRuleToCode(ARule)); }

// ---- TObjLinkList -----------------------------------------------------------

int TObjLinkList::IndexOf(const TObjLink *ALink) const
{
    const auto it = std::find(m_items.begin(), m_items.end(), ALink);
    return it == m_items.end() ? -1 : int(it - m_items.begin());
}

bool TObjLinkList::Extract(const TObjLink *ALink)
{
    const int i = IndexOf(ALink);
    if (i < 0)
        return false;
    m_items.erase(m_items.begin() + i);
    return true;
}

void TObjLinkList::Clear()
{
    if (m_owns)
        for (TObjLink *l : m_items)
            delete l;
    m_items.clear();
}

TObjLink *TObjLinkList::GetById(int AId) const
{
    // Unlike the field lookups, the link lookups return null when nothing matches.
    for (TObjLink *l : m_items)
        if (l->Id() == AId)
            return l;
    return nullptr;
}

TObjLink *TObjLinkList::GetBySId(const QString &ASId) const
{
    for (TObjLink *l : m_items)
        if (l->SId() == ASId)
            return l;
    return nullptr;
}

TObjLink *TObjLinkList::GetByFld(const TFld *AFld) const
{
    for (TObjLink *l : m_items)
        if (l->ChildFld() == AFld)
            return l;
    return nullptr;
}

TObjLink *TObjLinkList::GetByFldId(int AFldId) const
{
    // Links without a child field are skipped.
    for (TObjLink *l : m_items)
        if (l->ChildFld() && l->ChildFld()->Id() == AFldId)
            return l;
    return nullptr;
}

TObjLink *TObjLinkList::GetByChiObjTable(const QString &AObjTable) const
{
    // Returns the first link whose child field belongs to an object with that table.
    for (TObjLink *l : m_items)
        if (l->ChildFld() && l->ChildFld()->Obj() && l->ChildFld()->Obj()->Table() == AObjTable)
            return l;
    return nullptr;
}

void TObjLinkList::Reorder(const std::vector<TObjLink *> &AOrder)
{
    // Same check as TFldList::Reorder: the new order must hold exactly the links already listed.
    std::vector<TObjLink *> a = m_items, b = AOrder;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b)
        RaiseExceptionPos(QStringLiteral("TObjLinkList.Reorder: Ошибка программиста - в новом порядке другие связи."));
    m_items = AOrder;
}

int TObjLinkList::RemoveById(int AId)
{
    // Returns the index the link had, or -1; the link is freed only when the list owns its items.
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->Id() == AId) {
            TObjLink *l = m_items[i];
            m_items.erase(m_items.begin() + std::ptrdiff_t(i));
            if (m_owns)
                delete l;
            return int(i);
        }
    }
    return -1;
}

// ---- TObj -------------------------------------------------------------------

TObj::TObj() { TSObj::AddAllFld(catalogueObj("OBJ")); }

TObj::TObj(TIBSQL &AQuery) { TSObj::AddAllFld(AQuery); }

TObj::~TObj()
{
    // Other objects may still list our links, or be gone already (the whole
    // catalogue is freed at once): touch nobody else here.
    ParentList.Clear();
    ChildList.Clear();
    FldList.Clear();
    TemplFldList.Clear();
    Acc.reset();
}

void TObj::ReleaseLoadStatements()
{
    // LoadStatementsRelease calls this for every object when a load or reload ends, whether it
    // ends normally or by an exception.
    m_ibsqls.Release();
    m_ibsqls2.Release();
}

// A field already held keeps its address and only takes the new row values, so pointers other
// items hold to it stay valid; a new field is created and tied to this object.
void TObj::LoadFields()
{
    TIBSQL &q = *m_ibsqls;
    q.SetText(lines3(QStringLiteral("select *"), QStringLiteral("from FLD"),
                     QStringLiteral("where OBJ_ID = ") + QString::number(Id())));
    std::vector<TFld *> order;
    {
        TCursorGuard open(q);
        q.ExecQuery();
        while (!q.Eof()) {
            const int id = q.FieldByName(QStringLiteral("FLD_ID")).AsInteger();
            TFld *f = nullptr;
            for (TFld *old : FldList)
                if (old->Id() == id)
                    f = old;
            if (f) {
                f->CopyDataFrom(q);
            } else {
                auto n = std::make_unique<TFld>(q);
                // The constructor shapes the record from the query's columns; CopyDataFrom then
                // fills in the values.
                n->CopyDataFrom(q);
                n->SetObj(this);
                f = n.release();
                FldList.Add(f);
            }
            order.push_back(f);
            q.Next();
        }
    }
    // Fields whose rows are gone must be forgotten before Reorder, which raises unless the new
    // order holds exactly the fields in the list.
    TObjList::TGone gone;
    for (TFld *f : FldList)
        if (std::find(order.begin(), order.end(), f) == order.end())
            gone.Flds.insert(f);
    if (!gone.Empty())
        DB->ObjList->Forget(std::move(gone));
    FldList.Reorder(order);
    // Compared by code: a field of a type the program does not know is no
    // key field, and does not stop the others.
    PKFld = nullptr;
    const Variant pk = DB->FldTypeToCode(ftPK);
    // If several fields have the key type, the last one wins; with none, PKFld stays null, which
    // the full load reports as an object without a key field.
    for (TFld *f : FldList) {
        const Variant t = f->GetVar(QStringLiteral("FLDTYPE_ID"));
        if (!t.isEmptyOrNull() && VarToIntNotNull(t) == VarToIntNotNull(pk))
            PKFld = f;
    }
}

// Reads the DEP rows this object owns as parent, wires each link to its child field and to that
// field's object's ParentList, then resolves the sums of this object's fields over those links.
// With a report callback, a bad row is reported and skipped; without one, the lookups raise.
void TObj::LoadDepAgr(const TRowProblemReport &AReport)
{
    TIBSQL &q = *m_ibsqls;
    q.SetText(lines3(QStringLiteral("select D.*"), QStringLiteral("from DEP D"),
                     QStringLiteral("where D.OBJ_ID = ") + QString::number(Id())));
    std::vector<TObjLink *> order;
    {
        TCursorGuard open(q);
        q.ExecQuery();
        while (!q.Eof()) {
            const int id = q.FieldByName(QStringLiteral("DEP_ID")).AsInteger();
            const int childId = q.FieldByName(QStringLiteral("FLD_ID")).AsInteger();
            // With a report, a missing child field is reported with CauseFldId, so if that field
            // was already left out this becomes a consequence of its problem. Without a report,
            // GetFldById raises first, so AReport is called only when it is set.
            TFld *child = AReport ? DB->ObjList->FindFldById(childId) : DB->ObjList->GetFldById(childId);
            if (!child) {
                TLoadProblem p;
                p.Kind = QStringLiteral("Связь");
                p.Table = QStringLiteral("DEP");
                p.RowId = id;
                p.ObjId = Id();
                p.CauseFldId = childId;
                p.Item = FormatStr(QStringLiteral("%s → \"%s\""),
                                   {q.FieldByName(QStringLiteral("DEP_CAPT")).AsString(), Capt()});
                p.Text = FormatStr(QStringLiteral("Поле связи с кодом %d не найдено среди полей объектов."), {childId});
                AReport(std::move(p));
                q.Next();
                continue;
            }
            // The link-type check on the child field runs only in reporting mode.
            if (AReport && !isLinkFld(child)) {
                TLoadProblem p;
                p.Kind = QStringLiteral("Связь");
                p.Table = QStringLiteral("DEP");
                p.RowId = id;
                p.ObjId = Id();
                p.Item = FormatStr(QStringLiteral("%s → \"%s\""),
                                   {q.FieldByName(QStringLiteral("DEP_CAPT")).AsString(), Capt()});
                p.Text = FormatStr(QStringLiteral("Поле связи \"%s.%s\" не ссылочное."),
                                   {child->Obj() ? child->Obj()->Capt() : QString(), child->Capt()});
                AReport(std::move(p));
                q.Next();
                continue;
            }
            // A link already held is refreshed in place; if its child field changed, the link
            // leaves the old child object's ParentList.
            TObjLink *l = ChildList.GetById(id);
            if (l) {
                l->CopyDataFrom(q);
                if (l->ChildFld() != child && l->ChildFld() && l->ChildFld()->Obj())
                    l->ChildFld()->Obj()->ParentList.Extract(l);
            } else {
                auto n = std::make_unique<TObjLink>(q);
                n->CopyDataFrom(q);
                n->SetParentObj(this);
                l = n.release();
                ChildList.Add(l);
            }
            // Sets the child field and adds the link to the child object's ParentList exactly
            // once; this also restores a link that is missing from that list.
            if (l->ChildFld() != child || child->Obj()->ParentList.IndexOf(l) < 0) {
                l->SetChildFld(child);
                if (child->Obj()->ParentList.IndexOf(l) < 0)
                    child->Obj()->ParentList.Add(l);
            }
            order.push_back(l);
            q.Next();
        }
    }
    // Links with no DEP row any more are forgotten before Reorder, which needs the same set of
    // links.
    TObjList::TGone gone;
    for (TObjLink *l : ChildList)
        if (std::find(order.begin(), order.end(), l) == order.end())
            gone.Links.insert(l);
    if (!gone.Empty())
        DB->ObjList->Forget(std::move(gone));
    ChildList.Reorder(order);

    // A sum needs a link owned by this object and a summed field that belongs to the link's child
    // object. E.g. a field summing over link 5 with FLD_ID_AGR 40 passes only when link 5 is in
    // ChildList and field 40 belongs to the object of link 5's child field.
    for (TFld *f : FldList) {
        const Variant depId = f->DepIdAgr();
        // A field with no sum link has any earlier sum wiring cleared.
        if (depId.isEmptyOrNull()) {
            if (f->AgrObjLink())
                f->SetAgrObjLink(nullptr);
            if (f->AgrFld())
                f->SetAgrFld(nullptr);
            continue;
        }
        TObjLink *l = ChildList.GetById(VarToIntNotNull(depId));
        TFld *agr = nullptr;
        QString fault;
        if (!l)
            fault = FormatStr(QStringLiteral("Поле \"%s\" объекта \"%s\" суммирует по связи с кодом %d, "
                                             "но такой связи у объекта нет."),
                              {f->Capt(), Capt(), depId});
        else if (!(agr = DB->ObjList->FindFldById(f->FldIdAgr().isEmptyOrNull() ? 0 : VarToIntNotNull(f->FldIdAgr())))
                 || agr->Obj() != l->ChildFld()->Obj())
            fault = FormatStr(QStringLiteral("Поле \"%s\" объекта \"%s\" суммирует поле с кодом %s, "
                                             "которого нет у объекта связи \"%s\"."),
                              {f->Capt(), Capt(),
                               f->FldIdAgr().isEmptyOrNull() ? QStringLiteral("(пусто)") : f->FldIdAgr().toString(),
                               l->Capt()});
        // Without a report the fault raises; with one, it is reported under the field's own row
        // and the field gets no new sum wiring.
        if (!fault.isEmpty()) {
            if (!AReport)
                RaiseExceptionPos(QStringLiteral("TObj.LoadDepAgr: ") + fault);
            AReport(fldProblem(Id(), f, fault));
            continue;
        }
        f->SetAgrObjLink(l);
        f->SetAgrFld(agr);
    }
}

// For each stored, non-virtual link field, copies the parent object and FK rule of the link that
// uses the field. The links come from ParentList, which the other objects' LoadDepAgr fill, so
// this must run after all of those.
void TObj::SetFldFKData(const TRowProblemReport &AReport)
{
    for (TFld *f : FldList) {
        if (f->FldType() != ftFK || f->Virt())
            continue;
        TObjLink *l = ParentList.GetByFld(f);
        if (!l) {
            const QString fault = FormatStr(
                QStringLiteral("У ссылочного поля \"%s\" объекта \"%s\" нет связи с объектом."), {f->Capt(), Capt()});
            if (!AReport)
                RaiseExceptionPos(QStringLiteral("TObj.SetFldFKData: ") + fault);
            AReport(fldProblem(Id(), f, fault));
            continue;
        }
        f->SetFKObj(l->ParentObj());
        f->SetFKRule(l->FKRule());
    }
}

namespace {

// The field with that id for a formula or a template: an error naming it
// when the catalogue has none.
TFld *loadedFld(int AFldId, const TRowProblemReport &AReport, int &ACause)
{
    // Without a report, GetFldById raises its own error. With one, a miss stores the id in ACause
    // before raising, so the caller's handler can tie the problem to that field's problem.
    if (!AReport)
        return DB->ObjList->GetFldById(AFldId);
    if (TFld *f = DB->ObjList->FindFldById(AFldId))
        return f;
    ACause = AFldId;
    RaiseExceptionPosFmt(QStringLiteral("Поле с кодом %d не найдено среди полей объектов."), {AFldId});
}

QString faultText(const std::exception &AError) { return LoadProblemText(AError); }

}  // namespace

// Rebuilds each formula field's tree from its FRMLTREE rows, and each field-reading node's path
// from FRMLTRPT. Rows come by ascending left bound, the order AddFormulaTreeNode needs, so the
// first row becomes the root.
void TObj::LoadFormuls(const TRowProblemReport &AReport)
{
    TIBSQL &q = *m_ibsqls;
    TIBSQL &q2 = *m_ibsqls2;
    q.SetText(QStringLiteral("select * from FRMLTREE where FLD_ID = :FLD_ID order by FRMLTREE_LFT"));
    q2.SetText(QStringLiteral("select FLD_ID from FRMLTRPT where FRMLTREE_ID = :FRMLTREE_ID order by FRMLTRPT_ID"));
    for (TFld *f : FldList) {
        if (!f->HasFormula()) {
            f->Formula.Clear();
            continue;
        }
        TCursorGuard open(q);
        q.SetParam(QStringLiteral("FLD_ID"), f->Id());
        q.ExecQuery();
        f->Formula.Clear();
        // badRow follows the last node read, so a report names the row where the fault arose;
        // cause stays 0 unless a field id was not found.
        int badRow = 0;
        int cause = 0;
        try {
            while (!q.Eof()) {
                auto node = std::make_unique<TFormulaTree>();
                node->CopyDataFrom(q);
                badRow = node->Id();
                // A function the program does not know cannot be computed.
                if (AReport && !node->FuncId().isEmptyOrNull())
                    node->Func();
                const Variant fv = node->FldValueId();
                if (!fv.isEmptyOrNull()) {
                    node->SetFldValue(loadedFld(VarToIntNotNull(fv), AReport, cause));
                    // The path is read only for nodes that read a field and are marked as having a
                    // path.
                    if (node->HasPath()) {
                        TCursorGuard openPath(q2);
                        q2.SetParam(QStringLiteral("FRMLTREE_ID"), node->Id());
                        q2.ExecQuery();
                        while (!q2.Eof()) {
                            node->Path.Add(loadedFld(q2.Fields(0).AsInteger(), AReport, cause));
                            q2.Next();
                        }
                    }
                }
                // A later row that fits nowhere in the tree raises a structure error for this
                // field.
                if (!f->Formula.FormulaTreeRoot)
                    f->Formula.FormulaTreeRoot = std::move(node);
                else if (!AddFormulaTreeNode(f->Formula.FormulaTreeRoot.get(), node))
                    RaiseExceptionPosFmt(
                        QStringLiteral("TObj.LoadFormuls: Нарушение структуры дерева формулы для поля \"%s\"."),
                        {f->Capt()});
                q.Next();
            }
        } catch (const std::exception &e) {
            // Without a report the error propagates. With one, the field's whole formula is
            // dropped, so no partial tree is left, and the problem is reported.
            if (!AReport)
                throw;
            f->Formula.Clear();
            TLoadProblem p;
            p.Kind = QStringLiteral("Формула");
            p.Table = QStringLiteral("FRMLTREE");
            p.RowId = badRow;
            p.ObjId = Id();
            p.FldId = f->Id();
            p.CauseFldId = cause;
            p.Text = faultText(e);
            AReport(std::move(p));
        }
    }
}

// Rebuilds this object's value template from OBJVALUE rows in id order. A path walks from this
// object along link fields: each step must be a field of the object reached so far and must point
// at another object, and the final field is looked up in the last object reached. Because the walk
// reads FKObj, SetFldFKData must have run first.
void TObj::LoadTempl(const TRowProblemReport &AReport)
{
    TIBSQL &q = *m_ibsqls;
    TIBSQL &q2 = *m_ibsqls2;
    q.SetText(QStringLiteral("select * from OBJVALUE where OBJ_ID = :OBJ_ID order by OBJVALUE_ID"));
    q2.SetText(QStringLiteral("select * from OBJVALPT where OBJVALUE_ID = :OBJVALUE_ID order by OBJVALPT_ID"));
    TemplFldList.Clear();
    TCursorGuard open(q);
    q.SetParam(QStringLiteral("OBJ_ID"), Id());
    q.ExecQuery();
    while (!q.Eof()) {
        auto v = std::make_unique<TObjValue>();
        v->CopyDataFrom(q);
        v->SetObj(this);
        // cause holds a field id only while that id is being looked up, so a report names it only
        // when the lookup itself failed; a path step that exists but points nowhere leaves it 0.
        int cause = 0;
        try {
            try {
                const TObj *o = this;
                if (v->HasPath()) {
                    TCursorGuard openPath(q2);
                    q2.SetParam(QStringLiteral("OBJVALUE_ID"), v->Id());
                    q2.ExecQuery();
                    while (!q2.Eof()) {
                        cause = q2.FieldByName(QStringLiteral("FLD_ID")).AsInteger();
                        TFld *step = o->GetFldById(cause);
                        cause = 0;
                        v->Path.Add(step);
                        o = step->FKObj();
                        if (!o)
                            RaiseExceptionPosFmt(
                                QStringLiteral("Поле \"%s\" в пути шаблона не ссылается на другой объект."),
                                {step->Capt()});
                        q2.Next();
                    }
                }
                cause = v->FldId();
                v->SetFld(o->GetFldById(cause));
            } catch (...) {
                // Any failure is raised again with a message that names this object.
                RaiseExceptionPosFmt(QStringLiteral("Объект \"%s\": Загрузка шаблона."), {Capt()});
            }
        } catch (const std::exception &e) {
            // Without a report the error propagates; with one, the element is reported and left
            // out of the template, and reading goes on with the next row.
            if (!AReport)
                throw;
            TLoadProblem p;
            p.Kind = QStringLiteral("Шаблон");
            p.Table = QStringLiteral("OBJVALUE");
            p.RowId = v->Id();
            p.ObjId = Id();
            p.CauseFldId = cause;
            p.Item = FormatStr(QStringLiteral("Шаблон объекта \"%s\""), {Capt()});
            p.Text = faultText(e);
            p.LeftOut << FormatStr(QStringLiteral("элемент %d шаблона объекта \"%s\""), {v->Id(), Capt()});
            AReport(std::move(p));
            q.Next();
            continue;
        }
        TemplFldList.Add(std::move(v));
        q.Next();
    }
}

TFld *TObj::GetFldByField(const QString &AField) const
{
    // Rewords the list's not-found error with this object's caption; other exceptions pass through
    // unchanged.
    try {
        return FldList.GetFldByField(AField);
    } catch (const ExceptionPos &) {
        RaiseExceptionPosFmt(QStringLiteral("TObj.GetFldByField: В объекте \"%s\" поле с именем \"%s\" не найдено."),
                             {Capt(), AField});
    }
}

TFld *TObj::GetFldById(int AId) const
{
    try {
        return FldList.GetFldById(AId);
    } catch (const ExceptionPos &) {
        RaiseExceptionPosFmt(QStringLiteral("TObj.GetFldById: В объекте \"%s\" поле с кодом \"%d\" не найдено."),
                             {Capt(), AId});
    }
}

TFld *TObj::GetFldBySId(const QString &ASId) const
{
    try {
        return FldList.GetFldBySId(ASId);
    } catch (const ExceptionPos &) {
        RaiseExceptionPosFmt(
            QStringLiteral("TObj.GetFldBySId: В объекте \"%s\" поле с идентификатором \"%s\" не найдено."),
            {Capt(), ASId});
    }
}

int TObj::GetNewId() const
{
    // A new key value comes from DB->GetGenId, given the key field's name; an object without a key
    // field raises.
    if (!PKFld)
        RaiseExceptionPosFmt(QStringLiteral("TObj.GetNewId: У объекта \"%s\" нет ключевого поля."), {Capt()});
    return DB->GetGenId(PKFld->Field());
}

TObjLink *TObj::GetObjTreeLink() const
{
    // Returns the first link in ParentList whose parent object is a tree; with none, it raises.
    for (TObjLink *l : ParentList)
        if (l->ParentObj() && l->ParentObj()->Tree())
            return l;
    RaiseExceptionPosFmt(QStringLiteral("TObj.GetObjTreeLink: У объекта \"%s\" связь с иерархией не найдена."),
                         {Capt()});
}

void TObj::RemoveFld(TFld *AFld)
{
    // Ignores null and fields of other objects; Forget removes the field and clears whatever
    // refers to it in any object.
    if (!AFld || FldList.IndexOf(AFld) < 0)
        return;
    TObjList::TGone gone;
    gone.Flds.insert(AFld);
    DB->ObjList->Forget(std::move(gone));
}

void TObj::RemoveChildLink(TObjLink *ALink)
{
    // Ignores null and links this object does not own; Forget frees the link and clears the
    // references to it.
    if (!ALink || ChildList.IndexOf(ALink) < 0)
        return;
    TObjList::TGone gone;
    gone.Links.insert(ALink);
    DB->ObjList->Forget(std::move(gone));
}

// ---- TObjList ---------------------------------------------------------------

void InstallCatalogue(TDB &ADB) { ADB.SetCatalogue(std::make_unique<TObjList>()); }

bool TObjList::Remove(const TObj *AObj)
{
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const auto &o) { return o.get() == AObj; });
    // An object not in the list gives false; otherwise Forget frees it together with its fields
    // and links.
    if (it == m_items.end())
        return false;
    TGone gone;
    gone.Objs.insert(AObj);
    Forget(std::move(gone));
    return true;
}

namespace {

// True when a node of the formula reads one of AFlds, or goes along a path
// through one of them or through one of AUnlinked (a link field whose link
// goes: it leads nowhere any more).
bool formulaReads(const TFormulaTree *ANode, const std::set<const TFld *> &AFlds,
                  const std::set<const TFld *> &AUnlinked)
{
    if (!ANode)
        return false;
    if (AFlds.count(ANode->FldValue()))
        return true;
    for (const TFld *p : ANode->Path)
        if (AFlds.count(p) || AUnlinked.count(p))
            return true;
    for (const auto &c : ANode->FormulaTreeList)
        if (formulaReads(c.get(), AFlds, AUnlinked))
            return true;
    return false;
}

}  // namespace

// Takes the items named to go, adds what cannot stay without them, clears every reference that
// staying items hold to them, and frees them.
void TObjList::Forget(TGone AGone)
{
    // What goes with what is named: an object's fields and links, a link
    // whose field or either object goes.
    for (const TObj *o : AGone.Objs) {
        for (const TFld *f : o->FldList)
            AGone.Flds.insert(f);
        for (const TObjLink *l : o->ParentList)
            AGone.Links.insert(l);
    }
    // Any object's link goes when its parent object, its child field or the child field's object
    // goes.
    for (const auto &o : m_items)
        for (const TObjLink *l : o->ChildList) {
            const TFld *child = l->ChildFld();
            if (AGone.Objs.count(o.get()) || AGone.Flds.count(child) || (child && AGone.Objs.count(child->Obj())))
                AGone.Links.insert(l);
        }
    if (AGone.Empty())
        return;
    // A link field that stays while its link goes leads nowhere: paths
    // through it are broken.
    std::set<const TFld *> unlinked;
    // unlinked is computed before anything is freed, because it reads the child fields of the gone
    // links.
    for (const TObjLink *l : AGone.Links)
        if (l->ChildFld() && !AGone.Flds.count(l->ChildFld()))
            unlinked.insert(l->ChildFld());
    // OnBeforeFree runs once, before any item is freed.
    if (OnBeforeFree)
        OnBeforeFree();

    // Within this loop a gone item is only compared by address and never read, so an earlier
    // object's turn may already have freed it.
    for (const auto &o : m_items) {
        TObj *obj = o.get();
        const bool objGoes = AGone.Objs.count(obj) > 0;
        for (const TObjLink *l : AGone.Links)
            obj->ParentList.Extract(l);
        // A going object frees its own links with itself.
        if (!objGoes) {
            // The links are copied first, because Extract changes ChildList while it is being
            // walked.
            std::vector<TObjLink *> links(obj->ChildList.begin(), obj->ChildList.end());
            for (TObjLink *l : links)
                if (AGone.Links.count(l)) {
                    obj->ChildList.Extract(l);
                    delete l;
                }
        }
        for (TFld *f : obj->FldList) {
            if (AGone.Objs.count(f->FKObj()))
                f->SetFKObj(nullptr);
            if (AGone.Links.count(f->AgrObjLink()))
                f->SetAgrObjLink(nullptr);
            if (AGone.Flds.count(f->AgrFld()))
                f->SetAgrFld(nullptr);
            // A formula that reads a gone field, or runs a path through a gone field or through a
            // link field whose link goes, is dropped whole.
            if (formulaReads(f->Formula.FormulaTreeRoot.get(), AGone.Flds, unlinked))
                f->Formula.Clear();
        }
        // Template elements whose field or path step goes, or whose path passes through a link
        // field left without its link, are freed.
        obj->TemplFldList.RemoveIf([&](const TObjValue *v) {
            if (AGone.Flds.count(v->Fld()))
                return true;
            for (const TFld *p : v->Path)
                if (AGone.Flds.count(p) || unlinked.count(p))
                    return true;
            return false;
        });
        if (!objGoes) {
            // The fields are copied first, because Remove changes FldList while it is being
            // walked.
            std::vector<TFld *> flds(obj->FldList.begin(), obj->FldList.end());
            for (TFld *f : flds)
                if (AGone.Flds.count(f)) {
                    // PKFld is reset so that it does not point at the field being freed.
                    if (obj->PKFld == f)
                        obj->PKFld = nullptr;
                    obj->FldList.Remove(f);
                }
        }
    }
    // Gone objects are destroyed last, after every reference to them has been cleared.
    std::erase_if(m_items, [&](const std::unique_ptr<TObj> &o) { return AGone.Objs.count(o.get()) > 0; });
}

namespace {

// Frees the statements the objects of a list read with, once a load is
// over, however it ends.
struct LoadStatementsRelease {
    const TObjList &list;
    ~LoadStatementsRelease()
    {
        for (const auto &o : list)
            o->ReleaseLoadStatements();
    }
};

}  // namespace

// Reloads one object without reporting, so any fault raises. Its fields and links load first; then
// parents whose links into it are new or gone read their links again; only after that are the FK
// data, formulas and template loaded, since they use those links.
void TObjList::ReloadObj(TObj *AObj)
{
    const LoadStatementsRelease release{*this};
    AObj->LoadFields();
    AObj->LoadDepAgr();
    // The links through this object's fields belong to their parents: a
    // parent reads them again when one of its links is new or gone.
    std::set<int> parents;
    {
        std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
        q->SetText(QStringLiteral("select D.DEP_ID, D.OBJ_ID from DEP D join FLD F on F.FLD_ID = D.FLD_ID "
                                  "where F.OBJ_ID = :OBJ_ID"));
        q->SetParam(QStringLiteral("OBJ_ID"), AObj->Id());
        TCursorGuard open(*q);
        q->ExecQuery();
        // E.g. DEP rows 5 (owner object 2) and 7 (owner 3) use this object's fields, and
        // ParentList holds links 5 and 9 (parent object 4): link 7 is new, so object 3 reloads,
        // and link 9 has no row, so object 4 reloads as well.
        std::set<int> stored;
        while (!q->Eof()) {
            stored.insert(q->Fields(0).AsInteger());
            if (!AObj->ParentList.GetById(q->Fields(0).AsInteger()))
                parents.insert(q->Fields(1).AsInteger());
            q->Next();
        }
        for (TObjLink *l : AObj->ParentList)
            if (!stored.count(l->Id()) && l->ParentObj())
                parents.insert(l->ParentObj()->Id());
    }
    // GetObjById raises if a parent object is not in the list.
    for (int id : parents)
        GetObjById(id)->LoadDepAgr();
    AObj->SetFldFKData();
    AObj->LoadFormuls();
    AObj->LoadTempl();
}

struct TObjList::TLoadState {
    // A problem found by a load step, kept until the step is over; Origin
    // is the problem it follows from (-1 when it is one of its own).
    struct TPending {
        TLoadProblem Problem;
        int Origin = -1;
    };
    std::vector<TPending> Pending;
    // The fields left out so far, with the problem that left each out.
    std::map<int, size_t> GoneFlds;
    // Hands each problem to report() for the whole of Load.
    TRowProblemReport Report;
};

namespace {

QString fldItem(const TFld *AFld)
{
    return AFld->Obj() ? AFld->Obj()->Capt() + QLatin1Char('.') + AFld->Capt() : AFld->Capt();
}

}  // namespace

// Keeps the problem pending until the step ends. When CauseFldId names a field already left out,
// Origin points at the problem that left it out, so this problem is folded into that one instead
// of standing alone.
void TObjList::report(TLoadState &AState, TLoadProblem AProblem)
{
    TLoadState::TPending p;
    if (AProblem.CauseFldId) {
        const auto it = AState.GoneFlds.find(AProblem.CauseFldId);
        if (it != AState.GoneFlds.end())
            p.Origin = int(it->second);
    }
    p.Problem = std::move(AProblem);
    AState.Pending.push_back(std::move(p));
}

void TObjList::leaveOutReported(TLoadState &AState)
{
    // Runs between load steps and takes all pending problems, leaving Pending empty.
    std::vector<TLoadState::TPending> pending;
    pending.swap(AState.Pending);
    for (TLoadState::TPending &p : pending) {
        TFld *f = p.Problem.FldId ? FindFldById(p.Problem.FldId) : nullptr;
        // A missing Item is taken from the problem's field, or else built from the table and row
        // id, e.g. "DEP 17".
        if (p.Problem.Item.isEmpty())
            p.Problem.Item = f ? fldItem(f) : p.Problem.Table + QLatin1Char(' ') + QString::number(p.Problem.RowId);
        size_t at;
        // A consequence adds what it names (its own LeftOut, or else its lower-cased kind and
        // quoted item) to its origin's LeftOut, skipping repeats.
        if (p.Origin >= 0) {
            at = size_t(p.Origin);
            const QStringList what =
                p.Problem.LeftOut.isEmpty()
                    ? QStringList{p.Problem.Kind.toLower() + QStringLiteral(" \"") + p.Problem.Item + QLatin1Char('"')}
                    : p.Problem.LeftOut;
            for (const QString &w : what)
                if (!m_problems[at].LeftOut.contains(w))
                    m_problems[at].LeftOut << w;
        } else {
            m_problems.push_back(std::move(p.Problem));
            at = m_problems.size() - 1;
        }
        // A problem that names a field still loaded leaves that field out, with everything that
        // needs it, under the problem it was filed as.
        if (f) {
            TGone g;
            g.Flds.insert(f);
            leaveOut(AState, std::move(g), at);
        }
    }
}

void TObjList::leaveOut(TLoadState &AState, TGone AGone, size_t AProblem)
{
    // Whatever needs what goes, goes with it: an object's fields and links;
    // a link's field; an object whose key field goes; a field whose formula
    // reads what goes, or whose sum runs over it.
    for (bool changed = true; changed;) {
        changed = false;
        auto addFld = [&](const TFld *f) { changed |= f && AGone.Flds.insert(f).second; };
        auto addLink = [&](const TObjLink *l) { changed |= l && AGone.Links.insert(l).second; };
        auto addObj = [&](const TObj *o) { changed |= o && AGone.Objs.insert(o).second; };
        // Passes repeat until one adds nothing; each pass walks copies of the sets, because adding
        // to them changes them.
        for (const TObj *o : std::set<const TObj *>(AGone.Objs)) {
            for (const TFld *f : o->FldList)
                addFld(f);
            for (const TObjLink *l : o->ParentList)
                addLink(l);
            for (const TObjLink *l : o->ChildList)
                addLink(l);
        }
        // A link that goes takes its child field along only when that field is a link field.
        for (const TObjLink *l : std::set<const TObjLink *>(AGone.Links))
            if (l->ChildFld() && isLinkFld(l->ChildFld()))
                addFld(l->ChildFld());
        // Losing its key field takes the whole object.
        for (const TFld *f : std::set<const TFld *>(AGone.Flds))
            if (f->Obj() && f->Obj()->PKFld == f)
                addObj(f->Obj());
        // Here every gone link's child field counts as unlinked, even a field that goes itself.
        std::set<const TFld *> unlinked;
        for (const TObjLink *l : AGone.Links)
            if (l->ChildFld())
                unlinked.insert(l->ChildFld());
        for (const auto &o : m_items) {
            for (const TObjLink *l : o->ChildList)
                if (AGone.Flds.count(l->ChildFld()) || AGone.Objs.count(o.get()))
                    addLink(l);
            for (const TFld *f : o->FldList)
                if (AGone.Links.count(f->AgrObjLink()) || AGone.Flds.count(f->AgrFld())
                    || formulaReads(f->Formula.FormulaTreeRoot.get(), AGone.Flds, unlinked))
                    addFld(f);
        }
    }

    // All the notes go into the single problem that was given.
    TLoadProblem &p = m_problems[AProblem];
    auto note = [&](const QString &AText) {
        if (!p.LeftOut.contains(AText))
            p.LeftOut << AText;
    };
    // Named in the catalogue's order, the row's own field first: the first
    // item is the one the row itself broke, whatever the sets' order.
    auto noteFld = [&](const TFld *f) {
        // Fields of a gone object are covered by the object's own note.
        if (!AGone.Objs.count(f->Obj()))
            note(FormatStr(QStringLiteral("поле \"%s\""), {fldItem(f)}));
    };
    for (const TFld *f : AGone.Flds)
        if (p.FldId && f->Id() == p.FldId)
            noteFld(f);
    for (const auto &o : m_items)
        if (AGone.Objs.count(o.get()))
            note(FormatStr(QStringLiteral("объект \"%s\""), {o->Capt()}));
    for (const auto &o : m_items)
        for (const TFld *f : o->FldList)
            if (AGone.Flds.count(f))
                noteFld(f);
    // A link is named only when neither its parent object nor its child field is named already.
    for (const auto &o : m_items)
        for (const TObjLink *l : o->ChildList)
            if (AGone.Links.count(l) && !AGone.Objs.count(l->ParentObj()) && !AGone.Flds.count(l->ChildFld()))
                note(FormatStr(QStringLiteral("связь \"%s\""), {l->Capt()}));
    for (const auto &o : m_items) {
        if (AGone.Objs.count(o.get()))
            continue;
        for (int i = 0; i < o->TemplFldList.Count(); ++i) {
            const TObjValue *v = o->TemplFldList[i];
            bool hit = AGone.Flds.count(v->Fld()) > 0;
            for (const TFld *s : v->Path)
                hit = hit || AGone.Flds.count(s) > 0;
            // note skips repeated texts, so any number of hit elements in one object give a single
            // entry for that object.
            if (hit)
                note(FormatStr(QStringLiteral("часть шаблона объекта \"%s\""), {o->Capt()}));
        }
    }
    // GoneFlds keeps the first problem recorded for each field, since emplace does not overwrite.
    // Dropping the field from the load index makes later FindFldById calls miss it, so rows that
    // refer to it are reported with it as their cause and fold into this problem.
    for (const TFld *f : AGone.Flds) {
        AState.GoneFlds.emplace(f->Id(), AProblem);
        m_loadIndex.remove(f->Id());
    }
    // The notes above read the items while they are still in place; only then is the whole set
    // forgotten.
    Forget(std::move(AGone));
}

void TObjList::AddLoadProblem(TLoadProblem AProblem)
{
    // A problem with the same table, row and text as one already held is dropped.
    for (const TLoadProblem &p : m_problems)
        if (p.Table == AProblem.Table && p.RowId == AProblem.RowId && p.Text == AProblem.Text)
            return;
    m_problems.push_back(std::move(AProblem));
}

// Reads the whole catalogue into this list, reporting and leaving out faulty rows instead of
// raising. A step only collects problems, and leaving out happens between steps, so the objects'
// lists do not change under a step's loop.
void TObjList::Load()
{
    // The items find the catalogue through the session (DB->ObjList) while
    // they resolve their references. Point it at this list for the load, so
    // that a list other than the session's own loads on its own items.
    struct SessionListScope {
        TObjList *saved;
        ~SessionListScope() { DB->ObjList = saved; }
    } sessionList{DB->ObjList};
    DB->ObjList = this;
    const LoadStatementsRelease release{*this};
    // Nothing is built on a list being loaded.
    struct BeforeFreeScope {
        std::function<void()> &hook;
        std::function<void()> saved;
        ~BeforeFreeScope() { hook = std::move(saved); }
    } beforeFree{OnBeforeFree, std::exchange(OnBeforeFree, nullptr)};

    TLoadState state;
    state.Report = [this, &state](TLoadProblem p) { report(state, std::move(p)); };

    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
    Clear();
    q->SetText(QStringLiteral("select count(*) from OBJ"));
    q->ExecQuery();
    // The number of object rows scales the progress of the first phase.
    const int n0 = q->Fields(0).AsInteger();
    q->Close();

    // Objects without a key field, with the problem that leaves each out.
    std::vector<std::pair<int, size_t>> keyless;
    q->SetText(QStringLiteral("select * from OBJ"));
    q->ExecQuery();
    while (!q->Eof()) {
        auto o = std::make_unique<TObj>(*q);
        o->CopyDataFrom(*q);
        // Each object's fields are read as soon as the object arrives, so its key field can be
        // checked before it joins the list.
        o->LoadFields();
        if (NotifyPosition)
            NotifyPosition(q->RecordCount() / 3, n0);
        // An object without a key field is not added and is destroyed with o at the end of the
        // iteration; its fields are still mapped to its problem, so rows that refer to them fold
        // into it.
        if (!o->PKFld) {
            TLoadProblem p;
            p.Kind = QStringLiteral("Объект");
            p.Table = QStringLiteral("OBJ");
            p.RowId = o->Id();
            p.ObjId = o->Id();
            p.Item = o->Capt();
            p.Text = QStringLiteral("У объекта нет ключевого поля.");
            p.LeftOut << FormatStr(QStringLiteral("объект \"%s\""), {o->Capt()});
            m_problems.push_back(std::move(p));
            keyless.emplace_back(o->Id(), m_problems.size() - 1);
            for (const TFld *f : o->FldList)
                state.GoneFlds.emplace(f->Id(), m_problems.size() - 1);
        } else {
            Add(std::move(o));
        }
        q->Next();
    }
    q->Close();

    // Links, formulas and templates look fields up by id across the whole
    // catalogue: index them once for the rest of the load.
    struct IndexScope {
        QHash<int, TFld *> &index;
        ~IndexScope() { index.clear(); }
    } scope{m_loadIndex};
    // When two fields share an id, the first one indexed is kept; IndexScope empties the index
    // when Load ends, so later lookups scan the objects again.
    for (const auto &o : m_items)
        for (TFld *f : o->FldList)
            if (!m_loadIndex.contains(f->Id()))
                m_loadIndex.insert(f->Id(), f);

    // A field of a type the program does not know.
    for (const auto &o : m_items)
        for (TFld *f : o->FldList)
            try {
                // Called only for its check: an unknown type code raises, and the field is
                // reported under its own row.
                f->FldType();
            } catch (const std::exception &e) {
                report(state, fldProblem(o->Id(), f, faultText(e)));
            }
    leaveOutReported(state);
    // The link fields that point at an object left out go with it.
    for (const auto &[objId, problem] : keyless) {
        // Links owned by a keyless object cannot stay, so their child fields, which belong to
        // other objects, are left out under that object's problem.
        q->SetText(QStringLiteral("select FLD_ID from DEP where OBJ_ID = :OBJ_ID"));
        q->SetParam(QStringLiteral("OBJ_ID"), objId);
        TGone g;
        {
            TCursorGuard open(*q);
            q->ExecQuery();
            for (; !q->Eof(); q->Next())
                if (TFld *f = FindFldById(q->Fields(0).AsInteger()))
                    g.Flds.insert(f);
        }
        if (!g.Empty())
            leaveOut(state, std::move(g), problem);
    }

    // The count is taken once; the list stays unchanged during the step because problems only
    // pend.
    const int n = Count();
    for (int i = 0; i < n; ++i) {
        m_items[size_t(i)]->LoadDepAgr(state.Report);
        if (NotifyPosition)
            NotifyPosition(i / 3 + n / 3, n);
    }
    // The order matters: SetFldFKData reads ParentList, which all the LoadDepAgr calls fill;
    // formulas rely on that wiring; templates read the FK objects that SetFldFKData sets.
    leaveOutReported(state);
    for (const auto &o : m_items)
        o->SetFldFKData(state.Report);
    leaveOutReported(state);
    for (const auto &o : m_items)
        o->LoadFormuls(state.Report);
    leaveOutReported(state);
    const int n2 = Count();
    for (int k = 0; k < n2; ++k) {
        m_items[size_t(k)]->LoadTempl(state.Report);
        if (NotifyPosition)
            NotifyPosition(k / 3 + 2 * (n2 / 3), n2);
    }
    leaveOutReported(state);
    // Every field id left out during the load is kept, including the fields of keyless objects.
    for (const auto &[id, problem] : state.GoneFlds)
        m_leftOutFlds.insert(id);
}

TObj *TObjList::GetObjById(int AObjId) const
{
    // The Get lookups raise when nothing matches, while the Find lookups return null.
    for (const auto &o : m_items)
        if (o->Id() == AObjId)
            return o.get();
    RaiseExceptionPosFmt(QStringLiteral("Объект с кодом \"%d\" не найден."), {AObjId});
}

TObj *TObjList::GetObjByTable(const QString &AObjTable) const
{
    for (const auto &o : m_items)
        if (o->Table() == AObjTable)
            return o.get();
    RaiseExceptionPosFmt(QStringLiteral("Объект с таблицей \"%s\" не найден."), {AObjTable});
}

TFld *TObjList::GetFldById(int AFldId) const
{
    // During a load the index answers first, and a miss still falls back to scanning the objects.
    if (!m_loadIndex.isEmpty())
        if (TFld *f = m_loadIndex.value(AFldId))
            return f;
    for (const auto &o : m_items)
        for (TFld *f : o->FldList)
            if (f->Id() == AFldId)
                return f;
    RaiseExceptionPosFmt(QStringLiteral("Поле с кодом \"%d\" среди объектов не найдено."), {AFldId});
}

TObj *TObjList::FindObjById(int AObjId) const
{
    for (const auto &o : m_items)
        if (o->Id() == AObjId)
            return o.get();
    return nullptr;
}

TFld *TObjList::FindFldById(int AFldId) const
{
    // While the load index is filled it alone answers, so a field that leaveOut dropped from it is
    // not found.
    if (!m_loadIndex.isEmpty())
        return m_loadIndex.value(AFldId);
    for (const auto &o : m_items)
        for (TFld *f : o->FldList)
            if (f->Id() == AFldId)
                return f;
    return nullptr;
}

TObjLink *TObjList::FindObjLinkById(int AObjLinkId) const
{
    for (const auto &o : m_items)
        if (TObjLink *l = o->ChildList.GetById(AObjLinkId))
            return l;
    return nullptr;
}

TObjLink *TObjList::GetObjLinkById(int AObjLinkId) const
{
    for (const auto &o : m_items)
        if (TObjLink *l = o->ChildList.GetById(AObjLinkId))
            return l;
    RaiseExceptionPosFmt(QStringLiteral("Связь с кодом %d среди объектов не найдена."), {AObjLinkId});
}
