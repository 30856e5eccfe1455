/*
 * Builds two kinds of button strips for windows: a top tool bar of text buttons and a bottom strip
 * of push buttons for dialogs. TWinToolBar creates a QToolBar on AParent (or the owner), docks it
 * first in the parent's box layout, and wraps each QToolButton in a TWinToolBtn that the bar owns.
 * TWinBotBtns creates a fixed-height frame docked last and places its buttons at absolute
 * positions measured from the right edge. A RightAnchor filter calls Relayout on every resize of
 * the frame. Clicks, Escape and Press all run the handler through GuardCall and close the dialog
 * only when the handler finishes.
 */
#include "winparts.h"

#include "db/tdb.h"

#include <QAction>
#include <QBoxLayout>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>

namespace {

constexpr int kBotHeight = 41;
constexpr int kBtnWidth = 75;
constexpr int kBtnHeight = 25;
// One button width plus an 8-pixel gap; both AddButton and Relayout step leftwards by this amount.
constexpr int kBtnStep = 83;  // width plus the gap

// Puts W at the top (or bottom) of PARENT's box layout when it has one.
void dock(QWidget *parent, QWidget *w, bool top)
{
    // Without a box layout the widget is only a child of the parent and is not placed by dock.
    if (auto *box = qobject_cast<QBoxLayout *>(parent ? parent->layout() : nullptr)) {
        if (top)
            box->insertWidget(0, w);
        else
            box->addWidget(w);
    }
}

// Repositions the strip's buttons whenever the panel is resized.
class RightAnchor : public QObject {
public:
    RightAnchor(TWinBotBtns *strip, QObject *parent) : QObject(parent), m_strip(strip) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Resize)
            m_strip->Relayout();
        // Returning false lets the resize reach the panel as usual.
        return false;
    }

private:
    TWinBotBtns *m_strip;
};

}  // namespace

// ---- tool bar -------------------------------------------------------------------

TWinToolBtn::TWinToolBtn(TWinToolBar *AWinToolBar)
{
    Btn = new QToolButton(AWinToolBar->ToolBar);
    Btn->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Showing and hiding go through this action, because a widget added to a QToolBar is shown and
    // hidden through its action.
    m_action = AWinToolBar->ToolBar->addWidget(Btn);
}

bool TWinToolBtn::Enabled() const { return Btn->isEnabled(); }

void TWinToolBtn::SetEnabled(bool AValue)
{
    // Once AlwaysDisable is set, the button keeps whatever enabled state it already had.
    if (!AlwaysDisable)
        Btn->setEnabled(AValue);
}

bool TWinToolBtn::Visible() const { return m_action->isVisible(); }
void TWinToolBtn::SetVisible(bool AValue) { m_action->setVisible(AValue); }

TWinToolBar::TWinToolBar(QWidget *AOwner, QWidget *AParent)
{
    ToolBar = new QToolBar(AParent ? AParent : AOwner);
    // The QPointer turns null if the tool bar is destroyed with its parent, so the destructor's
    // delete then does nothing.
    m_alive = ToolBar;
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    dock(AParent, ToolBar, true);
}

TWinToolBar::~TWinToolBar()
{
    m_items.clear();
    delete m_alive.data();  // unless it went with its parent already
}

TWinToolBtn *TWinToolBar::AddBtn(TBtnType ABtnType, const QString &ACapt, TNotifyEvent AOnClick)
{
    auto b = std::make_unique<TWinToolBtn>(this);
    b->BtnType = ABtnType;
    b->Btn->setText(ACapt);
    if (AOnClick)
        QObject::connect(b->Btn, &QToolButton::clicked, b->Btn, [f = std::move(AOnClick)] { GuardCall(f); });
    m_items.push_back(std::move(b));
    return m_items.back().get();
}

TWinToolBtn *TWinToolBar::GetByBtnType(TBtnType ABtnType) const
{
    for (const auto &b : m_items)
        if (b->BtnType == ABtnType)
            return b.get();
    return nullptr;
}

