#include "winctrltree.h"

#include "catalogue/obj.h"
#include "datevalidator.h"
#include "db/tdb.h"
#include "layout/card.h"
#include "numbervalidator.h"
#include "record/atr.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTabWidget>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>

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
