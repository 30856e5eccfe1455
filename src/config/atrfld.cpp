/*
 * Edit-time behaviour of the records for catalogue fields and links. Each override calls the TAtr
 * base first and then adjusts values that depend on each other. AtrItemChanged reacts to the type,
 * the referenced object, the sum link and the formula by clearing or filling related items.
 * SetRecId loads the row and then, through InitValue, the values kept on the catalogue's TFld or
 * TObjLink. Item raises with the object's caption when the record lacks a column.
 */
#include "atrfld.h"

#include "catalogue/objlist.h"
#include "db/tdb.h"
#include "fldtypes.h"

namespace {

// Returns an empty string when the object or its key field is missing, so the field name is
// cleared instead of the call failing.
QString keyColumn(const TObj *AObj) { return AObj && AObj->PKFld ? AObj->PKFld->Field() : QString(); }

}  // namespace

// ---- TAtrFld --------------------------------------------------------------------

TAtrItem *TAtrFld::Item(const char *AField) const
{
    TAtrItem *i = GetByField(QString::fromLatin1(AField));
    if (!i)
        RaiseExceptionPosFmt(QStringLiteral("У объекта \"%s\" нет поля \"%s\"."),
                             {Obj()->Capt(), QString::fromLatin1(AField)});
    return i;
}

TFldType TAtrFld::FldType() const
{
    const Variant code = Item("FLDTYPE_ID")->Value();
    // A null type code reads as ftNone, as on a new record before any type is chosen.
    return code.isEmptyOrNull() ? ftNone : DB->CodeToFldType(code);
}

void TAtrFld::AssignNewId()
{
    TAtr::AssignNewId();
    TAtrItem *field = Item("FLD_FIELD");
    // The base call runs first so FLD_ID already holds the new key. A typed name is trimmed and
    // upper-cased; a blank one becomes FLD plus the key, so key 57 gives FLD57.
    const QString typed = field->Value().isEmptyOrNull() ? QString() : field->AsString().trimmed();
    field->SetValue(typed.isEmpty() ? QStringLiteral("FLD") + Item("FLD_ID")->Value().toString() : typed.toUpper());
}

void TAtrFld::AtrItemChanged(TAtrItem *AAtrItem)
{
    TAtr::AtrItemChanged(AAtrItem);
    const QString field = AAtrItem->Fld->Field();
    const Variant &value = AAtrItem->Value();
    if (field == QLatin1String("FLDTYPE_ID")) {
        const TFldType t = FldType();
        // Any type but a link drops the referenced object and the delete rule. In DevMode a blank
        // name, except for a key field, is prefilled with the owner's table name and an
        // underscore.
        if (t != ftFK) {
            Item("OBJ_ID_V")->SetValue(Variant::null());
            Item("FKRULE_ID_V")->SetValue(Variant::null());
            TObj *owner = DB->ObjList->GetObjById(VarToIntNotNull(Item("OBJ_ID")->Value()));
            if (DevMode && t != ftPK && owner && Item("FLD_FIELD")->Value().isEmptyOrNull())
                Item("FLD_FIELD")->SetValue(owner->Table() + QLatin1Char('_'));
        }
        if (!IsSumType(t))
            Item("DEP_ID_AGR")->SetValue(Variant::null());
        // Sized types leave the size null for the user to enter; every other type gets 0.
        Item("FLD_SIZE")->SetValue(IsSizedType(t) ? Variant::null() : Variant(0));
        if (!IsFormulaType(t)) {
            TAtrItem *f = Item("FLD_FRML_V");
            f->Formula.Clear();
            f->SetValue(QString());
        }
        // The not-null and zero-default flags are reset from the type on every type change,
        // overwriting earlier edits.
        Item("FLD_NOTNULL")->SetValue(IsNotNullType(t));
        Item("FLD_DEF0")->SetValue(IsZeroDefaultType(t));
    } else if (field == QLatin1String("OBJ_ID_V")) {
        // A chosen object supplies its caption and, in DevMode, its key column as the field name.
        // The delete rule becomes no action when the object's Ref is on and set null otherwise.
        TObj *r = value.isEmptyOrNull() ? nullptr : DB->ObjList->GetObjById(VarToIntNotNull(value));
        if (r) {
            Item("FLD_CAPT")->SetValue(r->Capt());
            if (DevMode)
                Item("FLD_FIELD")->SetValue(keyColumn(r));
            Item("FKRULE_ID_V")->SetValue(DB->FKRuleToCode(r->Ref() ? fkNoAction : fkSetNull));
            // The access flag survives only for a link to USR.
            if (r->Table() != QLatin1String("USR"))
                Item("FLD_ACC")->SetValue(false);
        } else {
            Item("FKRULE_ID_V")->SetValue(Variant::null());
            if (DevMode)
                Item("FLD_FIELD")->SetValue(Variant::null());
            Item("FLD_ACC")->SetValue(false);
        }
    } else if (field == QLatin1String("DEP_ID_AGR")) {
        // Changing the sum link always resets the summed field. A set link also clears the formula
        // and turns both read-only flags on; clearing the link turns them off.
        Item("FLD_ID_AGR")->SetValue(Variant::null());
        const bool set = !value.isEmptyOrNull();
        if (set) {
            TAtrItem *f = Item("FLD_FRML_V");
            f->Formula.Clear();
            f->SetValue(QString());
        }
        Item("FLD_ROADDACC")->SetValue(set);
        Item("FLD_ROEDTACC")->SetValue(set);
    } else if (field == QLatin1String("FLD_ID_AGR")) {
        if (value.isEmptyOrNull())
            return;
        const Variant depId = Item("DEP_ID_AGR")->Value();
        // The summed field is searched among the fields of the link's child object; the caption is
        // copied only when every step resolves.
        TObjLink *l = depId.isEmptyOrNull() ? nullptr : DB->ObjList->GetObjLinkById(VarToIntNotNull(depId));
        TFld *summed = l && l->ChildFld() && l->ChildFld()->Obj()
                           ? l->ChildFld()->Obj()->GetFldById(VarToIntNotNull(value))
                           : nullptr;
        if (summed)
            Item("FLD_CAPT")->SetValue(summed->Capt());
    } else if (field == QLatin1String("FLD_FRML_V")) {
        // FLD_HASFRML mirrors whether the formula holds a parsed tree.
        Item("FLD_HASFRML")->SetValue(AAtrItem->Formula.FormulaTreeRoot != nullptr);
    }
}

