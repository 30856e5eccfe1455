#include "wincard.h"

#include "catalogue/obj.h"
#include "db/dbguard.h"
#include "db/tdb.h"
#include "layout/card.h"
#include "record/atr.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/guard.h"
#include "ui/widgets/keys.h"
#include "ui/widgets/printdoc.h"
#include "ui/widgets/winparts.h"
#include "winatr.h"
#include "winctrltree.h"
#include "windetbook.h"
#include "wintbl.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

int asInt(const Variant &v, int def = 0) { return v.isEmptyOrNull() ? def : int(v.toInt()); }

// The grid of a card's controls and the parts around them.
constexpr int kCtrlStepX = 8;
constexpr int kCtrlStepY = 22;
constexpr int kCaptionHeight = 22;
constexpr int kDefaultHeightDet = 150;
constexpr int kMinHeightDet = 88;
// The form's property holding its card.
constexpr char kCardProperty[] = "velmarixCard";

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
    Form->setProperty(kCardProperty, QVariant::fromValue(static_cast<void *>(this)));
    auto *lay = new QVBoxLayout(Form);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    // A card with a parent is a part of that window (the card designer
    // shows the real card so): no window of its own, its caption drawn on
    // a strip of its own, and its "ОК" and "Отмена" do nothing.
    if (Parent) {
        Form->setWindowFlags(Qt::Widget);
        if (Parent->layout())
            Parent->layout()->addWidget(Form);
        m_captionBar = new QLabel(Form);
        m_captionBar->setObjectName(QStringLiteral("CaptionBar"));
        m_captionBar->setFixedHeight(kCaptionHeight);
        m_captionBar->setContentsMargins(6, 0, 6, 0);
        m_captionBar->setAutoFillBackground(true);
        QFont f = m_captionBar->font();
        f.setBold(true);
        m_captionBar->setFont(f);
        lay->addWidget(m_captionBar);
        SetActiveForm(false);
    }
    m_width = asInt(Card->Width(), 400);
    m_heightAtr = asInt(Card->HeightAtr(), 200);
    m_heightDet = std::max(asInt(Card->HeightDet(), 0), 0);
    if (m_heightDet == 0)
        m_heightDet = kDefaultHeightDet;
    AtrPanel = new QWidget;
    AtrPanel->setObjectName(QStringLiteral("AtrPanel"));
    if (Card->Obj())
        SetFormCapt(Card->Obj()->Capt());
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
        Sp->setObjectName(QStringLiteral("Splitter"));
        Sp->setChildrenCollapsible(false);
        Sp->addWidget(AtrPanel);
        Sp->addWidget(DetPanel);
        // The fields keep their height; the detail tabs take what the
        // window gains or loses.
        Sp->setStretchFactor(0, 0);
        Sp->setStretchFactor(1, 1);
        DetPanel->setMinimumHeight(std::min(m_heightDet, kMinHeightDet));
        QObject::connect(Sp, &QSplitter::splitterMoved, Form, [this](int APos, int) { splitterMoved(APos); });
        lay->addWidget(Sp, 1);
        WinDetBook->EnableAddBtn();
        WinDetBook->OnNewRecord = [this](TWinDet *) { NewDetail(); };
        WinDetBook->OnAfterChange = [this](TWinDet *) { DetailChanged(); };
    }
    // A card of its own fits its labels; the designer shows the layout as
    // stored.
    if (!Parent)
        WinAtr->FitLabelColumn();
    WinBotBtns = std::make_unique<TWinBotBtns>(Form, Form);
    WinBotBtns->SetShowLine(true);
    WinBotBtns->AddOkCancelBtns(
        [this] {
            // Before any subclass reads a control: text that is no value is
            // refused at its control, whatever the card does with "ОК".
            WinAtr->CheckControlTexts();
            PostCardOverOthers();
        },
        [this] { CancelClick(); });
    // A prompt (a card on no object) has nothing to print.
    if (!Parent && Card->Obj())
        addPrintButton();
    if (!Parent) {
        // Window managers that honour them keep a drag on the grid.
        Form->setSizeIncrement(kCtrlStepX, Sp ? kCtrlStepX : kCtrlStepY);
        Form->setBaseSize(0, WinBotBtns->Height() + (Sp ? 0 : 16));
        OnEvent(Form, QEvent::Resize, [this] { formResized(); });
    }
    applySizes();
    if (Parent)
        Form->show();
    else
        SetFormPosByControl(ParentPosition, Form);
}

