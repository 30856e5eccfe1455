/*
 * TWinCtrlTree turns one node of a card layout into widgets and keeps them in step with the node's
 * attribute item. The constructor picks a maker from TFactory's table by control type; the maker
 * creates the widgets on the parent, places them from the node's coordinates and wires their
 * change signals to OnWinControlChange. Values go in through SetValue and showValue with
 * m_settingValue raised, so filling the widgets is not taken for typing. User changes go out
 * through OnWinControlChange, which converts the widgets with GetValue and writes the result to
 * AtrItem. Controls without an item only set FModified.
 */
#include "winctrltree.h"

#include "catalogue/obj.h"
#include "datevalidator.h"
#include "db/tdb.h"
#include "layout/card.h"
#include "numbervalidator.h"
#include "record/atr.h"
#include "ui/widgets/keys.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTabWidget>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>
#include <utility>

namespace {

// Empty or null gives ADef: a node with no CWidth is made 150 wide by the constructor.
int asInt(const Variant &v, int def = 0) { return v.isEmptyOrNull() ? def : int(v.toInt()); }

// The controls whose value is the text of their edit: the plain edits, and
// the formula and value template controls beside their button.
bool isEditType(TCtrlType t)
{
    // ctEditObj is left out: its edit shows a link's text, so GetValue and showValue do not
    // convert that text.
    return t == ctEditStr || t == ctEditInt || t == ctEditNum182 || t == ctEditNum183 || t == ctEditNum184
           || t == ctFormula || t == ctObjTempl;
}

// The field type used to convert edit text; formula, template and plain string edits all convert
// as strings.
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

// A grey edit takes the button colour as its background; un-greying restores the application's
// default base colour, not any colour set on the widget before.
void setGrey(QWidget *w, bool grey)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, grey ? w->palette().color(QPalette::Button) : QPalette().color(QPalette::Base));
    w->setPalette(p);
}

// Used only to name the type in error messages.
QString typeCapt(TCtrlType t) { return DB->CtrlTreeTypeToCapt(t); }

}  // namespace

// ---- the widgets of each control type ------------------------------------------

struct TWinCtrlTree::TFactory {
    // Where the layout node puts its control on the parent.
    struct TPlace {
        int Left = 0;
        int Top = 0;
        // Comes from the node's CWidth, 150 when unset; heights are chosen by each maker.
        int Width = 0;
    };
    // Makes the widgets of one control type on AParent, wires them to the
    // control and returns what becomes its WinControl (none for a label).
    using TMake = QWidget *(*)(TWinCtrlTree &c, QWidget *AParent, const TPlace &p);

    // How controls of the type are made; none for a type no card shows.
    static TMake For(TCtrlType AType);

    static QWidget *makeRoot(TWinCtrlTree &ACtrl, QWidget *AParent, const TPlace &APlace);
    static QWidget *makePageControl(TWinCtrlTree &ACtrl, QWidget *AParent, const TPlace &APlace);
    static QWidget *makeTabSheet(TWinCtrlTree &ACtrl, QWidget *AParent, const TPlace &APlace);
    static QWidget *makeEdit(TWinCtrlTree &ACtrl, QWidget *AParent, const TPlace &APlace);
    static QWidget *makeEditButton(TWinCtrlTree &ACtrl, QWidget *AParent, const TPlace &APlace);
    static QWidget *makeDate(TWinCtrlTree &ACtrl, QWidget *AParent, const TPlace &APlace);
    static QWidget *makeCheckBox(TWinCtrlTree &ACtrl, QWidget *AParent, const TPlace &APlace);
    static QWidget *makeLabel(TWinCtrlTree &ACtrl, QWidget *AParent, const TPlace &APlace);
    static QWidget *makeButton(TWinCtrlTree &ACtrl, QWidget *AParent, const TPlace &APlace);

    // Typing in the edit is a change of the control.
    static void textChanges(TWinCtrlTree &ACtrl, QLineEdit *AEdit, QObject *AContext);
};

