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

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>
#include <QWidgetAction>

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

bool isNumberType(TCtrlType t) { return t == ctEditInt || t == ctEditNum182 || t == ctEditNum183 || t == ctEditNum184; }

// The date text of date controls.
const QString kDateFormat = QStringLiteral("dd.MM.yyyy");
// Typed dates may leave out leading zeros.
const QString kDateInput = QStringLiteral("d.M.yyyy");

// A number edit takes only what can become a number: digits, a leading
// minus and, unless it holds integers, one decimal separator; "." and ","
// both become the locale's separator as they are typed or pasted.
class NumberValidator : public QValidator {
public:
    NumberValidator(bool decimals, QObject *parent) : QValidator(parent), m_decimals(decimals) {}
    State validate(QString &input, int &) const override
    {
        const QString sep = QLocale().decimalPoint();
        QString out;
        bool digits = false, separator = false;
        for (const QChar c : input) {
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
                out += c;
                digits = true;
            } else if (c == QLatin1Char('-') && out.isEmpty()) {
                out += c;
            } else if (c == QLatin1Char('.') || c == QLatin1Char(',') || QString(c) == sep) {
                if (!m_decimals || separator)
                    return Invalid;
                out += sep;
                separator = true;
            } else {
                return Invalid;
            }
        }
        input = out;
        // A lone "-" or separator may still become a number.
        return digits ? Acceptable : Intermediate;
    }

private:
    bool m_decimals;
};

// A date text takes digits in the shape dd.mm.yyyy; "," becomes ".".
// Whether the day exists is told when the value is read.
class DateValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        static const QRegularExpression partial(QStringLiteral("^[0-9]{0,2}(\\.[0-9]{0,2}(\\.[0-9]{0,4})?)?$"));
        static const QRegularExpression whole(QStringLiteral("^[0-9]{1,2}\\.[0-9]{1,2}\\.[0-9]{4}$"));
        input.replace(QLatin1Char(','), QLatin1Char('.'));
        if (!partial.match(input).hasMatch())
            return Invalid;
        return whole.match(input).hasMatch() ? Acceptable : Intermediate;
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
        if (isNumberType(m_type))
            Edit->setValidator(new NumberValidator(m_type != ctEditInt, Edit));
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
        lay->setSpacing(2);
        DateCheck = new QCheckBox(box);
        DateCheck->setObjectName(QStringLiteral("set"));
        DateText = new QLineEdit(QDate::currentDate().toString(kDateFormat), box);
        DateText->setObjectName(QStringLiteral("date"));
        DateText->setValidator(new DateValidator(DateText));
        DateText->setMaxLength(10);
        auto *pick = DatePick = new QToolButton(box);
        pick->setObjectName(QStringLiteral("calendar"));
        pick->setText(QStringLiteral("…"));
        pick->setPopupMode(QToolButton::InstantPopup);
        pick->setToolTip(QStringLiteral("Выбрать дату в календаре"));
        // The same "…" as the link controls: no menu arrow beside it.
        pick->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
        auto *menu = new QMenu(pick);
        auto *calendar = new QCalendarWidget(menu);
        auto *action = new QWidgetAction(menu);
        action->setDefaultWidget(calendar);
        menu->addAction(action);
        pick->setMenu(menu);
        lay->addWidget(DateCheck);
        lay->addWidget(DateText, 1);
        lay->addWidget(pick);
        box->move(left, top);
        // Never narrower than the check, a whole date and the button.
        const int need = DateCheck->sizeHint().width()
                         + DateText->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00000"))
                         + pick->sizeHint().width() + 16;
        box->resize(std::max(width, need), DateText->sizeHint().height());
        updateDateEnabled();
        QObject::connect(menu, &QMenu::aboutToShow, box, [this, calendar] {
            const QDate d = QDate::fromString(DateText->text(), kDateInput);
            calendar->setSelectedDate(d.isValid() ? d : QDate::currentDate());
        });
        QObject::connect(calendar, &QCalendarWidget::clicked, box, [this, menu](QDate d) {
            menu->close();
            DateText->setText(d.toString(kDateFormat));
        });
        QObject::connect(DateCheck, &QCheckBox::toggled, box, [this](bool on) {
            updateDateEnabled();
            if (on && DateText->text().isEmpty()) {
                const QScopedValueRollback<bool> quiet(m_settingValue, true);
                DateText->setText(QDate::currentDate().toString(kDateFormat));
            }
            GuardCall([this] { OnWinControlChange(); });
        });
        QObject::connect(DateText, &QLineEdit::textChanged, box, [this] { GuardCall([this] { OnWinControlChange(); }); });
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

