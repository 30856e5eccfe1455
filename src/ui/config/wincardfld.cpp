/*
 * Edits one catalogue field and its sum and formula settings. TWinAtrFld builds the card's
 * controls and keeps pointers to those whose state depends on the record. ApplyRules sets each
 * control's read-only state from the current values, and it runs after loading, after defaults and
 * after each change of the type, object or sum link. The two picker classes narrow their choices
 * using ObjId and FldTypeId, which setCurrentObj and ApplyRules fill in. TWinCardFld saves the
 * field, marks the card posted, then recomputes a sum field as a separate second step.
 */
#include "wincardfld.h"

#include "catalogue/objlist.h"
#include "confcards.h"
#include "config/atrfld.h"
#include "config/fldedit.h"
#include "config/fldtypes.h"
#include "db/tdb.h"
#include "layout/card.h"
#include "sql/filter.h"
#include "ui/data/windata.h"
#include "ui/data/wintbl.h"
#include "winformula.h"

namespace {

// Raises unless the picker, its data window, its table, the filter list, the filter with id ASId
// and that filter's root condition all exist, so callers may use RootFilterTree without checking.
TFilter *pickerFilter(TWinSelVal *APicker, const QString &ASId)
{
    TFilter *f = APicker && APicker->WinData && APicker->WinData->WinTbl && APicker->WinData->WinTbl->FilterList
                     ? APicker->WinData->WinTbl->FilterList->GetBySId(ASId)
                     : nullptr;
    if (!f || !f->RootFilterTree)
        RaiseExceptionPosFmt(QStringLiteral("У таблицы выбора нет фильтра \"%s\"."), {ASId});
    return f;
}

}  // namespace

// ---- pickers --------------------------------------------------------------------

void TWinCtrlTreeDepChild::PrepareFilter()
{
    // ObjId comes from setCurrentObj, so a card with no object raises here instead of offering
    // every link.
    if (ObjId.isEmptyOrNull())
        RaiseExceptionPos(QStringLiteral("Объект поля не задан."));
    // The root condition of "AgrLink" limits the choices to the links of the field's object.
    pickerFilter(WinSelVal, QStringLiteral("AgrLink"))->RootFilterTree->SetValue(ObjId);
}

void TWinCtrlTreeSumFld::PrepareFilter()
{
    if (ObjId.isEmptyOrNull())
        RaiseExceptionPos(QStringLiteral("Сначала выберите связь суммы."));
    if (FldTypeId.isEmptyOrNull())
        RaiseExceptionPos(QStringLiteral("Сначала выберите тип поля."));
    // Both values come from ApplyRules: the chosen link's child object and the field's own type,
    // so only same-typed fields of that object are offered.
    TFilter *f = pickerFilter(WinSelVal, QStringLiteral("AgrFld"));
    TFilterTree *obj = f->GetFilterTreeBySId(QStringLiteral("Obj"));
    TFilterTree *type = f->GetFilterTreeBySId(QStringLiteral("Type"));
    if (!obj || !type)
        RaiseExceptionPos(QStringLiteral("У фильтра \"AgrFld\" нет условий \"Obj\" и \"Type\"."));
    obj->SetValue(ObjId);
    type->SetValue(FldTypeId);
}

// ---- TWinAtrFld -------------------------------------------------------------------

TWinAtrFld::TWinAtrFld(QWidget *AOwner, QWidget *AParent) : TWinAtr(AOwner, AParent)
{
    Atr = std::make_unique<TAtrFld>();
}