QSize TWinCard::ControlsExtent() const
{
    QSize need(0, 0);
    if (!WinAtr || !WinAtr->RootWinCtrlTree)
        return need;
    for (const auto &c : WinAtr->RootWinCtrlTree->Children)
        for (const QWidget *w :
             {static_cast<const QWidget *>(c->WinControl), static_cast<const QWidget *>(c->LabelControl)})
            if (w && w->parentWidget() == AtrPanel) {
                need.setWidth(std::max(need.width(), w->geometry().right() + 1 + kCtrlStepX));
                need.setHeight(std::max(need.height(), w->geometry().bottom() + 1 + kCtrlStepX));
            }
    return need;
}

int TWinCard::fixedHeight() const
{
    return (m_captionBar ? m_captionBar->height() : 0) + (WinBotBtns ? WinBotBtns->Height() : 0)
           + (Sp ? Sp->handleWidth() : 0);
}

int TWinCard::Height() const { return fixedHeight() + m_heightAtr + HeightDet(); }

void TWinCard::SetWidth(int AValue)
{
    m_width = AValue;
    applySizes();
}

void TWinCard::SetHeight(int AValue)
{
    if (Sp)
        m_heightDet = AValue - fixedHeight() - m_heightAtr;
    else
        m_heightAtr = AValue - fixedHeight();
    applySizes();
}

void TWinCard::SetHeightAtr(int AValue)
{
    m_heightAtr = AValue;
    applySizes();
}

void TWinCard::SetHeightDet(int AValue)
{
    m_heightDet = AValue;
    applySizes();
}

void TWinCard::applySizes()
{
    if (!Form)
        return;
    // Never smaller than the controls need, so none is cut off.
    const QSize need = ControlsExtent();
    m_width = std::max(m_width, need.width());
    m_heightAtr = std::max(m_heightAtr, need.height());
    if (Sp)
        m_heightDet = std::max(m_heightDet, DetPanel->minimumHeight());
    AtrPanel->setMinimumSize(need);
    if (Parent)
        Form->setFixedSize(m_width, Height());
    else
        Form->resize(m_width, Height());
    if (Sp)
        Sp->setSizes({m_heightAtr, m_heightDet});
}

void TWinCard::formResized()
{
    // The sizes set here come back as events too.
    if (!Form || Form->size() == QSize(m_width, Height()))
        return;
    // Across in steps of 8; down, without details the fields' area in rows
    // of 22, with them the detail tabs in steps of 8.
    const int strip = WinBotBtns->Height();
    int w = SnapCardWidth(Form->width());
    while (w < Form->minimumWidth())
        w += kCtrlStepX;
    int h = SnapCardHeight(Form->height(), strip, Sp != nullptr);
    while (h < Form->minimumHeight())
        h += Sp ? kCtrlStepX : kCtrlStepY;
    m_width = w;
    SetHeight(h);
}