// A linear search of the table; any type not listed gives null, which the constructor turns into
// an error.
TWinCtrlTree::TFactory::TMake TWinCtrlTree::TFactory::For(TCtrlType AType)
{
    static const std::pair<TCtrlType, TMake> table[] = {
        {ctRoot, &makeRoot},           {ctPageControl, &makePageControl},
        {ctTabSheet, &makeTabSheet},   {ctEditStr, &makeEdit},
        {ctEditInt, &makeEdit},        {ctEditNum182, &makeEdit},
        {ctEditNum183, &makeEdit},     {ctEditNum184, &makeEdit},
        {ctEditObj, &makeEditButton},  {ctFormula, &makeEditButton},
        {ctObjTempl, &makeEditButton}, {ctDateEdit, &makeDate},
        {ctCheckBx, &makeCheckBox},    {ctLabel, &makeLabel},
        {ctButtn, &makeButton},
    };
    const auto *it =
        std::find_if(std::begin(table), std::end(table), [AType](const auto &e) { return e.first == AType; });
    return it == std::end(table) ? nullptr : it->second;
}

// The connection lives as long as AContext; every text change, typed or set in code, reaches
// OnWinControlChange, which ignores those made while m_settingValue is raised.
void TWinCtrlTree::TFactory::textChanges(TWinCtrlTree &ACtrl, QLineEdit *AEdit, QObject *AContext)
{
    QObject::connect(AEdit, &QLineEdit::textChanged, AContext,
                     [ctrl = &ACtrl] { GuardCall([ctrl] { ctrl->OnWinControlChange(); }); });
}

// The card's own panel.
QWidget *TWinCtrlTree::TFactory::makeRoot(TWinCtrlTree &, QWidget *AParent, const TPlace &) { return AParent; }

// The only maker that uses the node's height, 200 when unset.
QWidget *TWinCtrlTree::TFactory::makePageControl(TWinCtrlTree &ACtrl, QWidget *AParent, const TPlace &APlace)
{
    auto *pc = new QTabWidget(AParent);
    pc->setGeometry(APlace.Left, APlace.Top, APlace.Width, asInt(ACtrl.CtrlTree->CHeight(), 200));
    return pc;
}

// The page gets no geometry of its own; a tab widget sizes its pages. Outside a tab widget it is a
// plain child of the parent.
QWidget *TWinCtrlTree::TFactory::makeTabSheet(TWinCtrlTree &ACtrl, QWidget *AParent, const TPlace &)
{
    auto *page = new QWidget;
    if (auto *pc = qobject_cast<QTabWidget *>(AParent))
        pc->addTab(page, ACtrl.CtrlTree->Capt());
    else
        page->setParent(AParent);
    return page;
}

// A text or number edit.
QWidget *TWinCtrlTree::TFactory::makeEdit(TWinCtrlTree &ACtrl, QWidget *AParent, const TPlace &APlace)
{
    // Sets ACtrl.Edit, on which GetValue, showValue and shownState rely. Only the width comes from
    // the layout; the height is the edit's own. Number edits accept decimals unless the type is
    // ctEditInt.
    QLineEdit *e = ACtrl.Edit = new QLineEdit(AParent);
    e->move(APlace.Left, APlace.Top);
    e->resize(APlace.Width, e->sizeHint().height());
    if (isNumberType(ACtrl.m_type))
        e->setValidator(new NumberValidator(ACtrl.m_type != ctEditInt, e));
    textChanges(ACtrl, e, e);
    return e;
}

// A link, formula or template: an edit with a "…" button. Only the template
// is typed into.
QWidget *TWinCtrlTree::TFactory::makeEditButton(TWinCtrlTree &ACtrl, QWidget *AParent, const TPlace &APlace)
{
    // Zero margins and spacing make the edit and the button look like one control.
    auto *box = new QWidget(AParent);
    auto *lay = new QHBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    ACtrl.Edit = new QLineEdit(box);
    ACtrl.Button = new QToolButton(box);
    ACtrl.Button->setText(QStringLiteral("…"));
    lay->addWidget(ACtrl.Edit);
    lay->addWidget(ACtrl.Button);
    // Link and formula text are filled in by the editor behind the button, so only the template
    // edit takes typing.
    ACtrl.Edit->setReadOnly(ACtrl.m_type != ctObjTempl);
    // F2 in the edit opens the editor behind the button, as it opens a
    // link's picker (which the link control binds itself).
    if (ACtrl.m_type != ctEditObj) {
        QToolButton *button = ACtrl.Button;
        OnKeyPress(ACtrl.Edit, [button](QKeyEvent *AKey) {
            if (AKey->key() != Qt::Key_F2 || AKey->modifiers() != Qt::NoModifier)
                return false;
            if (button->isEnabled())
                button->click();
            return true;
        });
    }
    box->move(APlace.Left, APlace.Top);
    box->resize(APlace.Width, ACtrl.Edit->sizeHint().height());
    // Text the button's editor puts in the edit counts as a change just as typing does.
    textChanges(ACtrl, ACtrl.Edit, ACtrl.Edit);
    return box;
}

