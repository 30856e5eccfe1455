#include "wincard.h"

#include "access/uoa.h"
#include "catalogue/objlist.h"
#include "db/tdb.h"
#include "layout/card.h"
#include "record/atr.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/winparts.h"
#include "windata.h"
#include "windetbook.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

int asInt(const Variant &v, int def = 0) { return v.isEmptyOrNull() ? def : int(v.toInt()); }

bool isEditType(TCtrlType t)
{
    return t == ctEditStr || t == ctEditInt || t == ctEditNum182 || t == ctEditNum183 || t == ctEditNum184;
}

TFldType editFldType(TCtrlType t)
{
    switch (t) {
    case ctEditInt: return ftInt;
    case ctEditNum182: return ftNum182;
    case ctEditNum183: return ftNum183;
    case ctEditNum184: return ftNum184;
    default: return ftString;
    }
}

// Typing "," or "." in a number edit gives the locale's decimal separator.
class DecimalKeys : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->text() != QLatin1String(",") && k->text() != QLatin1String("."))
            return false;
        const QString sep = QLocale().decimalPoint();
        if (k->text() == sep)
            return false;
        static_cast<QLineEdit *>(o)->insert(sep);
        return true;
    }
};

// F2 in a link edit opens the picker, as its button does.
class F2Picks : public QObject {
public:
    F2Picks(TWinCtrlTreeObj *ctrl, QObject *parent) : QObject(parent), m_ctrl(ctrl) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent *>(e)->key() != Qt::Key_F2)
            return false;
        GuardCall([this] { m_ctrl->SelectValue(); });
        return true;
    }

private:
    TWinCtrlTreeObj *m_ctrl;
};

void setGrey(QWidget *w, bool grey)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, grey ? w->palette().color(QPalette::Button) : QPalette().color(QPalette::Base));
    w->setPalette(p);
}

QString typeCapt(TCtrlType t) { return DB->CtrlTreeTypeToCapt(t); }

} // namespace

// ---- TWinCtrlTree ---------------------------------------------------------------

TWinCtrlTree::TWinCtrlTree(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree) : CtrlTree(ACtrlTree)
{
    Q_UNUSED(AOwner);
    m_type = ACtrlTree->CtrlTreeType();
    const int left = asInt(ACtrlTree->CLeft()), top = asInt(ACtrlTree->CTop());
    const int width = asInt(ACtrlTree->CWidth(), 150);
    auto place = [&](QWidget *w, bool sized) {
        w->move(left, top);
        if (sized)
            w->resize(width, w->sizeHint().height());
    };
    switch (m_type) {
    case ctRoot:
        WinControl = AParent;
        break;
    case ctPageControl: {
        auto *pc = new QTabWidget(AParent);
        pc->setGeometry(left, top, width, asInt(ACtrlTree->CHeight(), 200));
        WinControl = pc;
        break;
    }
    case ctTabSheet: {
        auto *page = new QWidget;
        if (auto *pc = qobject_cast<QTabWidget *>(AParent))
            pc->addTab(page, ACtrlTree->Capt());
        else
            page->setParent(AParent);
        WinControl = page;
        break;
    }
    case ctEditStr:
    case ctEditInt:
    case ctEditNum182:
    case ctEditNum183:
    case ctEditNum184:
        Edit = new QLineEdit(AParent);
        place(Edit, true);
        if (m_type != ctEditStr && m_type != ctEditInt)
            Edit->installEventFilter(new DecimalKeys(Edit));
        QObject::connect(Edit, &QLineEdit::textChanged, Edit, [this] { GuardCall([this] { OnWinControlChange(); }); });
        WinControl = Edit;
        break;
    case ctEditObj:
    case ctFormula:
    case ctObjTempl: {
        auto *box = new QWidget(AParent);
        auto *lay = new QHBoxLayout(box);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(0);
        Edit = new QLineEdit(box);
        Button = new QToolButton(box);
        Button->setText(QStringLiteral("…"));
        lay->addWidget(Edit);
        lay->addWidget(Button);
        Edit->setReadOnly(m_type != ctObjTempl);
        box->move(left, top);
        box->resize(width, Edit->sizeHint().height());
        QObject::connect(Edit, &QLineEdit::textChanged, Edit, [this] { GuardCall([this] { OnWinControlChange(); }); });
        WinControl = box;
        break;
    }
    case ctDateEdit: {
        auto *box = new QWidget(AParent);
        auto *lay = new QHBoxLayout(box);
        lay->setContentsMargins(0, 0, 0, 0);
        auto *check = new QCheckBox(box);
        auto *date = new QDateEdit(QDate::currentDate(), box);
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        date->setEnabled(false);
        lay->addWidget(check);
        lay->addWidget(date, 1);
        box->move(left, top);
        // Never narrower than the check and a whole date.
        box->resize(std::max(width, check->sizeHint().width() + date->sizeHint().width() + 6), date->sizeHint().height());
        QObject::connect(check, &QCheckBox::toggled, box, [this, date](bool on) {
            date->setEnabled(on && !FReadOnly);
            GuardCall([this] { OnWinControlChange(); });
        });
        QObject::connect(date, &QDateEdit::dateChanged, box, [this] { GuardCall([this] { OnWinControlChange(); }); });
        WinControl = box;
        break;
    }
    case ctCheckBx: {
        auto *cb = new QCheckBox(AParent);
        cb->setTristate(true);
        cb->setCheckState(Qt::PartiallyChecked);
        cb->setText(Caption());
        cb->move(left, top);
        cb->adjustSize();
        cb->resize(cb->width(), 21);
        QObject::connect(cb, &QCheckBox::clicked, cb, [this, cb] {
            // A click chooses yes or no; "no value" is only shown.
            if (cb->checkState() == Qt::PartiallyChecked)
                cb->setCheckState(Qt::Checked);
            GuardCall([this] { OnWinControlChange(); });
        });
        WinControl = cb;
        break;
    }
    case ctLabel:
        break;
    case ctButtn: {
        auto *b = new QPushButton(ACtrlTree->Capt(), AParent);
        b->setGeometry(left, top, width, 21);
        WinControl = b;
        break;
    }
    default:
        RaiseExceptionPosFmt(QStringLiteral("TWinCtrlTree.Create: Неизвестный тип контрола \"%s\"."), {typeCapt(m_type)});
    }
    if (m_type != ctRoot && ACtrlTree->HasLabel()) {
        LabelControl = new QLabel(Caption(), AParent);
        LabelControl->move(asInt(ACtrlTree->LLeft()), asInt(ACtrlTree->LTop()));
        LabelControl->adjustSize();
    }
}