bool TWinCtrlTree::Modified() const { return (AtrItem ? AtrItem->Modified : FModified) || !TextError().isEmpty(); }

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
        const QString text = DateText->text().trimmed();
        if (!DateCheck->isChecked() || text.isEmpty())
            return Variant::null();
        const QDate d = QDate::fromString(text, kDateInput);
        if (!d.isValid())
            RaiseExceptionPosFmt(QStringLiteral("Даты \"%s\" нет в календаре или она записана не в виде дд.мм.гггг."),
                                 {text});
        return Variant(d);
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
    // The widgets change quietly; the item then hears of the new value
    // once, and only when the control shows something else than before.
    const QString before = shownState();
    {
        const QScopedValueRollback<bool> quiet(m_settingValue, true);
        showValue(v);
    }
    if (shownState() != before)
        OnWinControlChange();
}

void TWinCtrlTree::showValue(const Variant &v)
{
    if (isEditType(m_type)) {
        Edit->setText(DB->VarToStrByFldType(v, editFldType(m_type)));
        return;
    }
    switch (m_type) {
    case ctDateEdit:
        if (!v.isEmptyOrNull())
            DateText->setText(v.toDate().date().toString(kDateFormat));
        DateCheck->setChecked(!v.isEmptyOrNull());
        updateDateEnabled();
        return;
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

QString TWinCtrlTree::shownState() const
{
    if (isEditType(m_type))
        return Edit->text();
    switch (m_type) {
    case ctDateEdit: return DateCheck->isChecked() ? DateText->text() : QString();
    case ctCheckBx: return QString::number(int(static_cast<QCheckBox *>(WinControl)->checkState()));
    default: return {};
    }
}

void TWinCtrlTree::updateDateEnabled()
{
    const bool on = DateCheck->isChecked() && !FReadOnly;
    DateText->setEnabled(on);
    DatePick->setEnabled(on);
}

QString TWinCtrlTree::TextError() const
{
    if (!isNumberType(m_type) && m_type != ctDateEdit)
        return {};
    try {
        TWinCtrlTree::GetValue();
    } catch (const std::exception &e) {
        return ExceptionFullText(e);
    }
    return {};
}

QWidget *TWinCtrlTree::FocusWidget() const
{
    if (m_type == ctDateEdit)
        return DateText->isEnabled() ? static_cast<QWidget *>(DateText) : DateCheck;
    return Edit ? Edit : WinControl;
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
        FReadOnly = v;
        WinControl->setEnabled(!v);
        updateDateEnabled();
        break;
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
    if (QWidget *w = FocusWidget())
        w->setFocus();
}

void TWinCtrlTree::AtrItemChange(TAtrItem *AAtrItem)
{
    // The item already holds the value: showing it is no change of it.
    const QScopedValueRollback<bool> quiet(m_settingValue, true);
    SetValue(AAtrItem->Value());
}

void TWinCtrlTree::OnWinControlChange()
{
    if (m_settingValue)
        return;
    if (!AtrItem) {
        FModified = true;
        return;
    }
    if (AtrItem->ChangeType != TChangeType::None)
        return;
    // Text that is no value yet keeps the item as it is; saving refuses it.
    if (!TextError().isEmpty())
        return;
    AtrItem->ChangeType = TChangeType::WinCtrlTree;
    try {
        AtrItem->SetValue(GetValue());
    } catch (...) {
        AtrItem->ChangeType = TChangeType::None;
        throw;
    }
    AtrItem->ChangeType = TChangeType::None;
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

bool TWinAtr::ReadOnly() const
{
    if (ForceReadOnly)
        return true;
    TObj *obj = Atr->Obj();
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

void TWinAtr::CheckControlTexts() const
{
    TWinCtrlTree *c = find([](const TWinCtrlTree *w) { return !w->TextError().isEmpty(); });
    if (!c)
        return;
    c->SetFocus();
    try {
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
            e.Parent = c->FocusWidget();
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

void TWinCard::SetReadOnly(bool v)
{
    WinAtr->ForceReadOnly = v;
    WinAtr->ApplyReadOnly();
    if (WinDetBook)
        WinDetBook->SetReadOnly(ReadOnly());
}

bool TWinCard::ReadOnly() const { return WinAtr && WinAtr->ReadOnly(); }

void TWinCard::SetFormCapt(const QString &ACapt) { Form->setWindowTitle(ACapt); }

void TWinCard::PostCard()
{
    if (Parent || NoPost || !Card->Obj() || WinAtr->ForceReadOnly)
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
