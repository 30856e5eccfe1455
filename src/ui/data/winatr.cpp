/*
 * TWinAtr builds a tree of live controls that mirrors a card's layout tree and binds each field
 * control to the record's attribute item, so a change of the item calls back into its control.
 * Init loads the card's object into Atr, creates the root control and recurses through
 * CreateControls; until then the lookups find nothing. SetRecId and InitDefaultValues load values
 * into Atr and then reapply read-only across the whole tree. Post first refuses bad control texts,
 * then posts Atr, pointing a field error at its control.
 */
#include "winatr.h"

#include "catalogue/obj.h"
#include "layout/card.h"
#include "record/atr.h"
#include "winctrltreeobj.h"

#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <functional>

TWinAtr::TWinAtr(QWidget *AOwner, QWidget *AParent) : Owner(AOwner), Parent(AParent), Atr(std::make_unique<TAtr>()) {}

TWinAtr::~TWinAtr()
{
    // Items must not call controls that are going away.
    for (int i = 0; i < Atr->Count(); ++i)
        (*Atr)[i]->OnChangeForWinCtrlTree = nullptr;
    // Reset only after the callbacks are cleared, because those callbacks hold raw pointers into
    // this tree.
    RootWinCtrlTree.reset();
}

TWinCtrlTree *TWinAtr::CreateWinCtrlTree(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree)
{
    // Foreign-key fields get the object control; nodes without a field get the plain one.
    if (ACtrlTree->Fld() && ACtrlTree->Fld()->FldType() == ftFK)
        return new TWinCtrlTreeObj(AOwner, AParent, ACtrlTree);
    return new TWinCtrlTree(AOwner, AParent, ACtrlTree);
}

void TWinAtr::Init(TCard *ACard)
{
    Card = ACard;
    Atr->SetObj(ACard->Obj());
    if (!ACard->RootCtrlTree)
        RaiseExceptionPosFmt(QStringLiteral("У карточки \"%s\" нет контролов."), {ACard->Capt()});
    // The root has no owner and sits on Parent; every other control sits on its parent control's
    // widget.
    RootWinCtrlTree.reset(CreateWinCtrlTree(nullptr, Parent, ACard->RootCtrlTree.get()));
    for (auto &c : ACard->RootCtrlTree->CtrlTreeList)
        CreateControls(RootWinCtrlTree.get(), c.get());
}

TWinCtrlTree *TWinAtr::CreateControls(TWinCtrlTree *AParentWinCtrlTree, TCtrlTree *ACtrlTree)
{
    std::unique_ptr<TWinCtrlTree> c(CreateWinCtrlTree(Owner, AParentWinCtrlTree->WinControl, ACtrlTree));
    c->ParentWinCtrlTree = AParentWinCtrlTree;
    TWinCtrlTree *raw = c.get();
    // The parent's Children owns the node from here on, so raw stays valid for the callback only
    // while the node is in that list.
    AParentWinCtrlTree->Children.push_back(std::move(c));
    if (TFld *f = ACtrlTree->Fld()) {
        // Only nodes whose field has an item in Atr are bound; ForCard marks the item as shown on
        // the card.
        if (TAtrItem *i = Atr->GetByFld(f)) {
            i->ForCard = true;
            i->OnChangeForWinCtrlTree = [raw](TAtrItem *item) { raw->AtrItemChange(item); };
            raw->AtrItem = i;
        }
    }
    const TCtrlType t = ACtrlTree->CtrlTreeType();
    // Only page controls and tab sheets get their child nodes built.
    if (t == ctPageControl || t == ctTabSheet)
        for (auto &child : ACtrlTree->CtrlTreeList)
            CreateControls(raw, child.get());
    return raw;
}

void TWinAtr::DeleteWinCtrlTree(TWinCtrlTree *AWinCtrlTree)
{
    // The root and nodes without a parent are never deleted here.
    if (!AWinCtrlTree || AWinCtrlTree == RootWinCtrlTree.get() || !AWinCtrlTree->ParentWinCtrlTree)
        return;
    std::function<void(TWinCtrlTree *)> unbind = [&](TWinCtrlTree *c) {
        if (c->AtrItem) {
            c->AtrItem->OnChangeForWinCtrlTree = nullptr;
            c->AtrItem->ForCard = false;
        }
        for (auto &k : c->Children)
            unbind(k.get());
    };
    unbind(AWinCtrlTree);
    // The widgets on the control go with it.
    delete AWinCtrlTree->LabelControl;
    delete AWinCtrlTree->WinControl;
    auto &kids = AWinCtrlTree->ParentWinCtrlTree->Children;
    // Erasing the owning pointer frees the node itself, so this is the last step and AWinCtrlTree
    // must not be used afterwards.
    kids.erase(std::remove_if(kids.begin(), kids.end(), [&](const auto &k) { return k.get() == AWinCtrlTree; }),
               kids.end());
}

int TWinAtr::RecId() const { return Atr->RecId(); }

void TWinAtr::SetRecId(int AId)
{
    Atr->SetRecId(AId);
    ApplyReadOnly();
}

