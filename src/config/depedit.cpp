/*
 * Saves and deletes catalogue links from the link card TAtrDep. A new link is made by building the
 * child object's foreign-key field record the way the field card would, posting it through
 * PostFld, and then finding the link the catalogue gained for that field. A saved link cannot
 * change its rule, child object or column. Switching DEP_DELTR creates or drops the foreign-key
 * trigger, and a change of DEP_MAIN refreshes the guards, all in one write transaction that
 * restores the card's values on failure. Deleting a link means deleting its child field.
 */
#include "depedit.h"

#include "atrfld.h"
#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/schema.h"
#include "db/tableguard.h"
#include "db/tdb.h"
#include "fldedit.h"
#include "fldtypes.h"

namespace {

// The refusal carries the card control so that the message can be tied to it.
[[noreturn]] void refuse(const QString &AMsg, TAtrItem *AItem) { throw ECheckFldException(AMsg, AItem); }

// A linear search of the loaded catalogue; it returns null for an empty or null id and for an id
// that is not loaded.
TObj *objOf(const Variant &AId)
{
    if (AId.isEmptyOrNull())
        return nullptr;
    for (const auto &o : *DB->ObjList)
        if (o->Id() == VarToIntNotNull(AId))
            return o.get();
    return nullptr;
}

TObjLink *newLink(TAtrDep &A)
{
    TAtrItem *childItem = A.Item("OBJ_ID_V");
    // An empty child object is reported at its control through RaiseCheckInsertAtrItem before any
    // lookup.
    if (childItem->Value().isEmptyOrNull())
        A.RaiseCheckInsertAtrItem(childItem);
    TObj *child = objOf(childItem->Value());
    TObj *parent = objOf(A.Item("OBJ_ID")->Value());
    if (!child)
        refuse(QStringLiteral("Подчинённый объект не найден в каталоге."), childItem);
    // A missing parent is a plain error that is not tied to any control.
    if (!parent)
        RaiseExceptionPos(QStringLiteral("Главный объект связи не найден в каталоге."));
    // The link field of the child, as the field card would make it.
    TAtrFld f;
    f.SetObj(DB->ObjList->GetObjByTable(QStringLiteral("FLD")));
    // Defaults for a new field of the child object, taken through the OBJ-to-FLD child link.
    f.SetDefaultValues(
        DB->ObjList->GetObjByTable(QStringLiteral("OBJ"))->ChildList.GetByChiObjTable(QStringLiteral("FLD")),
        child->Id());
    f.Item("FLDTYPE_ID")->SetValue(DB->FldTypeToCode(ftFK));
    f.Item("OBJ_ID_V")->SetValue(parent->Id());
    // A column name is set only when the card gives one; otherwise the default stays.
    if (!A.Item("FLD_FIELD_V")->Value().isEmptyOrNull())
        f.Item("FLD_FIELD")->SetValue(A.Item("FLD_FIELD_V")->Value());
    f.Item("FLD_CAPT")->SetValue(A.Item("FLD_CAPT_V")->Value());
    f.Item("FLD_NOTNULL")->SetValue(IsOn(A.Item("FLD_NOTNULL_V")->Value()));
    f.Item("FKRULE_ID_V")->SetValue(A.Item("FKRULE_ID")->Value());
    f.Item("FLD_SYS")->SetValue(IsOn(A.Item("DEP_SYS")->Value()));
    f.Item("FLD_ROADDACC")->SetValue(true);
    f.Item("FLD_ROEDTACC")->SetValue(true);
    TFld *fld = nullptr;
    try {
        fld = PostFld(f, &A);
    } catch (const ECheckFldException &e) {
        // A refusal of the field record is shown at the link card's own
        // control for the same value.
        TAtrItem *at = e.AtrItem;
        if (at == f.Item("FLD_FIELD"))
            at = A.Item("FLD_FIELD_V");
        else if (at == f.Item("FLD_CAPT"))
            at = A.Item("FLD_CAPT_V");
        else if (at == f.Item("FKRULE_ID_V"))
            at = A.Item("FKRULE_ID");
        else if (at == f.Item("OBJ_ID_V") || (at && at->Fld && at->Fld->Obj() != A.Obj()))
            at = childItem;
        // Same message; items that match none of the cases above keep the field record's own
        // control.
        throw ECheckFldException(e.Message(), at);
    }
    A.Item("FLD_FIELD_V")->InitValue(fld->Field(), false);
    // The link is found by its field among the child's parent links.
    TObjLink *l = child->ParentList.GetByFld(fld);
    if (!l)
        RaiseExceptionPos(QStringLiteral("Связь сохранена, но в каталоге её нет: откройте конфигуратор заново."));
    return l;
}

}  // namespace