TWinCtrlTree *TWinAtrFld::CreateWinCtrlTree(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree)
{
    TFld *f = ACtrlTree->Fld();
    // A control with no field gets an empty name, which falls to the base factory and matches none
    // of the role branches.
    const QString field = f ? f->Field() : QString();
    // Changing the type, the object or the sum link re-runs ApplyRules, so the dependent controls
    // unlock or lock at once.
    auto rules = [this](TWinCtrlTree *) { ApplyRules(); };
    TWinCtrlTree *c = nullptr;
    if (field == QLatin1String("DEP_ID_AGR")) {
        auto *p = new TWinCtrlTreeDepChild(AOwner, AParent, ACtrlTree);
        WinCtrlTreeAgrLink = p;
        p->OnChange = rules;
        c = p;
    } else if (field == QLatin1String("FLD_ID_AGR")) {
        auto *p = new TWinCtrlTreeSumFld(AOwner, AParent, ACtrlTree);
        WinCtrlTreeAgrField = p;
        c = p;
    } else if (field == QLatin1String("FLD_FRML_V")) {
        c = new TWinCtrlTreeFormula(AOwner, AParent, ACtrlTree);
    } else {
        c = TWinAtr::CreateWinCtrlTree(AOwner, AParent, ACtrlTree);
    }
    if (field == QLatin1String("FLDTYPE_ID")) {
        WinCtrlTreeFldType = c;
        c->OnChange = rules;
    } else if (field == QLatin1String("FLD_SIZE")) {
        WinCtrlTreeFldSize = c;
    } else if (field == QLatin1String("OBJ_ID_V")) {
        // The cast treats the base factory's control for this field as a TWinCtrlTreeObj, and the
        // picker is bound to the catalogue's OBJ table (FKRULE below).
        WinCtrlTreeObj = static_cast<TWinCtrlTreeObj *>(c);
        WinCtrlTreeObj->Obj = DB->ObjList->GetObjByTable(QStringLiteral("OBJ"));
        c->OnChange = rules;
    } else if (field == QLatin1String("FKRULE_ID_V")) {
        WinCtrlTreeFKRule = static_cast<TWinCtrlTreeObj *>(c);
        WinCtrlTreeFKRule->Obj = DB->ObjList->GetObjByTable(QStringLiteral("FKRULE"));
    } else if (field == QLatin1String("FLD_FRML_V")) {
        WinCtrlTreeFormula = c;
    } else if (field == QLatin1String("FLD_ACC")) {
        m_acc = c;
    }
    // These controls are locked by ApplyRules once the field is saved, whatever the other rules
    // say.
    if (field == QLatin1String("FLDTYPE_ID") || field == QLatin1String("FLD_FIELD")
        || field == QLatin1String("FLD_VIRT") || field == QLatin1String("OBJ_ID_V")
        || field == QLatin1String("FKRULE_ID_V") || field == QLatin1String("DEP_ID_AGR")
        || field == QLatin1String("FLD_ID_AGR"))
        m_fixedWhenSaved.push_back(c);
    return c;
}

void TWinAtrFld::setCurrentObj(TObj *AObj)
{
    FCurrentObj = AObj;
    if (WinCtrlTreeAgrLink)
        WinCtrlTreeAgrLink->ObjId = AObj ? Variant(AObj->Id()) : Variant::null();
    // WinCtrlTreeFormula is typed as the base class, so the formula editor is reached through
    // dynamic_cast.
    if (auto *formula = dynamic_cast<TWinCtrlTreeFormula *>(WinCtrlTreeFormula))
        formula->Obj = AObj;
}

