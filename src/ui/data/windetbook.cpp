/*
 * Builds a record's details as tabs. TWinDetBook loads the detail links for a user and makes one
 * tab per link, each holding a TWinDetTbl whose table comes from CreateWinTblByLink. The book's
 * calls (parent id, open, close, read only, add button) go to every detail, and each detail passes
 * them on only while its table exists. A change in one detail makes every other detail whose
 * object has an AgrObjLink field reread its table, and then reaches the book's OnAfterChange.
 */
#include "windetbook.h"

#include "catalogue/objlist.h"
#include "deal.h"
#include "layout/detbook.h"
#include "wintbl.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

// Three link SIds get their own table classes; any other link, or none, gets a plain TWinTbl.
std::unique_ptr<TWinTbl> CreateWinTblByLink(QWidget *AOwner, QWidget *AParent, TObjLink *AObjLink)
{
    const QString sid = AObjLink ? AObjLink->SId() : QString();
    if (sid == QLatin1String("DealProd"))
        return std::make_unique<TWinTblProd>(AOwner, AParent);
    if (sid == QLatin1String("DealPaym"))
        return std::make_unique<TWinTblPay>(AOwner, AParent);
    if (sid == QLatin1String("DealShip"))
        return std::make_unique<TWinTblShip>(AOwner, AParent);
    return std::make_unique<TWinTbl>(AOwner, AParent);
}

// ---- TWinDetTbl -----------------------------------------------------------------

TWinDetTbl::TWinDetTbl(QWidget *AOwner, QWidget *AParent) : Owner(AOwner), Parent(AParent) {}

TWinDetTbl::~TWinDetTbl() = default;

void TWinDetTbl::Init(TObjLink *AObjLink, int AUserId)
{
    ObjLink = AObjLink;
    UserId = AUserId;
    WinTbl = CreateWinTblByLink(Owner, Parent, AObjLink);
    // With ARaise false a failed init returns false. The table and its panel are then removed, so
    // each later call on this detail does nothing because WinTbl is null.
    if (!WinTbl->InitByUser(nullptr, ObjLink, UserId, false)) {
        QWidget *panel = WinTbl->Panel;
        WinTbl.reset();
        delete panel;  // the tab stays empty
        return;
    }
    WinTbl->OnAddClick = [this] {
        if (OnNewRecord)
            OnNewRecord(this);
    };
    WinTbl->OnChangeData = [this](TWinTbl *) {
        if (OnAfterChange)
            OnAfterChange(this);
    };
}

void TWinDetTbl::SetParentId(int AValue)
{
    if (WinTbl)
        WinTbl->SetParentId(Variant(AValue));
}

void TWinDetTbl::Open()
{
    if (WinTbl)
        WinTbl->Open();
}

void TWinDetTbl::Close()
{
    if (WinTbl)
        WinTbl->Close();
}

void TWinDetTbl::EnableAddBtn()
{
    if (WinTbl)
        WinTbl->EnableAddBtn();
}

void TWinDetTbl::SetReadOnly(bool AValue)
{
    if (WinTbl)
        WinTbl->SetReadOnly(AValue);
}

void TWinDetTbl::OtherDetailChanged()
{
    // A detail with no table, a closed table or no link is not reread.
    if (!WinTbl || !WinTbl->IsOpen() || !ObjLink)
        return;
    const TObj *obj = ObjLink->ChildFld()->Obj();
    // Only an object that has a field with AgrObjLink is worth rereading.
    const bool sums =
        std::any_of(obj->FldList.begin(), obj->FldList.end(), [](const TFld *f) { return f->AgrObjLink(); });
    if (!sums)
        return;
    // Read anew, the focus kept on its record.
    const Variant focused = WinTbl->FocusedRecId();
    WinTbl->Open();
    if (!focused.isEmptyOrNull())
        WinTbl->SetFocusRecId(int(focused.toInt()));
}

// ---- TWinDetBook ----------------------------------------------------------------

TWinDetBook::TWinDetBook(QWidget *AOwner, QWidget *AParent)
    : Owner(AOwner), Parent(AParent), DetBook(std::make_unique<TDetBook>())
{}

TWinDetBook::~TWinDetBook()
{
    DetBook.reset();
    m_items.clear();
}

void TWinDetBook::LoadDetBook(TObj *AObj, int AUserId)
{
    DetBook->RaiseLoad = false;
    DetBook->LoadByUser(AObj, AUserId);
}

void TWinDetBook::Init(TObj *AObj, int AUserId)
{
    LoadDetBook(AObj, AUserId);
    UserId = AUserId;
    // With no links no tab widget is made and pc stays null, so SetEnabled does nothing.
    if (DetBook->ObjLinkList.Count() == 0)
        return;
    pc = new QTabWidget(Parent);
    pc->setObjectName(QStringLiteral("pc"));
    if (Parent && Parent->layout())
        Parent->layout()->addWidget(pc);
    else if (Parent)
        pc->setGeometry(8, 8, Parent->width() - 16, Parent->height() - 16);
    for (TObjLink *link : DetBook->ObjLinkList) {
        auto *tab = new QWidget(pc);
        auto *lay = new QVBoxLayout(tab);
        lay->setContentsMargins(0, 0, 0, 0);
        pc->addTab(tab, link->ChildFld()->Obj()->Capt2());
        auto det = std::make_unique<TWinDetTbl>(Owner, tab);
        // A detail whose table fails to init keeps its tab, empty.
        det->Init(link, UserId);
        det->OnNewRecord = [this](TWinDet *d) {
            if (OnNewRecord)
                OnNewRecord(d);
        };
        det->OnAfterChange = [this](TWinDet *d) {
            // The other details reread first, and then the book's owner is told. For example, with
            // three tabs, a change in the first rereads the second and the third.
            for (auto &other : m_items)
                if (other.get() != d)
                    other->OtherDetailChanged();
            if (OnAfterChange)
                OnAfterChange(d);
        };
        m_items.push_back(std::move(det));
    }
}

void TWinDetBook::SetParentId(int AValue)
{
    for (auto &d : m_items)
        d->SetParentId(AValue);
}

void TWinDetBook::Open()
{
    for (auto &d : m_items)
        d->Open();
}

void TWinDetBook::Close()
{
    for (auto &d : m_items)
        d->Close();
}

void TWinDetBook::EnableAddBtn()
{
    for (auto &d : m_items)
        d->EnableAddBtn();
}

void TWinDetBook::SetEnabled(bool AValue)
{
    if (pc)
        pc->setEnabled(AValue);
}

void TWinDetBook::SetReadOnly(bool AValue)
{
    for (auto &d : m_items)
        d->SetReadOnly(AValue);
}