void TAtrFld::SetDefaultValues(TObjLink *AObjLink, const Variant &AParentId)
{
    TAtr::SetDefaultValues(AObjLink, AParentId);
    SetFlagsFalse(*this);
}

void TAtrFld::CheckInsert()
{
    TAtr::CheckInsert();
    // A sum link without a summed field is rejected, with the error pointing at FLD_ID_AGR.
    if (!Item("DEP_ID_AGR")->Value().isEmptyOrNull() && Item("FLD_ID_AGR")->Value().isEmptyOrNull())
        throw ECheckFldException(QStringLiteral("Суммирующее поле не указано."), Item("FLD_ID_AGR"));
}

void TAtrFld::SetRecId(int AId)
{
    LoadWholeRow(*this);
    TAtr::SetRecId(AId);
    TFld *f = DB->ObjList->GetFldById(AId);
    TAtrItem *frml = Item("FLD_FRML_V");
    TAtrItem *fkObj = Item("OBJ_ID_V");
    TAtrItem *fkRule = Item("FKRULE_ID_V");
    // A key unknown to the catalogue leaves the formula and the link values empty.
    if (!f) {
        frml->Formula.Clear();
        frml->InitValue(QString(), false);
        fkObj->InitValue(Variant::null(), false);
        fkRule->InitValue(Variant::null(), false);
        return;
    }
    frml->Formula.Assign(f->Formula);
    frml->InitValue(f->Formula.Text(), false);
    // Link values are filled only for a non-virtual FK field whose referenced object resolves.
    const bool link = f->FldType() == ftFK && !f->Virt() && f->FKObj();
    fkObj->InitValue(link ? Variant(f->FKObj()->Id()) : Variant::null(), false);
    fkRule->InitValue(link ? f->FKRuleId() : Variant::null(), false);
}

// ---- TAtrDep --------------------------------------------------------------------

TAtrItem *TAtrDep::Item(const char *AField) const
{
    TAtrItem *i = GetByField(QString::fromLatin1(AField));
    if (!i)
        RaiseExceptionPosFmt(QStringLiteral("У объекта \"%s\" нет поля \"%s\"."),
                             {Obj()->Capt(), QString::fromLatin1(AField)});
    return i;
}

void TAtrDep::SetDefaultValues(TObjLink *AObjLink, const Variant &AParentId)
{
    TAtr::SetDefaultValues(AObjLink, AParentId);
    SetFlagsFalse(*this);
    // Without a link, only the flags are reset.
    if (!AObjLink)
        return;
    TObj *parent = AParentId.isEmptyOrNull() ? nullptr : DB->ObjList->GetObjById(VarToIntNotNull(AParentId));
    if (parent) {
        Item("FLD_CAPT_V")->InitValue(parent->Capt(), false);
        if (DevMode)
            Item("FLD_FIELD_V")->InitValue(keyColumn(parent), false);
    }
    // A new link defaults to cascade delete and to detail and main both on.
    Item("FKRULE_ID")->InitValue(DB->FKRuleToCode(fkCascade), true);
    Item("DEP_DET")->InitValue(true, true);
    Item("DEP_MAIN")->InitValue(true, true);
}

void TAtrDep::SetRecId(int AId)
{
    LoadWholeRow(*this);
    TAtr::SetRecId(AId);
    TObjLink *l = DB->ObjList->GetObjLinkById(AId);
    TFld *child = l ? l->ChildFld() : nullptr;
    // Child-side values come from the link's child field; each is null when the link or the field
    // is absent from the catalogue.
    Item("OBJ_ID_V")->InitValue(child && child->Obj() ? Variant(child->Obj()->Id()) : Variant::null(), false);
    Item("FLD_FIELD_V")->InitValue(child ? Variant(child->Field()) : Variant::null(), false);
    Item("FLD_CAPT_V")->InitValue(child ? Variant(child->Capt()) : Variant::null(), false);
    Item("FLD_NOTNULL_V")->InitValue(child ? Variant(child->NotNull()) : Variant::null(), false);
    Item("OBJ_ID")->InitValue(l && l->ParentObj() ? Variant(l->ParentObj()->Id()) : Variant::null(), false);
}