void TWinAtrFld::ApplyRules()
{
    ApplyReadOnly();
    // Nothing below is applied when the whole card is read-only.
    if (ReadOnly())
        return;
    auto &atr = static_cast<TAtrFld &>(*Atr);
    const TFldType t = atr.FldType();
    const bool saved = !Atr->New;
    const bool sum = !atr.Item("DEP_ID_AGR")->Value().isEmptyOrNull();
    const bool virt = IsOn(atr.Item("FLD_VIRT")->Value());
    auto ro = [](TWinCtrlTree *c, bool AValue) {
        if (c)
            c->SetReadOnly(AValue);
    };
    // A field that is not a foreign key has its object and rule pickers locked, and a foreign key
    // has both open.
    ro(WinCtrlTreeObj, t != ftFK);
    ro(WinCtrlTreeFKRule, t != ftFK);
    ro(WinCtrlTreeAgrLink, !IsSumType(t));
    // Size is open only for sized types, and it is also locked for a saved virtual field.
    ro(WinCtrlTreeFldSize, !IsSizedType(t) || (saved && virt));
    ro(WinCtrlTreeAgrField, !sum);
    // Formulas are built in their own editor, for the types a formula can
    // give and never for a sum.
    ro(WinCtrlTreeFormula, !IsFormulaType(t) || sum);
    if (WinCtrlTreeAgrField) {
        WinCtrlTreeAgrField->FldTypeId = atr.Item("FLDTYPE_ID")->Value();
        // The link is looked up by the DEP_ID_AGR id among the current object's child links. With
        // no sum, no object, an unknown link or a link with no child object, ObjId becomes null,
        // and PrepareFilter raises when the picker opens.
        TObjLink *l = sum && FCurrentObj
                          ? FCurrentObj->ChildList.GetById(VarToIntNotNull(atr.Item("DEP_ID_AGR")->Value()))
                          : nullptr;
        WinCtrlTreeAgrField->ObjId =
            l && l->ChildFld() && l->ChildFld()->Obj() ? Variant(l->ChildFld()->Obj()->Id()) : Variant::null();
    }
    // The owner flag is for links to the users only.
    const Variant ref = atr.Item("OBJ_ID_V")->Value();
    TObj *r = ref.isEmptyOrNull() ? nullptr : DB->ObjList->GetObjById(VarToIntNotNull(ref));
    // An empty reference or an unknown object id also keeps the owner flag locked.
    ro(m_acc, !(r && r->Table() == QLatin1String("USR")));
    // This runs last so the saved-field lock overrides every rule above.
    if (saved)
        for (TWinCtrlTree *c : m_fixedWhenSaved)
            c->SetReadOnly(true);
}

void TWinAtrFld::SetRecId(int AId)
{
    TWinAtr::SetRecId(AId);
    // The object is taken from the field's own catalogue entry, and an unknown id gives a null
    // object and a null formula field.
    TFld *f = DB->ObjList->GetFldById(AId);
    setCurrentObj(f ? f->Obj() : nullptr);
    if (auto *formula = dynamic_cast<TWinCtrlTreeFormula *>(WinCtrlTreeFormula))
        formula->Fld = f;
    ApplyRules();
}

void TWinAtrFld::InitDefaultValues(TObjLink *AObjLink, const Variant &AParentId)
{
    TWinAtr::InitDefaultValues(AObjLink, AParentId);
    // For a new field the parent id is its object, and a null parent leaves no object.
    setCurrentObj(AParentId.isEmptyOrNull() ? nullptr : DB->ObjList->GetObjById(VarToIntNotNull(AParentId)));
    ApplyRules();
}

// ---- TWinCardFld ------------------------------------------------------------------

TWinCardFld::~TWinCardFld()
{
    if (OnClosed)
        OnClosed();
}

void TWinCardFld::CreateWinAtr()
{
    WinAtr = std::make_unique<TWinAtrFld>(Form, AtrPanel);
    WinAtr->Init(Card.get());
}

void TWinCardFld::PostCard()
{
    // No write happens for a nested card, for disabled posting, for a layout with no object, or
    // for a forced read-only editor.
    if (Parent || NoPost || !Card->Obj() || WinAtr->ForceReadOnly)
        return;
    auto &atr = static_cast<TAtrFld &>(*WinAtr->Atr);
    FocusFailedControl(*WinAtr, [&] { SavedFld = PostFld(atr); });
    CardPosted();
    // The sums run only after the field is saved and posted; the text given here tells the user
    // that the field was kept but its sums were not computed.
    CompleteSecondStep(QStringLiteral("Поле сохранено, но суммы по существующим записям не посчитаны."),
                       [&] { RecomputeSumFld(*SavedFld); });
}