TWinCtrlTree::~TWinCtrlTree() = default;

QString TWinCtrlTree::Caption() const { return CtrlTree->Fld() ? CtrlTree->Fld()->Capt() : CtrlTree->Capt(); }

bool TWinCtrlTree::Modified() const { return AtrItem ? AtrItem->Modified : FModified; }

void TWinCtrlTree::SetModified(bool v)
{
    if (AtrItem)
        AtrItem->Modified = v;
    else
        FModified = v;
}

void TWinCtrlTree::SetShowButton(bool v)
{
    if (Button)
        Button->setVisible(v);
}

Variant TWinCtrlTree::GetValue() const
{
    if (isEditType(m_type))
        return DB->StrToVarByFldType(Edit->text(), editFldType(m_type));
    switch (m_type) {
    case ctDateEdit: {
        auto *check = WinControl->findChild<QCheckBox *>();
        auto *date = WinControl->findChild<QDateEdit *>();
        return check->isChecked() ? Variant(date->date()) : Variant::null();
    }
    case ctCheckBx: {
        auto *cb = static_cast<QCheckBox *>(WinControl);
        if (cb->checkState() == Qt::PartiallyChecked)
            return Variant::null();
        return Variant(cb->checkState() == Qt::Checked);
    }
    case ctRoot:
    case ctPageControl:
    case ctTabSheet:
        return Variant();
    default:
        RaiseExceptionPosFmt(QStringLiteral("TWinCtrlTree.GetValue: Неизвестный тип контрола \"%s\"."), {typeCapt(m_type)});
    }
}

void TWinCtrlTree::SetValue(const Variant &v)
{
    if (isEditType(m_type)) {
        Edit->setText(DB->VarToStrByFldType(v, editFldType(m_type)));
        return;
    }
    switch (m_type) {
    case ctDateEdit: {
        auto *check = WinControl->findChild<QCheckBox *>();
        auto *date = WinControl->findChild<QDateEdit *>();
        if (!v.isEmptyOrNull())
            date->setDate(v.toDate().date());
        check->setChecked(!v.isEmptyOrNull());
        return;
    }
    case ctCheckBx:
        static_cast<QCheckBox *>(WinControl)
            ->setCheckState(v.isEmptyOrNull() ? Qt::PartiallyChecked : (v.toBool() ? Qt::Checked : Qt::Unchecked));
        return;
    case ctRoot:
    case ctPageControl:
    case ctTabSheet:
        return;
    default:
        RaiseExceptionPosFmt(QStringLiteral("TWinCtrlTree.SetValue: Неизвестный тип контрола \"%s\"."), {typeCapt(m_type)});
    }
}