TObjLink *PostDep(TAtrDep &AAtr)
{
    TAtrDep &A = AAtr;
    if (A.New)
        return newLink(A);
    // The catalogue object receives the card's values only after the commit.
    TObjLink *saved = DB->ObjList->GetObjLinkById(A.RecId());
    TFld *childFld = saved->ChildFld();
    TObj *parent = saved->ParentObj();
    if (!childFld || !childFld->Obj() || !parent || !parent->PKFld)
        RaiseExceptionPos(QStringLiteral("Связь в каталоге неполна: откройте конфигуратор заново."));
    // The foreign key and the column stay as they were made.
    for (const auto &[field, msg] : {std::pair{"FKRULE_ID", "Правило сохранённой связи изменить нельзя."},
                                     std::pair{"OBJ_ID_V", "Подчинённый объект сохранённой связи изменить нельзя."},
                                     std::pair{"FLD_FIELD_V", "Столбец сохранённой связи изменить нельзя."}}) {
        TAtrItem *i = A.Item(field);
        // Only a real change is refused: a modified item whose value still equals the old one
        // passes.
        if (i->Modified && !(i->Value() == i->OldValue()))
            refuse(QString::fromUtf8(msg), i);
    }
    TAtrItem *delTr = A.Item("DEP_DELTR");
    // Compared through IsOn, so a value that only changes its form but stays on or off is not a
    // change.
    const bool delTrChanged = delTr->Modified && IsOn(delTr->Value()) != IsOn(delTr->OldValue());
    const bool delTrOn = IsOn(delTr->Value());
    const bool mainChanges = FlagChanges(A, "DEP_MAIN");

    // If anything below fails, undo.Restore puts the card's values back.
    TAtrUndo undo(A);
    TLockWait wait(*DB->ibtrc);
    TWriteTransaction tr(*DB);
    try {
        A.Post();
        if (delTrChanged) {
            // On creates a trigger from the parent's key to the child column; off drops the
            // trigger for the two tables.
            if (delTrOn)
                CreateFKTrigger(*DB, parent->Table(), childFld->Obj()->Table(), parent->PKFld->Field(),
                                childFld->Field());
            else
                DropFKTrigger(*DB, parent->Table(), childFld->Obj()->Table());
        }
        // The guards follow the main link.
        if (mainChanges)
            RefreshGuards(*DB);
        tr.Commit();
    } catch (...) {
        // The rollback comes first, then the card is restored, and the original exception is
        // raised again.
        tr.Rollback();
        undo.Restore();
        throw;
    }
    // Reached only after the commit, so a failure leaves *saved unchanged.
    A.CopyDataTo(*saved, false);
    return saved;
}

void CheckDeleteDep(const TObjLink &ALink)
{
    // A system link can be deleted only in DevMode.
    if (ALink.Sys() && !DevMode)
        RaiseExceptionPos(QStringLiteral("Системную связь удалить нельзя."));
    if (!ALink.ChildFld())
        RaiseExceptionPos(QStringLiteral("У связи нет поля связи в каталоге: откройте конфигуратор заново."));
    // Beyond the system check, deleting a link is checked the same way as deleting its child
    // field.
    CheckDeleteFld(*ALink.ChildFld());
}

void DeleteDep(TObjLink *ALink)
{
    CheckDeleteDep(*ALink);
    // Only the child field is deleted, after CheckDeleteDep passes.
    DeleteFld(ALink->ChildFld());
}