// A date: whether it is set, its text and a calendar to pick it from.
QWidget *TWinCtrlTree::TFactory::makeDate(TWinCtrlTree &ACtrl, QWidget *AParent, const TPlace &APlace)
{
    auto *box = new QWidget(AParent);
    auto *lay = new QHBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    ACtrl.DateCheck = new QCheckBox(box);
    ACtrl.DateCheck->setObjectName(QStringLiteral("set"));
    // The edit starts on today's date but unchecked, so GetValue reads null until the check is
    // set.
    ACtrl.DateText = new QLineEdit(QDate::currentDate().toString(kDateFormat), box);
    ACtrl.DateText->setObjectName(QStringLiteral("date"));
    ACtrl.DateText->setValidator(new DateValidator(ACtrl.DateText));
    // Ten characters is exactly one date in kDateFormat, e.g. 05.03.2024.
    ACtrl.DateText->setMaxLength(10);
    auto *pick = ACtrl.DatePick = new QToolButton(box);
    pick->setObjectName(QStringLiteral("calendar"));
    pick->setText(QStringLiteral("…"));
    pick->setPopupMode(QToolButton::InstantPopup);
    pick->setToolTip(QStringLiteral("Выбрать дату в календаре"));
    // The same "…" as the link controls: no menu arrow beside it.
    pick->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    // The calendar sits in a menu through a QWidgetAction, so the button opens it on the first
    // click (InstantPopup).
    auto *menu = new QMenu(pick);
    auto *calendar = new QCalendarWidget(menu);
    auto *action = new QWidgetAction(menu);
    action->setDefaultWidget(calendar);
    menu->addAction(action);
    pick->setMenu(menu);
    lay->addWidget(ACtrl.DateCheck);
    lay->addWidget(ACtrl.DateText, 1);
    lay->addWidget(pick);
    box->move(APlace.Left, APlace.Top);
    // Never narrower than the check, a whole date and the button.
    const int need = ACtrl.DateCheck->sizeHint().width()
                     + ACtrl.DateText->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00000"))
                     + pick->sizeHint().width() + 16;
    box->resize(std::max(APlace.Width, need), ACtrl.DateText->sizeHint().height());
    // Disables the text and the button at once, because the check starts unset.
    ACtrl.updateDateEnabled();
    TWinCtrlTree *ctrl = &ACtrl;
    // The calendar opens on the typed date, or on today when the text is no date in kDateInput.
    QObject::connect(menu, &QMenu::aboutToShow, box, [ctrl, calendar] {
        const QDate d = QDate::fromString(ctrl->DateText->text(), kDateInput);
        calendar->setSelectedDate(d.isValid() ? d : QDate::currentDate());
    });
    // Setting the text fires textChanged, so a picked date reaches the item like a typed one.
    QObject::connect(calendar, &QCalendarWidget::clicked, box, [ctrl, menu](QDate d) {
        menu->close();
        ctrl->DateText->setText(d.toString(kDateFormat));
    });
    // Checking an empty date fills in today quietly, so the text change is not reported alone; the
    // toggle is then reported exactly once. Unchecking makes GetValue null while leaving the text
    // as it is.
    QObject::connect(ACtrl.DateCheck, &QCheckBox::toggled, box, [ctrl](bool on) {
        ctrl->updateDateEnabled();
        if (on && ctrl->DateText->text().isEmpty()) {
            const QScopedValueRollback<bool> quiet(ctrl->m_settingValue, true);
            ctrl->DateText->setText(QDate::currentDate().toString(kDateFormat));
        }
        GuardCall([ctrl] { ctrl->OnWinControlChange(); });
    });
    textChanges(ACtrl, ACtrl.DateText, box);
    return box;
}

// A yes / no check that shows "no value" as partly checked.
QWidget *TWinCtrlTree::TFactory::makeCheckBox(TWinCtrlTree &ACtrl, QWidget *AParent, const TPlace &APlace)
{
    // Starts in the partial state, meaning no value until SetValue shows one.
    auto *cb = new QCheckBox(AParent);
    cb->setTristate(true);
    cb->setCheckState(Qt::PartiallyChecked);
    cb->setText(ACtrl.Caption());
    cb->move(APlace.Left, APlace.Top);
    cb->adjustSize();
    cb->resize(cb->width(), 21);
    // clicked fires only on user clicks, not on setCheckState, so values shown by showValue are
    // never reported from here.
    QObject::connect(cb, &QCheckBox::clicked, cb, [ctrl = &ACtrl, cb] {
        // A click chooses yes or no; "no value" is only shown.
        if (cb->checkState() == Qt::PartiallyChecked)
            cb->setCheckState(Qt::Checked);
        GuardCall([ctrl] { ctrl->OnWinControlChange(); });
    });
    return cb;
}