void TWinCtrlTree::SetReadOnly(bool v)
{
    switch (m_type) {
    case ctEditStr:
    case ctEditInt:
    case ctEditNum182:
    case ctEditNum183:
    case ctEditNum184:
        Edit->setReadOnly(v);
        setGrey(Edit, v);
        break;
    case ctEditObj:
    case ctFormula:
        setGrey(Edit, v);
        Button->setVisible(!v);
        break;
    case ctObjTempl:
        Edit->setReadOnly(v);
        setGrey(Edit, v);
        Button->setVisible(!v);
        break;
    case ctDateEdit:
    case ctCheckBx:
        WinControl->setEnabled(!v);
        break;
    case ctLabel:
        if (LabelControl)
            LabelControl->setEnabled(!v);
        break;
    case ctButtn:
        WinControl->setEnabled(!v);
        break;
    case ctPageControl:
    case ctTabSheet:
    case ctRoot:
        break;
    default:
        RaiseExceptionPosFmt(QStringLiteral("TWinCtrlTree.SetReadOnly: Неизвестный тип контрола \"%s\"."),
                             {typeCapt(m_type)});
    }
    FReadOnly = v;
}

void TWinCtrlTree::SetFocus()
{
    // Bring forward every tab page around the control, innermost first.
    for (TWinCtrlTree *p = ParentWinCtrlTree; p; p = p->ParentWinCtrlTree)
        if (p->m_type == ctTabSheet && p->ParentWinCtrlTree)
            if (auto *pc = qobject_cast<QTabWidget *>(p->ParentWinCtrlTree->WinControl))
                pc->setCurrentWidget(p->WinControl);
    if (Edit)
        Edit->setFocus();
    else if (WinControl)
        WinControl->setFocus();
}

void TWinCtrlTree::AtrItemChange(TAtrItem *AAtrItem) { SetValue(AAtrItem->Value()); }

void TWinCtrlTree::OnWinControlChange()
{
    if (!AtrItem) {
        FModified = true;
        return;
    }
    if (AtrItem->ChangeType != TChangeType::ctNone)
        return;
    AtrItem->ChangeType = TChangeType::ctWinCtrlTree;
    try {
        AtrItem->SetValue(GetValue());
    } catch (...) {
        AtrItem->ChangeType = TChangeType::ctNone;
        throw;
    }
    AtrItem->ChangeType = TChangeType::ctNone;
    if (OnChange)
        OnChange(this);
}

// ---- TWinCtrlTreeObj ------------------------------------------------------------

TWinCtrlTreeObj::TWinCtrlTreeObj(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree)
    : TWinCtrlTree(AOwner, AParent, ACtrlTree)
{
    if (TFld *f = ACtrlTree->Fld(); f && !f->Virt())
        Obj = f->FKObj();
    if (Button)
        QObject::connect(Button, &QToolButton::clicked, Button, [this] { GuardCall([this] { SelectValue(); }); });
    if (Edit)
        Edit->installEventFilter(new F2Picks(this, Edit));
}

Variant TWinCtrlTreeObj::GetValue() const
{
    if (m_type != ctEditObj)
        RaiseExceptionPosFmt(QStringLiteral("TWinCtrlTreeObj.GetValue: Неизвестный тип контрола \"%s\"."),
                             {typeCapt(m_type)});
    return ObjRecId;
}

void TWinCtrlTreeObj::SetValue(const Variant &v)
{
    if (m_type != ctEditObj)
        RaiseExceptionPosFmt(QStringLiteral("TWinCtrlTreeObj.SetValue: Неизвестный тип контрола \"%s\"."),
                             {typeCapt(m_type)});
    const QString text = v.isEmptyOrNull() || !Obj ? QString() : Obj->GetValueById(VarToIntNotNull(v));
    ObjRecId = v;
    if (Edit->text() == text)
        OnWinControlChange();
    Edit->setText(text);
}

void TWinCtrlTreeObj::SelectValue()
{
    if (FReadOnly || !Obj)
        return;
    TWinSelVal picker(Edit->window(), Edit);
    WinSelVal = &picker;
    try {
        picker.Init(Obj, GetTblSId(), Caption());
        PrepareFilter();
        picker.Value = GetValue();
        if (picker.Execute())
            SetValue(picker.Value);
    } catch (...) {
        WinSelVal = nullptr;
        throw;
    }
    WinSelVal = nullptr;
}

// ---- TWinAtr --------------------------------------------------------------------

TWinAtr::TWinAtr(QWidget *AOwner, QWidget *AParent) : Owner(AOwner), Parent(AParent), Atr(std::make_unique<TAtr>()) {}

