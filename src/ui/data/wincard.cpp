#include "wincard.h"

#include "catalogue/obj.h"
#include "db/dbguard.h"
#include "db/tdb.h"
#include "layout/card.h"
#include "record/atr.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/winparts.h"
#include "winatr.h"
#include "winctrltree.h"
#include "windetbook.h"

#include <QDialog>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

int asInt(const Variant &v, int def = 0) { return v.isEmptyOrNull() ? def : int(v.toInt()); }

}  // namespace

// ---- TWinCard -------------------------------------------------------------------

TWinCard::TWinCard(QWidget *AOwner, QWidget *AParentPosition, QWidget *AParent)
    : ParentPosition(AParentPosition), Owner(AOwner), Parent(AParent), Card(std::make_unique<TCard>())
{
    Card->RaiseLoad = true;
}

TWinCard::~TWinCard()
{
    WinAtr.reset();
    WinDetBook.reset();
    WinBotBtns.reset();
    delete m_formAlive.data();  // unless it went with its owner already
    Card.reset();
}

void TWinCard::InitById(int ACardId)
{
    Card->LoadById(ACardId);
    BuildForm();
}

void TWinCard::InitBySId(TObj *AObj, const QString &ACardSId)
{
    Card->LoadBySId(AObj, ACardSId);
    BuildForm();
}

void TWinCard::InitByUser(TObj *AObj, int AUserId)
{
    UserId = AUserId;
    Card->LoadCurrent(AObj, AUserId);
    BuildForm();
}

void TWinCard::BuildForm()
{
    Form = new QDialog(Parent ? Parent : Owner);
    m_formAlive = Form;
    // A card with a parent is a part of that window (the card designer
    // shows the real card so): no window of its own, and its "ОК" and
    // "Отмена" do nothing.
    if (Parent) {
        Form->setWindowFlags(Qt::Widget);
        if (Parent->layout())
            Parent->layout()->addWidget(Form);
    }
    auto *lay = new QVBoxLayout(Form);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    const int width = asInt(Card->Width(), 400);
    const int heightAtr = asInt(Card->HeightAtr(), 200);
    AtrPanel = new QWidget;
    AtrPanel->setMinimumSize(width, heightAtr);
    if (Card->Obj())
        Form->setWindowTitle(Card->Obj()->Capt());
    CreateWinAtr();
    DetPanel = new QWidget;
    new QVBoxLayout(DetPanel);
    DetPanel->layout()->setContentsMargins(8, 8, 8, 8);
    CreateWinDetBook();
    if (!WinDetBook || WinDetBook->Count() == 0) {
        WinDetBook.reset();
        delete DetPanel;
        DetPanel = nullptr;
        lay->addWidget(AtrPanel, 1);
    } else {
        Sp = new QSplitter(Qt::Vertical, Form);
        Sp->setChildrenCollapsible(false);
        Sp->addWidget(AtrPanel);
        Sp->addWidget(DetPanel);
        DetPanel->setMinimumHeight(asInt(Card->HeightDet(), 150));
        lay->addWidget(Sp, 1);
        WinDetBook->EnableAddBtn();
        WinDetBook->OnNewRecord = [this](TWinDet *) { NewDetail(); };
        WinDetBook->OnAfterChange = [this](TWinDet *) { DetailChanged(); };
    }
    WinBotBtns = std::make_unique<TWinBotBtns>(Form, Form);
    WinBotBtns->SetShowLine(true);
    WinBotBtns->AddOkCancelBtns(
        [this] {
            // Before any subclass reads a control: text that is no value is
            // refused at its control, whatever the card does with "ОК".
            WinAtr->CheckControlTexts();
            PostCard();
        },
        [this] { CancelClick(); });
    Form->adjustSize();
    if (Parent)
        Form->show();
    else
        SetFormPosByControl(ParentPosition, Form);
}

void TWinCard::CreateWinAtr()
{
    WinAtr = std::make_unique<TWinAtr>(Form, AtrPanel);
    WinAtr->Init(Card.get());
}

void TWinCard::CreateWinDetBook()
{
    WinDetBook = std::make_unique<TWinDetBook>(Owner, DetPanel);
    if (Card->Obj())
        WinDetBook->Init(Card->Obj(), UserId.isEmptyOrNull() ? 0 : int(UserId.toInt()));
}

int TWinCard::RecId() const { return WinAtr->RecId(); }

void TWinCard::SetRecId(int AId)
{
    WinAtr->SetRecId(AId);
    if (WinDetBook) {
        WinDetBook->SetReadOnly(ReadOnly());
        WinDetBook->SetParentId(AId);
        WinDetBook->Open();
    }
}

void TWinCard::InitDefaultValues(TObjLink *AObjLink, const Variant &AParentId)
{
    WinAtr->InitDefaultValues(AObjLink, AParentId);
}

int TWinCard::ShowModalCard() { return ExecModal(*Form); }

void TWinCard::SetReadOnly(bool AValue)
{
    WinAtr->ForceReadOnly = AValue;
    WinAtr->ApplyReadOnly();
    if (WinDetBook)
        WinDetBook->SetReadOnly(ReadOnly());
}

bool TWinCard::ReadOnly() const { return WinAtr && WinAtr->ReadOnly(); }

void TWinCard::SetFormCapt(const QString &ACapt) { Form->setWindowTitle(ACapt); }

bool TWinCard::PostsNothing() const { return Parent || NoPost || !Card->Obj() || WinAtr->ForceReadOnly; }

void TWinCard::PostCard()
{
    if (PostsNothing())
        return;
    TAtrUndo undo(*WinAtr->Atr);
    TWriteTransaction tr;
    try {
        WinAtr->Post();
        tr.Commit();
    } catch (...) {
        // The transaction ends first, whatever putting the memory back does.
        tr.Rollback();
        undo.Restore();
        throw;
    }
    CardPosted();
}

void TWinCard::CardPosted()
{
    TAtr &atr = *WinAtr->Atr;
    const bool wasNew = atr.New;
    atr.New = false;
    atr.SetModifiedFalse();
    if (OnCardChange)
        OnCardChange(atr.RecId(), wasNew);
}

void TWinCard::CancelClick()
{
    if (!Parent && WinAtr && WinAtr->Modified()
        && ShowMsgDlg(QStringLiteral("Отменить изменения?"), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                      Form)
               != QMessageBox::Yes)
        Abort();
}

void TWinCard::NewDetail()
{
    if (!WinAtr->Atr->New)
        return;
    PostCard();
    WinDetBook->SetParentId(RecId());
    WinDetBook->Open();
}

void TWinCard::DetailChanged() { WinAtr->RefreshArgFields(); }

// ---- text prompt ----------------------------------------------------------------

bool InputStrByCard(const QString &ACapt, QString &AText, QWidget *AOwner, QWidget *AParentPosition)
{
    TWinCard card(AOwner, AParentPosition, nullptr);
    card.InitBySId(nullptr, QStringLiteral("EditStr"));
    card.SetFormCapt(ACapt);
    TWinCtrlTree *c = card.WinAtr->GetWinCtrlTreeByCtrlTreeSId(QStringLiteral("Name"));
    if (!c)
        RaiseExceptionPos(QStringLiteral("В карточке \"EditStr\" нет поля ввода \"Name\"."));
    c->SetValue(Variant(AText));
    c->SetModified(false);
    if (card.ShowModalCard() != QDialog::Accepted)
        return false;
    AText = DB->VarToStrByFldType(c->GetValue(), ftString);
    return true;
}