// A label is only its caption, which every control with a label gets.
QWidget *TWinCtrlTree::TFactory::makeLabel(TWinCtrlTree &, QWidget *, const TPlace &) { return nullptr; }

// Only the caption and a fixed height of 21 are set; nothing here handles the click.
QWidget *TWinCtrlTree::TFactory::makeButton(TWinCtrlTree &ACtrl, QWidget *AParent, const TPlace &APlace)
{
    auto *b = new QPushButton(ACtrl.CtrlTree->Capt(), AParent);
    b->setGeometry(APlace.Left, APlace.Top, APlace.Width, 21);
    return b;
}

// ---- TWinCtrlTree ---------------------------------------------------------------

TWinCtrlTree::TWinCtrlTree(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree) : CtrlTree(ACtrlTree)
{
    // The owner plays no part in building the control.
    Q_UNUSED(AOwner);
    m_type = ACtrlTree->CtrlTreeType();
    const TFactory::TPlace place{asInt(ACtrlTree->CLeft()), asInt(ACtrlTree->CTop()), asInt(ACtrlTree->CWidth(), 150)};
    const TFactory::TMake make = TFactory::For(m_type);
    // An unlisted type raises an error named by the type's caption, so no half-built control is
    // left.
    if (!make)
        RaiseExceptionPosFmt(QStringLiteral("TWinCtrlTree.Create: Неизвестный тип контрола \"%s\"."),
                             {typeCapt(m_type)});
    // Null for a label, which is shown only through LabelControl.
    WinControl = make(*this, AParent, place);
    // The root is the card's panel and never gets a label; any other node does when HasLabel says
    // so, placed at LLeft/LTop and sized to its text.
    if (m_type != ctRoot && ACtrlTree->HasLabel()) {
        LabelControl = new QLabel(Caption(), AParent);
        LabelControl->move(asInt(ACtrlTree->LLeft()), asInt(ACtrlTree->LTop()));
        LabelControl->adjustSize();
    }
}

TWinCtrlTree::~TWinCtrlTree() = default;

// A node bound to a field shows the field's caption; only unbound nodes show their own.
QString TWinCtrlTree::Caption() const { return CtrlTree->Fld() ? CtrlTree->Fld()->Capt() : CtrlTree->Capt(); }

// The new caption is stored in the node, but what is shown is Caption(): a field-bound node keeps
// showing the field's caption.
void TWinCtrlTree::SetCaption(const QString &AValue)
{
    CtrlTree->SetCapt(AValue);
    const QString shown = Caption();
    if (LabelControl) {
        LabelControl->setText(shown);
        LabelControl->adjustSize();
    }
    switch (m_type) {
    case ctTabSheet:
        // A tab's caption belongs to the parent tab widget, so the page is looked up there by its
        // index.
        if (auto *pc = ParentWinCtrlTree ? qobject_cast<QTabWidget *>(ParentWinCtrlTree->WinControl) : nullptr)
            pc->setTabText(pc->indexOf(WinControl), shown);
        break;
    case ctCheckBx:
        static_cast<QCheckBox *>(WinControl)->setText(shown);
        WinControl->adjustSize();
        WinControl->resize(WinControl->width(), 21);
        break;
    case ctButtn: static_cast<QPushButton *>(WinControl)->setText(shown); break;
    default: break;
    }
}

// Applies the node's coordinates again after they change. Roots and tab sheets are placed by their
// parents, check boxes keep the size of their text, page controls take CHeight and other controls
// keep their current height.
void TWinCtrlTree::Place()
{
    if (WinControl && m_type != ctRoot && m_type != ctTabSheet) {
        WinControl->move(asInt(CtrlTree->CLeft()), asInt(CtrlTree->CTop()));
        if (m_type != ctCheckBx)
            WinControl->resize(asInt(CtrlTree->CWidth(), 150),
                               m_type == ctPageControl ? asInt(CtrlTree->CHeight(), 200) : WinControl->height());
    }
    if (LabelControl)
        LabelControl->move(asInt(CtrlTree->LLeft()), asInt(CtrlTree->LTop()));
}