void TWinToolBar::SetEnabled(bool AValue)
{
    for (const auto &b : m_items)
        b->SetEnabled(AValue);
    // This records the requested state, even for buttons that ignored it because of AlwaysDisable.
    m_enabled = AValue;
}

// ---- bottom strip ---------------------------------------------------------------

TWinBotBtn::TWinBotBtn(const QString &ACaption, QWidget *AParent) : QPushButton(ACaption, AParent)
{
    // Only the OK button becomes default, through setDefault in AddButton.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { Press(); });
}

bool TWinBotBtn::Press()
{
    // GuardCall returns false when the handler raised, so done() is skipped.
    if (!GuardCall([this] {
            if (OnClick)
                OnClick();
        }))
        return false;  // the dialog stays open
    // Outside a QDialog, or when ButtonType is None, the button only runs its handler.
    if (auto *dlg = qobject_cast<QDialog *>(window())) {
        if (ButtonType == TButtonType::Ok)
            dlg->done(QDialog::Accepted);
        else if (ButtonType == TButtonType::Cancel)
            dlg->done(QDialog::Rejected);
    }
    return true;
}

TWinBotBtns::TWinBotBtns(QWidget *AOwner, QWidget *AParent) : Owner(AOwner)
{
    Panel = new QFrame(AParent ? AParent : AOwner);
    Panel->setObjectName(QStringLiteral("BotBtnsPanel"));
    Panel->setFixedHeight(kBotHeight);
    Panel->installEventFilter(new RightAnchor(this, Panel));
    dock(AParent, Panel, false);
}

TWinBotBtn *TWinBotBtns::AddButton(const QString &ACaption, TButtonType AButtonType, TNotifyEvent AOnClick)
{
    auto *b = new TWinBotBtn(ACaption, Panel);
    // Item i goes at width - (i+1)*83. For example, on a 400-pixel panel the first button sits at
    // x=317 and the second at x=234, so the first button added is the rightmost.
    b->setGeometry(Panel->width() - int(m_items.size()) * kBtnStep - kBtnStep, 8, kBtnWidth, kBtnHeight);
    b->OnClick = std::move(AOnClick);
    b->ButtonType = AButtonType;
    if (AButtonType == TButtonType::Ok) {
        b->setDefault(true);
    } else if (AButtonType == TButtonType::Cancel) {
        // Escape presses the button, so that its handler may still refuse.
        auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), Owner ? Owner : Panel->window());
        esc->setContext(Qt::WindowShortcut);
        // Escape goes through Press, so a refusing handler keeps the dialog open.
        QObject::connect(esc, &QShortcut::activated, b, [b] { b->Press(); });
    }
    m_items.push_back(b);
    return b;
}

void TWinBotBtns::AddOkCancelBtns(TNotifyEvent AOkNotifyEvent, TNotifyEvent ACancelNotifyEvent)
{
    // Cancel is added first so that it ends up rightmost, with OK to its left.
    AddButton(QStringLiteral("Отмена"), TButtonType::Cancel, std::move(ACancelNotifyEvent));
    AddButton(QStringLiteral("ОК"), TButtonType::Ok, std::move(AOkNotifyEvent));
}

TWinBotBtn *TWinBotBtns::GetButton(TButtonType AButtonType) const
{
    for (TWinBotBtn *b : m_items)
        if (b->ButtonType == AButtonType)
            return b;
    return nullptr;
}

int TWinBotBtns::Height() const { return Panel->height(); }

void TWinBotBtns::SetShowLine(bool AValue)
{
    // The selector uses the panel's object name, so the border is not applied to the buttons
    // inside the panel.
    Panel->setStyleSheet(AValue ? QStringLiteral("#BotBtnsPanel { border-top: 1px solid palette(mid); }") : QString());
}

void TWinBotBtns::Relayout()
{
    // This uses the same formula as AddButton, so each button keeps its slot counted from the
    // right edge.
    for (size_t i = 0; i < m_items.size(); ++i)
        m_items[i]->move(Panel->width() - int(i) * kBtnStep - kBtnStep, 8);
}
