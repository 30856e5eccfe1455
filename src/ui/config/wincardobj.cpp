#include "wincardobj.h"

#include "catalogue/obj.h"
#include "catalogue/objlist.h"
#include "confcards.h"
#include "config/atrobj.h"
#include "config/fldtypes.h"
#include "config/objedit.h"
#include "db/tdb.h"
#include "layout/card.h"
#include "ui/data/winctrltree.h"
#include "winobjtempl.h"

#include <QLineEdit>

TWinAtrObj::TWinAtrObj(QWidget *AOwner, QWidget *AParent) : TWinAtr(AOwner, AParent)
{
    Atr = std::make_unique<TAtrObj>();
}

TWinCtrlTree *TWinAtrObj::CreateWinCtrlTree(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree)
{
    TFld *fld = ACtrlTree->Fld();
    if (fld && fld->Field() == QLatin1String("OBJ_TEMPL")) {
        WCTTempl = new TWinCtrlTreeObjTempl(AOwner, AParent, ACtrlTree);
        return WCTTempl;
    }
    TWinCtrlTree *c = TWinAtr::CreateWinCtrlTree(AOwner, AParent, ACtrlTree);
    if (TFld *f = fld) {
        if (f->Field() == QLatin1String("OBJ_REF")) {
            WCTRef = c;
            c->OnChange = [this](TWinCtrlTree *) { ApplyRules(); };
        } else if (f->Field() == QLatin1String("OBJ_HASTREE")) {
            WCTHasTree = c;
        } else if (f->Field() == QLatin1String("OBJ_TABLE")) {
            WCTTable = c;
        }
    }
    return c;
}

void TWinAtrObj::ApplyRules()
{
    ApplyReadOnly();
    if (WCTTempl)
        WCTTempl->Obj = Atr->New ? nullptr : DB->ObjList->GetObjById(Atr->RecId());
    if (ReadOnly())
        return;
    const bool ref = IsOn(Atr->GetByField(QStringLiteral("OBJ_REF"))->Value());
    const TAtrItem *table = Atr->GetByField(QStringLiteral("OBJ_TABLE"));
    const bool usr = !Atr->New && table->AsString() == QLatin1String("USR");
    if (WCTHasTree)
        WCTHasTree->SetReadOnly(!ref || usr);
    if (WCTTable && !Atr->New)
        WCTTable->SetReadOnly(true);
    // A new object's template is its key until the first save; its button
    // stays, to say when the fields can be chosen.
    if (WCTTempl && Atr->New && !WCTTempl->ReadOnly())
        WCTTempl->Edit->setReadOnly(true);
}

void TWinAtrObj::SetRecId(int AId)
{
    TWinAtr::SetRecId(AId);
    ApplyRules();
}

void TWinAtrObj::InitDefaultValues(TObjLink *AObjLink, const Variant &AParentId)
{
    TWinAtr::InitDefaultValues(AObjLink, AParentId);
    ApplyRules();
}

TWinCardObj::~TWinCardObj()
{
    if (OnClosed)
        OnClosed();
}

void TWinCardObj::CreateWinAtr()
{
    WinAtr = std::make_unique<TWinAtrObj>(Form, AtrPanel);
    WinAtr->Init(Card.get());
}

void TWinCardObj::PostCard()
{
    if (Parent || NoPost || !Card->Obj() || WinAtr->ForceReadOnly)
        return;
    auto &atr = static_cast<TAtrObj &>(*WinAtr->Atr);
    // Switching a hierarchy off frees its group object and field.
    TAtrItem *tree = atr.GetByField(QStringLiteral("OBJ_HASTREE"));
    if (!atr.New && tree->Modified && !IsOn(tree->Value()) && IsOn(tree->OldValue()) && OnBeforeStructureChange)
        OnBeforeStructureChange();
    FocusFailedControl(*WinAtr, [&] { SavedObj = PostObj(atr); });
    CardPosted();
    // The root group of a new hierarchy comes in a second transaction; if
    // it fails, the object is saved and the next save (or opening its
    // data window) adds the root.
    CompleteSecondStep(QStringLiteral("Объект сохранён, но корневая группа его иерархии не создана."),
                       [&] { CompleteHierarchy(*SavedObj); });
}