// Text that is no valid value counts as a change: a date such as 31.02.2024 marks the control
// modified even though the item was never written.
bool TWinCtrlTree::Modified() const { return (AtrItem ? AtrItem->Modified : FModified) || !TextError().isEmpty(); }

void TWinCtrlTree::SetModified(bool AValue)
{
    if (AtrItem)
        AtrItem->Modified = AValue;
    else
        FModified = AValue;
}

// Does nothing for controls without a "…" button.
void TWinCtrlTree::SetShowButton(bool AValue)
{
    if (Button)
        Button->setVisible(AValue);
}

// Container types give an empty Variant rather than null; an unknown type raises an error.
Variant TWinCtrlTree::GetValue() const
{
    if (isEditType(m_type))
        return DB->StrToVarByFldType(Edit->text(), editFldType(m_type));
    switch (m_type) {
    case ctDateEdit: {
        const QString text = DateText->text().trimmed();
        // An unchecked date, or a checked one with blank text, is null, not an error.
        if (!DateCheck->isChecked() || text.isEmpty())
            return Variant::null();
        // kDateInput takes days and months with or without a leading zero, e.g. 5.3.2024 or
        // 05.03.2024.
        const QDate d = QDate::fromString(text, kDateInput);
        if (!d.isValid())
            RaiseExceptionPosFmt(QStringLiteral("Даты \"%s\" нет в календаре или она записана не в виде дд.мм.гггг."),
                                 {text});
        return Variant(d);
    }
    case ctCheckBx: {
        // The maker for ctCheckBx always returns a QCheckBox, so the cast holds.
        auto *cb = static_cast<QCheckBox *>(WinControl);
        if (cb->checkState() == Qt::PartiallyChecked)
            return Variant::null();
        return Variant(cb->checkState() == Qt::Checked);
    }
    case ctRoot:
    case ctPageControl:
    case ctTabSheet: return Variant();
    default:
        RaiseExceptionPosFmt(QStringLiteral("TWinCtrlTree.GetValue: Неизвестный тип контрола \"%s\"."),
                             {typeCapt(m_type)});
    }
}

void TWinCtrlTree::SetValue(const Variant &AValue)
{
    // The widgets change quietly; the item then hears of the new value
    // once, and only when the control shows something else than before.
    const QString before = shownState();
    {
        const QScopedValueRollback<bool> quiet(m_settingValue, true);
        showValue(AValue);
    }
    // Setting 5 into an edit that already shows 5 reports nothing.
    if (shownState() != before)
        OnWinControlChange();
}

// Writes the value into the widgets with no check of m_settingValue; callers raise it first.
void TWinCtrlTree::showValue(const Variant &AValue)
{
    if (isEditType(m_type)) {
        Edit->setText(DB->VarToStrByFldType(AValue, editFldType(m_type)));
        return;
    }
    switch (m_type) {
    case ctDateEdit:
        // A null date unchecks the control but keeps its old text, so checking it again brings
        // that text back.
        if (!AValue.isEmptyOrNull())
            DateText->setText(AValue.toDate().date().toString(kDateFormat));
        DateCheck->setChecked(!AValue.isEmptyOrNull());
        updateDateEnabled();
        return;
    case ctCheckBx:
        static_cast<QCheckBox *>(WinControl)
            ->setCheckState(AValue.isEmptyOrNull() ? Qt::PartiallyChecked
                                                   : (AValue.toBool() ? Qt::Checked : Qt::Unchecked));
        return;
    case ctRoot:
    case ctPageControl:
    case ctTabSheet: return;
    default:
        RaiseExceptionPosFmt(QStringLiteral("TWinCtrlTree.SetValue: Неизвестный тип контрола \"%s\"."),
                             {typeCapt(m_type)});
    }
}

// Controls whose content is a value of the record; containers, labels and buttons are not.
bool TWinCtrlTree::HasValue() const
{
    return isEditType(m_type) || (m_type == ctEditObj && Edit) || m_type == ctDateEdit || m_type == ctCheckBx;
}

// An unset date and a partly checked box print as empty text; types with no value print nothing.
QString TWinCtrlTree::PrintText() const
{
    // A link shows the referenced record's text in its edit.
    if (isEditType(m_type) || (m_type == ctEditObj && Edit))
        return Edit->text();
    switch (m_type) {
    case ctDateEdit: return DateCheck->isChecked() ? DateText->text() : QStringLiteral("");
    case ctCheckBx:
        switch (static_cast<QCheckBox *>(WinControl)->checkState()) {
        case Qt::Checked: return QStringLiteral("да");
        case Qt::Unchecked: return QStringLiteral("нет");
        default: return QStringLiteral("");
        }
    default: return {};
    }
}