void TWinCard::splitterMoved(int APos)
{
    // The fields' area in whole rows, the detail tabs taking the rest.
    const int total = m_heightAtr + m_heightDet;
    int atr = SnapCardAtrHeight(APos);
    while (atr < AtrPanel->minimumHeight())
        atr += kCtrlStepY;
    while (atr > m_heightAtr && total - atr < DetPanel->minimumHeight())
        atr -= kCtrlStepY;
    m_heightAtr = atr;
    m_heightDet = total - atr;
    Sp->setSizes({m_heightAtr, m_heightDet});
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

TWinCard *TWinCard::OfForm(const QWidget *AForm)
{
    return AForm ? static_cast<TWinCard *>(AForm->property(kCardProperty).value<void *>()) : nullptr;
}

void TWinCard::SetReadOnly(bool AValue)
{
    WinAtr->ForceReadOnly = AValue;
    WinAtr->ApplyReadOnly();
    if (WinDetBook)
        WinDetBook->SetReadOnly(ReadOnly());
}

bool TWinCard::ReadOnly() const { return WinAtr && WinAtr->ReadOnly(); }

void TWinCard::SetFormCapt(const QString &ACapt)
{
    Form->setWindowTitle(ACapt);
    if (m_captionBar)
        m_captionBar->setText(ACapt);
}

void TWinCard::SetActiveForm(bool AValue)
{
    m_active = AValue;
    if (!m_captionBar)
        return;
    // The colours of a window's caption, active or not.
    QPalette pal = m_captionBar->palette();
    const QPalette base = QApplication::palette();
    pal.setColor(QPalette::Window, base.color(AValue ? QPalette::Active : QPalette::Inactive,
                                              AValue ? QPalette::Highlight : QPalette::Mid));
    pal.setColor(QPalette::WindowText, base.color(AValue ? QPalette::Active : QPalette::Inactive,
                                                  AValue ? QPalette::HighlightedText : QPalette::Light));
    m_captionBar->setPalette(pal);
}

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

// A save stopped because another user changed and saved some of the same
// fields meanwhile: the user chooses. His values go over theirs and the
// save goes on; or the fields take their values and the card stays open to
// be looked at; or nothing happens. A record deleted meanwhile is an error.
void TWinCard::PostCardOverOthers()
{
    try {
        PostCard();
    } catch (const EChangedSinceRead &e) {
        if (e.Fields.empty())
            throw;
        const QMessageBox::StandardButton answer =
            ShowMsgDlg(e.Message()
                           + QStringLiteral("\n\nЗаписать ваши значения поверх или взять значения другого "
                                            "пользователя?"),
                       QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, Form, QString(),
                       {{QMessageBox::Yes, QStringLiteral("&Записать мои")},
                        {QMessageBox::No, QStringLiteral("&Взять их")},
                        {QMessageBox::Cancel, QStringLiteral("Отмена")}});
        if (answer == QMessageBox::Yes) {
            WinAtr->Atr->AcceptChanges(e.Fields, true);
            PostCard();
            return;
        }
        if (answer == QMessageBox::No)
            WinAtr->Atr->AcceptChanges(e.Fields, false);
        Abort();  // the card stays open
    }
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

QString TWinCard::SavedByTabsText() const
{
    if (m_postedForDetails && m_detailsSaved)
        return QStringLiteral("Запись и её детали уже сохранены: «Отмена» их не отменит.");
    if (m_postedForDetails)
        return QStringLiteral("Запись уже сохранена (при добавлении детали): «Отмена» её не отменит.");
    if (m_detailsSaved)
        return QStringLiteral("Детали записи уже сохранены: «Отмена» их не отменит.");
    return QString();
}

void TWinCard::CancelClick()
{
    if (Parent || !WinAtr)
        return;
    const bool modified = WinAtr->Modified();
    // What the tabs saved (and the record, saved before its first detail)
    // stays whatever is answered here: the user is told so, never asked
    // as if it could be undone.
    const QString saved = SavedByTabsText();
    if (!saved.isEmpty()) {
        if (!modified) {
            ShowMsgDlg(saved, QMessageBox::Information, QMessageBox::Ok, Form);
            return;
        }
        if (ShowMsgDlg(saved + QStringLiteral(" Отменить несохранённые изменения полей карточки?"),
                       QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, Form)
            != QMessageBox::Yes)
            Abort();
        return;
    }
    if (modified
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
    m_postedForDetails = true;
    WinDetBook->SetParentId(RecId());
    WinDetBook->Open();
}

void TWinCard::DetailChanged()
{
    m_detailsSaved = true;
    WinAtr->RefreshArgFields();
    // The table the card came from shows the sums the details changed at
    // once, whether the card is then saved or cancelled.
    if (OnCardChange && !WinAtr->Atr->New)
        OnCardChange(WinAtr->Atr->RecId(), false);
}

// ---- printing --------------------------------------------------------------------

void TWinCard::addPrintButton()
{
    // At the left of the bottom strip; the detail tables print with the
    // card, so Ctrl+P anywhere in it is the card's.
    auto *btn = new QPushButton(QStringLiteral("Печать"), WinBotBtns->Panel);
    btn->setObjectName(QStringLiteral("btnPrint"));
    btn->setAutoDefault(false);
    btn->setGeometry(8, 8, 90, 25);
    auto *menu = new QMenu(btn);
    // The key is the form's own shortcut below, only shown here.
    QAction *print = menu->addAction(
        QStringLiteral("Печать…\t%1").arg(QKeySequence(QKeySequence::Print).toString(QKeySequence::NativeText)));
    print->setObjectName(QStringLiteral("actPrint"));
    QAction *pdf = menu->addAction(QStringLiteral("Экспорт в PDF…"));
    pdf->setObjectName(QStringLiteral("actPdf"));
    btn->setMenu(menu);
    QObject::connect(print, &QAction::triggered, Form, [this] { GuardCall([this] { BtnPrintClick(); }); });
    QObject::connect(pdf, &QAction::triggered, Form, [this] { GuardCall([this] { BtnPdfClick(); }); });
    auto *key = new QShortcut(QKeySequence::Print, Form);
    key->setObjectName(QStringLiteral("keyPrint"));
    key->setContext(Qt::WindowShortcut);
    QObject::connect(key, &QShortcut::activated, Form, [this] { GuardCall([this] { BtnPrintClick(); }); });
    if (WinDetBook)
        for (int i = 0; i < WinDetBook->Count(); ++i)
            if (auto *det = dynamic_cast<TWinDetTbl *>((*WinDetBook)[i]); det && det->WinTbl)
                det->WinTbl->SetPrintKey(false);
}

bool TWinCard::MakePrintDoc(TPrintDoc &ADoc)
{
    ADoc.Title = Form->windowTitle();
    ADoc.Fields.clear();
    ADoc.Tables.clear();
    std::function<void(const TWinCtrlTree &)> walk = [&](const TWinCtrlTree &AItem) {
        if (AItem.HasValue() && !(AItem.WinControl && AItem.WinControl->isHidden()))
            ADoc.Fields.push_back({AItem.Caption(), AItem.PrintText()});
        for (const auto &c : AItem.Children)
            walk(*c);
    };
    if (WinAtr && WinAtr->RootWinCtrlTree)
        walk(*WinAtr->RootWinCtrlTree);
    if (!WinDetBook)
        return true;
    for (int i = 0; i < WinDetBook->Count(); ++i) {
        auto *det = dynamic_cast<TWinDetTbl *>((*WinDetBook)[i]);
        // A new record's tabs are not open yet: nothing to print of them.
        if (!det || !det->WinTbl || !det->WinTbl->IsOpen())
            continue;
        TPrintTable table;
        if (!det->WinTbl->PrintTable(table))
            return false;
        table.Caption = WinDetBook->pc ? WinDetBook->pc->tabText(i) : det->WinTbl->PrintTitle();
        ADoc.Tables.push_back(std::move(table));
    }
    return true;
}

bool TWinCard::PrintToPdf(const QString &APath)
{
    TPrintDoc doc;
    if (!MakePrintDoc(doc))
        return false;
    doc.WritePdf(APath, Form);
    return true;
}

void TWinCard::BtnPrintClick()
{
    TPrintDoc doc;
    if (MakePrintDoc(doc))
        doc.Preview(Form);
}

void TWinCard::BtnPdfClick()
{
    const QString path = AskPdfFileName(Form, Form->windowTitle());
    if (!path.isEmpty())
        PrintToPdf(path);
}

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