TWinAtr::~TWinAtr()
{
    // Items must not call controls that are going away.
    for (int i = 0; i < Atr->Count(); ++i)
        (*Atr)[i]->OnChangeForWinCtrlTree = nullptr;
    RootWinCtrlTree.reset();
}

TWinCtrlTree *TWinAtr::CreateWinCtrlTree(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree)
{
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
    RootWinCtrlTree.reset(CreateWinCtrlTree(nullptr, Parent, ACard->RootCtrlTree.get()));
    for (auto &c : ACard->RootCtrlTree->CtrlTreeList)
        CreateControls(RootWinCtrlTree.get(), c.get());
}

TWinCtrlTree *TWinAtr::CreateControls(TWinCtrlTree *AParentWinCtrlTree, TCtrlTree *ACtrlTree)
{
    std::unique_ptr<TWinCtrlTree> c(CreateWinCtrlTree(Owner, AParentWinCtrlTree->WinControl, ACtrlTree));
    c->ParentWinCtrlTree = AParentWinCtrlTree;
    TWinCtrlTree *raw = c.get();
    AParentWinCtrlTree->Children.push_back(std::move(c));
    if (TFld *f = ACtrlTree->Fld()) {
        if (TAtrItem *i = Atr->GetByFld(f)) {
            i->ForCard = true;
            i->OnChangeForWinCtrlTree = [raw](TAtrItem *item) { raw->AtrItemChange(item); };
            raw->AtrItem = i;
        }
    }
    const TCtrlType t = ACtrlTree->CtrlTreeType();
    if (t == ctPageControl || t == ctTabSheet)
        for (auto &child : ACtrlTree->CtrlTreeList)
            CreateControls(raw, child.get());
    return raw;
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

void TWinAtr::ApplyReadOnly()
{
    TObj *obj = Atr->Obj();
    const bool ro = obj && !(obj->Meta() || Atr->CanAcc(aEdit));
    std::function<void(TWinCtrlTree *)> walk = [&](TWinCtrlTree *c) {
        if (c != RootWinCtrlTree.get())
            c->SetReadOnly(Atr->New ? c->CtrlTree->ROAdd() : (c->CtrlTree->ROEdt() || ro));
        for (auto &k : c->Children)
            walk(k.get());
    };
    if (RootWinCtrlTree)
        walk(RootWinCtrlTree.get());
}

void TWinAtr::Post()
{
    try {
        Atr->Post();
    } catch (ECheckFldException &e) {
        if (TWinCtrlTree *c = e.AtrItem ? GetWinCtrlTreeByFld(e.AtrItem->Fld) : nullptr) {
            c->SetFocus();
            e.Parent = c->WinControl;
        }
        throw;
    }
}

bool TWinAtr::Modified() const
{
    return find([](const TWinCtrlTree *c) { return c->Modified(); }) != nullptr;
}

void TWinAtr::RefreshArgFlieds() { Atr->RefreshArgFlieds(); }

TWinCtrlTree *TWinAtr::find(const std::function<bool(const TWinCtrlTree *)> &pred) const
{
    std::function<TWinCtrlTree *(TWinCtrlTree *)> walk = [&](TWinCtrlTree *c) -> TWinCtrlTree * {
        if (pred(c))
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
    return find([&](const TWinCtrlTree *c) { return c->CtrlTree->Fld() && c->CtrlTree->Fld() == AFld; });
}

TWinCtrlTree *TWinAtr::GetWinCtrlTreeByField(const QString &AField) const
{
    return find([&](const TWinCtrlTree *c) { return c->CtrlTree->Fld() && c->CtrlTree->Fld()->Field() == AField; });
}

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
    WinBotBtns->AddOkCancelBtns([this] { PostCard(); }, [this] { CancelClick(); });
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
        WinDetBook->SetParentId(AId);
        WinDetBook->Open();
    }
}

void TWinCard::InitDefaultValues(TObjLink *AObjLink, const Variant &AParentId)
{
    WinAtr->InitDefaultValues(AObjLink, AParentId);
}

int TWinCard::ShowModalCard() { return ExecModal(*Form); }

void TWinCard::SetFormCapt(const QString &ACapt) { Form->setWindowTitle(ACapt); }

void TWinCard::PostCard()
{
    if (Parent || NoPost || !Card->Obj())
        return;
    TAtrUndo undo(*WinAtr->Atr);
    DB->StartTransaction();
    try {
        WinAtr->Post();
        DB->CommitTransaction();
    } catch (...) {
        undo.Restore();
        DB->RollbackTransaction();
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

void TWinCard::DetailChanged() { WinAtr->RefreshArgFlieds(); }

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