// A check box's state becomes a number string, so a change from partial to checked alters the
// result SetValue compares.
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

// Date text and calendar work only while the date is set and the control is not read-only.
void TWinCtrlTree::updateDateEnabled()
{
    const bool on = DateCheck->isChecked() && !FReadOnly;
    DateText->setEnabled(on);
    DatePick->setEnabled(on);
}

// Only number and date text can fail to convert. The call is qualified, so this class's own
// conversion is what gets tried.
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

// An unset date takes focus on its check, because its text is disabled then.
QWidget *TWinCtrlTree::FocusWidget() const
{
    if (m_type == ctDateEdit)
        return DateText->isEnabled() ? static_cast<QWidget *>(DateText) : DateCheck;
    return Edit ? Edit : WinControl;
}

// Link and formula edits are read-only already, so only their colour and the button change.
void TWinCtrlTree::SetReadOnly(bool AValue)
{
    switch (m_type) {
    case ctEditStr:
    case ctEditInt:
    case ctEditNum182:
    case ctEditNum183:
    case ctEditNum184:
        Edit->setReadOnly(AValue);
        setGrey(Edit, AValue);
        break;
    case ctEditObj:
    case ctFormula:
        setGrey(Edit, AValue);
        Button->setVisible(!AValue);
        break;
    case ctObjTempl:
        Edit->setReadOnly(AValue);
        setGrey(Edit, AValue);
        Button->setVisible(!AValue);
        break;
    case ctDateEdit:
        // Stored before updateDateEnabled, which reads it.
        FReadOnly = AValue;
        WinControl->setEnabled(!AValue);
        updateDateEnabled();
        break;
    case ctCheckBx: WinControl->setEnabled(!AValue); break;
    case ctLabel:
        if (LabelControl)
            LabelControl->setEnabled(!AValue);
        break;
    case ctButtn: WinControl->setEnabled(!AValue); break;
    case ctPageControl:
    case ctTabSheet:
    case ctRoot: break;
    default:
        RaiseExceptionPosFmt(QStringLiteral("TWinCtrlTree.SetReadOnly: Неизвестный тип контрола \"%s\"."),
                             {typeCapt(m_type)});
    }
    // Stored for every type, even those the switch leaves alone.
    FReadOnly = AValue;
}

void TWinCtrlTree::SetFocus()
{
    // Bring forward every tab page around the control, innermost first.
    for (TWinCtrlTree *p = ParentWinCtrlTree; p; p = p->ParentWinCtrlTree)
        if (p->m_type == ctTabSheet && p->ParentWinCtrlTree)
            if (auto *pc = qobject_cast<QTabWidget *>(p->ParentWinCtrlTree->WinControl))
                pc->setCurrentWidget(p->WinControl);
    // Focus goes only after every tab page around the control is current, so the widget is
    // visible.
    if (QWidget *w = FocusWidget())
        w->setFocus();
}

// With m_settingValue raised, SetValue's own report stops at once in OnWinControlChange: neither
// the item nor OnChange hears of it.
void TWinCtrlTree::AtrItemChange(TAtrItem *AAtrItem)
{
    // The item already holds the value: showing it is no change of it.
    const QScopedValueRollback<bool> quiet(m_settingValue, true);
    SetValue(AAtrItem->Value());
}

// The one path from the widgets to the record; SetValue and the makers' signal handlers all end
// here.
void TWinCtrlTree::OnWinControlChange()
{
    if (m_settingValue)
        return;
    if (!AtrItem) {
        FModified = true;
        return;
    }
    // While the item is already being changed, from this control or elsewhere, nothing is written
    // back, which stops a change from looping.
    if (AtrItem->ChangeType != TChangeType::None)
        return;
    // Text that is no value yet keeps the item as it is; saving refuses it.
    if (!TextError().isEmpty())
        return;
    // The change source is marked during the write and cleared again even when SetValue throws, so
    // the item is never left marked.
    AtrItem->ChangeType = TChangeType::WinCtrlTree;
    try {
        AtrItem->SetValue(GetValue());
    } catch (...) {
        AtrItem->ChangeType = TChangeType::None;
        throw;
    }
    AtrItem->ChangeType = TChangeType::None;
    // Called only after a successful write to an item; item-less controls and refused text never
    // call it.
    if (OnChange)
        OnChange(this);
}