void TWinAtr::InitDefaultValues(TObjLink *AObjLink, const Variant &AParentId)
{
    Atr->SetDefaultValues(AObjLink, AParentId);
    ApplyReadOnly();
}

bool TWinAtr::ReadOnly() const
{
    if (ForceReadOnly)
        return true;
    TObj *obj = Atr->Obj();
    // A new record is editable unless forced, and so is a record with no object or a meta object;
    // a loaded record of any other object needs the edit right.
    return !Atr->New && obj && !(obj->Meta() || Atr->CanAcc(aEdit));
}

void TWinAtr::ApplyReadOnly()
{
    const bool ro = ReadOnly();
    std::function<void(TWinCtrlTree *)> walk = [&](TWinCtrlTree *c) {
        if (c != RootWinCtrlTree.get())
            c->SetReadOnly(ro || (Atr->New ? c->CtrlTree->ROAdd() : c->CtrlTree->ROEdt()));
        for (auto &k : c->Children)
            walk(k.get());
    };
    if (RootWinCtrlTree)
        walk(RootWinCtrlTree.get());
}

void TWinAtr::FitLabelColumn()
{
    if (!RootWinCtrlTree || !Card || !Card->RootCtrlTree)
        return;
    constexpr int kLabelGap = 8;
    // Labels size themselves in the font they have now, on the card.
    for (auto &c : RootWinCtrlTree->Children)
        if (c->LabelControl)
            c->LabelControl->adjustSize();
    const auto col = ::FitLabelColumn(
        *Card->RootCtrlTree,
        [this](const TCtrlTree &ANode) {
            const TWinCtrlTree *c = GetWinCtrlTreeByCtrlTree(&ANode);
            // Nodes without a label count as width 0.
            return c && c->LabelControl ? c->LabelControl->width() : 0;
        },
        kLabelGap);
    if (!col || col->Shift == 0)
        return;
    for (auto &c : RootWinCtrlTree->Children)
        if (QWidget *w = c->WinControl; w && w != Parent && w->x() >= col->CtrlLeft)
            w->move(w->x() + col->Shift, w->y());
}

void TWinAtr::CheckControlTexts() const
{
    TWinCtrlTree *c = find([](const TWinCtrlTree *w) { return !w->TextError().isEmpty(); });
    if (!c)
        return;
    c->SetFocus();
    try {
        // The qualified call runs the base class's conversion, and any exception it throws becomes
        // a positioned error at the control's focus widget.
        c->TWinCtrlTree::GetValue();
    } catch (...) {
        RaiseExceptionPosFmt(QStringLiteral("Неверное значение в поле \"%s\"."), {c->Caption()}, c->FocusWidget());
    }
}

void TWinAtr::Post()
{
    CheckControlTexts();
    try {
        Atr->Post();
    } catch (ECheckFldException &e) {
        if (TWinCtrlTree *c = e.AtrItem ? GetWinCtrlTreeByFld(e.AtrItem->Fld) : nullptr) {
            c->SetFocus();
            // e is caught by reference, so the rethrown exception carries the focus widget.
            e.Parent = c->FocusWidget();
        }
        throw;
    }
}

bool TWinAtr::Modified() const
{
    return find([](const TWinCtrlTree *c) { return c->Modified(); }) != nullptr;
}

void TWinAtr::RefreshArgFields() { Atr->RefreshArgFields(); }

TWinCtrlTree *TWinAtr::find(const std::function<bool(const TWinCtrlTree *)> &APred) const
{
    // Depth-first pre-order from the root; the first node that matches wins.
    std::function<TWinCtrlTree *(TWinCtrlTree *)> walk = [&](TWinCtrlTree *c) -> TWinCtrlTree * {
        if (APred(c))
            return c;
        for (auto &k : c->Children)
            if (TWinCtrlTree *r = walk(k.get()))
                return r;
        return nullptr;
    };
    return RootWinCtrlTree ? walk(RootWinCtrlTree.get()) : nullptr;
}

TWinCtrlTree *TWinAtr::GetWinCtrlTreeByCtrlTree(const TCtrlTree *ACtrlTree) const
{
    return find([&](const TWinCtrlTree *c) { return c->CtrlTree == ACtrlTree; });
}

TWinCtrlTree *TWinAtr::GetWinCtrlTreeByCtrlTreeSId(const QString &ASId) const
{
    return find([&](const TWinCtrlTree *c) { return c->CtrlTree->SId() == ASId; });
}

TWinCtrlTree *TWinAtr::GetWinCtrlTreeByFld(const TFld *AFld) const
{
    // Checking Fld() first keeps nodes without a field from matching a null AFld.
    return find([&](const TWinCtrlTree *c) { return c->CtrlTree->Fld() && c->CtrlTree->Fld() == AFld; });
}

TWinCtrlTree *TWinAtr::GetWinCtrlTreeByField(const QString &AField) const
{
    return find([&](const TWinCtrlTree *c) { return c->CtrlTree->Fld() && c->CtrlTree->Fld()->Field() == AField; });
}
