/*
 * A designer for one card. It loads the card by id into a live TWinCard inside a scroll area and
 * covers that card with a transparent sheet that takes its mouse input. The card's control tree is
 * mirrored in a QTreeWidget whose items hold TWinCtrlTree pointers, and the tree's current item is
 * the selected control. Clicks on the sheet pick a control, while buttons and keys move or resize
 * it, the context menu adds or deletes controls, and the check boxes set read-only flags. Each
 * edit goes both to the card's TCtrlTree and to its widgets. fitCard then grows the card to hold
 * them and puts the sheet back on top, and Save writes the layout.
 */
#include "wincardconf.h"

#include "catalogue/obj.h"
#include "db/tdb.h"
#include "layout/card.h"
#include "ui/data/winatr.h"
#include "ui/data/wincard.h"
#include "ui/data/winctrltree.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/guard.h"
#include "ui/widgets/keys.h"
#include "ui/widgets/winparts.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

// Item data under this role holds a raw TWinCtrlTree pointer that is valid only while m_winCard
// lives; reload clears the tree before it releases the card.
constexpr int kCtrlRole = Qt::UserRole;

TWinCtrlTree *ctrlOf(const QTreeWidgetItem *AItem)
{
    // A null item gives null, so Focused() is null when nothing is current.
    return AItem ? static_cast<TWinCtrlTree *>(AItem->data(0, kCtrlRole).value<void *>()) : nullptr;
}

// A transparent sheet over the designed card that takes its clicks, so that
// the card's own controls are not typed into while it is designed.
class TDesignSurface : public QWidget {
public:
    explicit TDesignSurface(QWidget *AParent) : QWidget(AParent) { setMouseTracking(true); }
    std::function<void(const QPoint &)> OnPress;
    // A drag of the card's lower right corner, to the point reached.
    std::function<void(const QPoint &)> OnResize;
    // The card's lower right corner, where a drag resizes it.
    std::function<QPoint()> Corner;

protected:
    void mousePressEvent(QMouseEvent *AEvent) override
    {
        // Taking the focus lets this sheet's key handler receive the arrows after a click.
        setFocus(Qt::MouseFocusReason);
        // A press near the corner starts a resize; any other press picks the control under the
        // point.
        m_resizing = nearCorner(AEvent->pos());
        if (!m_resizing && OnPress)
            GuardCall([&] { OnPress(AEvent->pos()); });
    }
    void mouseMoveEvent(QMouseEvent *AEvent) override
    {
        // While a corner drag is on, every move resizes; otherwise only the cursor shape changes
        // near the corner.
        if (m_resizing && OnResize)
            GuardCall([&] { OnResize(AEvent->pos()); });
        else
            setCursor(nearCorner(AEvent->pos()) ? Qt::SizeFDiagCursor : Qt::ArrowCursor);
    }
    void mouseReleaseEvent(QMouseEvent *) override { m_resizing = false; }

private:
    bool nearCorner(const QPoint &APos) const
    {
        if (!Corner)
            return false;
        const QPoint c = Corner();
        // Example: with the corner at (399, 299), presses with x from 390 to 401 and y from 290 to
        // 301 count, which is 10 pixels inside the corner and 2 outside it.
        return APos.x() > c.x() - 10 && APos.x() <= c.x() + 2 && APos.y() > c.y() - 10 && APos.y() <= c.y() + 2;
    }

    bool m_resizing = false;
};

// Searches the node and all its descendants, so a field placed anywhere on the card is left out of
// the menu of fields to add.
bool hasControlFor(const TCtrlTree &ANode, const TFld *AFld)
{
    if (ANode.Fld() == AFld)
        return true;
    for (const auto &c : ANode.CtrlTreeList)
        if (hasControlFor(*c, AFld))
            return true;
    return false;
}

}  // namespace

TWinCardConf::TWinCardConf(QWidget *, QWidget *AParent)
    : TWinConfTree(AParent, QStringLiteral("vtCtrlTree"),
                   {QStringLiteral("Контрол"), QStringLiteral("Тип"), QStringLiteral("Поле")})
{
    // The save button is created before the splitter is built, because reload enables or disables
    // it.
    AddSaveButton(QStringLiteral("Записать карточку"), [this] { Save(); });

    // The tree and the step buttons on the left, the card on the right.
    auto *split = new QSplitter(Qt::Horizontal, Panel);
    split->setObjectName(QStringLiteral("spCardConf"));
    // The tree is taken out of the base panel's layout and moved to the left side of the new
    // splitter.
    Panel->layout()->removeWidget(Tree);
    Panel->layout()->addWidget(split);
    auto *left = new QWidget(split);
    auto *leftLay = new QVBoxLayout(left);
    leftLay->setContentsMargins(0, 0, 0, 0);
    leftLay->addWidget(Tree, 1);
    auto *params = new QWidget(left);
    params->setObjectName(QStringLiteral("ParamParel"));
    // The step buttons below are placed at fixed coordinates, so the minimum size keeps all of
    // them visible.
    params->setMinimumSize(280, 210);
    leftLay->addWidget(params);
    split->addWidget(left);

    m_scroll = new QScrollArea(split);
    m_scroll->setObjectName(QStringLiteral("ClientPanel"));
    // With resizing off, the card keeps its designed size, and the scroll area scrolls whatever
    // does not fit.
    m_scroll->setWidgetResizable(false);
    m_scroll->setFocusPolicy(Qt::StrongFocus);
    split->addWidget(m_scroll);
    split->setStretchFactor(1, 1);
    split->setSizes({280, 600});

    auto label = [params](const QString &AText, int ALeft, int ATop) {
        auto *l = new QLabel(AText, params);
        l->move(ALeft, ATop);
    };
    auto button = [this, params](QStyle::StandardPixmap AIcon, const QString &ATip, int ALeft, int ATop,
                                 TCtrlStep AStep) {
        auto *b = new QPushButton(params);
        b->setIcon(params->style()->standardIcon(AIcon));
        b->setToolTip(ATip);
        b->setGeometry(ALeft, ATop, 26, 26);
        QObject::connect(b, &QPushButton::clicked, b, [this, AStep] { GuardCall([&] { Step(AStep); }); });
        return b;
    };
    label(QStringLiteral("Координаты"), 15, 5);
    // The four buttons form a cross: left at 9 and right at 57 on row 48, with up and down at
    // column 33 on rows 24 and 72. The size buttons repeat this cross further right.
    btLeft = button(QStyle::SP_ArrowLeft, QStringLiteral("Влево (Ctrl+←)"), 9, 48, TCtrlStep::Left);
    btRigth = button(QStyle::SP_ArrowRight, QStringLiteral("Вправо (Ctrl+→)"), 57, 48, TCtrlStep::Right);
    btTop = button(QStyle::SP_ArrowUp, QStringLiteral("Вверх (Ctrl+↑)"), 33, 24, TCtrlStep::Up);
    btBottom = button(QStyle::SP_ArrowDown, QStringLiteral("Вниз (Ctrl+↓)"), 33, 72, TCtrlStep::Down);
    label(QStringLiteral("Размеры"), 121, 5);
    btWidthDown = button(QStyle::SP_ArrowLeft, QStringLiteral("Уже (Ctrl+Shift+←)"), 105, 48, TCtrlStep::WidthDown);
    btWidthUp = button(QStyle::SP_ArrowRight, QStringLiteral("Шире (Ctrl+Shift+→)"), 153, 48, TCtrlStep::WidthUp);
    btHeightDown =
        button(QStyle::SP_ArrowUp, QStringLiteral("Ниже ростом (Ctrl+Shift+↑)"), 129, 24, TCtrlStep::HeightDown);
    btHeightUp =
        button(QStyle::SP_ArrowDown, QStringLiteral("Выше ростом (Ctrl+Shift+↓)"), 129, 72, TCtrlStep::HeightUp);
    label(QStringLiteral("Позиция метки"), 9, 125);
    // Room for the caption in any font.
    btLabelLeft = button(QStyle::SP_ArrowLeft, QStringLiteral("Метку влево"), 129, 120, TCtrlStep::LabelLeft);
    btLabelRigth = button(QStyle::SP_ArrowRight, QStringLiteral("Метку вправо"), 156, 120, TCtrlStep::LabelRight);
    auto check = [this, params](const QString &AText, int ATop, const char *AField) {
        auto *cb = new QCheckBox(AText, params);
        cb->setGeometry(8, ATop, 270, 21);
        // The handler uses clicked, which Qt emits only on user action, so the setChecked calls in
        // updateParams do not write back to the control.
        QObject::connect(cb, &QCheckBox::clicked, cb, [this, cb, AField] {
            if (TWinCtrlTree *c = Focused())
                c->CtrlTree->SetBool(QLatin1String(AField), cb->isChecked());
        });
        return cb;
    };
    cbROAdd = check(QStringLiteral("Только чтение при добавлении"), 160, "CTRLTREE_ROADD");
    cbROEdt = check(QStringLiteral("Только чтение при изменении"), 183, "CTRLTREE_ROEDT");

    Tree->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(Tree, &QTreeWidget::customContextMenuRequested, Tree, [this](const QPoint &APos) {
        GuardCall([&] {
            // A right click first selects the item under it, so the menu is built for that item; a
            // click on empty space keeps the current item.
            if (QTreeWidgetItem *i = Tree->itemAt(APos))
                Tree->setCurrentItem(i);
            std::unique_ptr<QMenu> m = BuildMenu();
            // The menu is empty when nothing is focused or no card is loaded, and an empty menu is
            // not shown.
            if (!m->isEmpty())
                m->exec(Tree->viewport()->mapToGlobal(APos));
        });
    });
    QObject::connect(Tree, &QTreeWidget::currentItemChanged, Tree, [this] { updateParams(); });
    OnKeyPress(Tree, [this](QKeyEvent *AKey) {
        // The root cannot be deleted, so Delete on the root falls through to the checks below.
        if (AKey->key() == Qt::Key_Delete && Focused() && Focused() != m_winCard->WinAtr->RootWinCtrlTree.get()) {
            DeleteFocused();
            return true;
        }
        // In the tree, arrows without Ctrl keep moving between items; with Ctrl they move the
        // control, and with Ctrl and Shift they resize it.
        if (!(AKey->modifiers() & Qt::ControlModifier))
            return false;
        return stepKey(AKey->key(), AKey->modifiers() & Qt::ShiftModifier);
    });
    // On the card itself the arrows move and Shift+arrows resize.
    OnKeyPress(m_scroll, [this](QKeyEvent *AKey) {
        // The platform's standard save keys work in the scroll area as well.
        if (AKey->matches(QKeySequence::Save)) {
            Save();
            return true;
        }
        return stepKey(AKey->key(), AKey->modifiers() & Qt::ShiftModifier);
    });
    // No card is loaded yet, so this disables all the step buttons and clears the check boxes.
    updateParams();
}

// The card is released first, before the widgets that hold its tree items and its host.
TWinCardConf::~TWinCardConf() { m_winCard.reset(); }

TCard *TWinCardConf::Card() const { return m_winCard ? m_winCard->Card.get() : nullptr; }

TWinCtrlTree *TWinCardConf::Focused() const { return ctrlOf(Tree->currentItem()); }

QTreeWidgetItem *TWinCardConf::ItemOf(const TCtrlTree *ACtrlTree) const
{
    // A depth-first search that returns the first item whose control holds ACtrlTree, or null when
    // there is none.
    std::function<QTreeWidgetItem *(QTreeWidgetItem *)> find = [&](QTreeWidgetItem *AItem) -> QTreeWidgetItem * {
        if (TWinCtrlTree *c = ctrlOf(AItem); c && c->CtrlTree == ACtrlTree)
            return AItem;
        for (int i = 0; i < AItem->childCount(); ++i)
            if (QTreeWidgetItem *r = find(AItem->child(i)))
                return r;
        return nullptr;
    };
    for (int i = 0; i < Tree->topLevelItemCount(); ++i)
        if (QTreeWidgetItem *r = find(Tree->topLevelItem(i)))
            return r;
    return nullptr;
}

void TWinCardConf::SetCardId(const Variant &AValue)
{
    m_cardId = AValue;
    reload();
}

void TWinCardConf::reload()
{
    // Tree items point into the card's controls, so the tree is cleared before the card is
    // released.
    Tree->clear();
    // Unsaved edits go with the card that held them.
    m_winCard.reset();
    // The old host widget goes in every case, together with the card's widgets and the design
    // sheet on it, even when no new card follows.
    delete m_host.data();
    if (!m_cardId.isEmptyOrNull()) {
        TCard probe;
        probe.RaiseLoad = false;
        // A probe card with RaiseLoad off checks that the id loads and has a root control. Only
        // then is the live card built, and it loads the card again by id; otherwise the designer
        // stays empty instead of raising.
        if (probe.LoadById(VarToIntNotNull(m_cardId)) && probe.RootCtrlTree) {
            auto *host = new QWidget;
            new QVBoxLayout(host);
            host->layout()->setContentsMargins(0, 0, 0, 0);
            m_scroll->setWidget(host);
            m_host = host;
            ClientPanel = host;
            auto card = std::make_unique<TWinCard>(Panel, host, host);
            card->InitById(VarToIntNotNull(m_cardId));
            card->SetActiveForm(true);
            // The detail tabs only show where they go.
            if (card->DetPanel)
                card->DetPanel->setEnabled(false);
            host->adjustSize();
            m_winCard = std::move(card);
            auto *surface = new TDesignSurface(m_winCard->AtrPanel);
            surface->setObjectName(QStringLiteral("DesignSurface"));
            surface->setFocusPolicy(Qt::ClickFocus);
            // The sheet is given a size of 10000 by 10000 so that it covers the attribute panel at
            // any size the card grows to.
            surface->setGeometry(0, 0, 10000, 10000);
            surface->OnPress = [this](const QPoint &APos) { pickAt(APos); };
            surface->OnResize = [this](const QPoint &APos) { ResizeCard(APos.x(), APos.y()); };
            // The corner is the last pixel of the card's width and attribute height.
            surface->Corner = [this] { return QPoint(m_winCard->Width() - 1, m_winCard->HeightAtr() - 1); };
            OnKeyPress(surface, [this](QKeyEvent *AKey) {
                if (AKey->matches(QKeySequence::Save)) {
                    Save();
                    return true;
                }
                return stepKey(AKey->key(), AKey->modifiers() & Qt::ShiftModifier);
            });
            surface->show();
            DesignSurface = surface;
            addItems(nullptr, m_winCard->WinAtr->RootWinCtrlTree.get());
            Tree->expandAll();
            // The root item is selected, so that the buttons and the menu have a control at once.
            Tree->setCurrentItem(Tree->topLevelItem(0));
            fitCard();
        }
    }
    // Saving is possible only while a card is loaded.
    btSave->SetEnabled(m_winCard != nullptr);
    updateParams();
}

QString TWinCardConf::itemText(const TWinCtrlTree *AControl) const
{
    switch (AControl->CtrlTree->CtrlTreeType()) {
    case ctRoot: return QStringLiteral("Структура");
    case ctPageControl: return QStringLiteral("Вкладки");
    default: return AControl->Caption();
    }
}

void TWinCardConf::addItems(QTreeWidgetItem *AParent, TWinCtrlTree *AControl)
{
    auto *item = AParent ? new QTreeWidgetItem(AParent) : new QTreeWidgetItem(Tree);
    item->setData(0, kCtrlRole, QVariant::fromValue(static_cast<void *>(AControl)));
    const TCtrlTree &n = *AControl->CtrlTree;
    item->setText(0, itemText(AControl));
    item->setText(1, DB->CtrlTreeTypeToCapt(n.CtrlTreeType()));
    item->setText(2, n.Fld() ? n.Fld()->Field() : QString());
    for (auto &c : AControl->Children)
        addItems(item, c.get());
    item->setExpanded(true);
}

void TWinCardConf::updateParams()
{
    TWinCtrlTree *c = Focused();
    const TCtrlTree *n = c ? c->CtrlTree : nullptr;
    const TCtrlType t = n ? n->CtrlTreeType() : ctNone;
    const bool label = n && n->HasLabel();
    for (QPushButton *b : {btLeft, btRigth, btTop, btBottom})
        b->setEnabled(n && (IsPositionedCtrl(t) || label));
    for (QPushButton *b : {btWidthDown, btWidthUp})
        b->setEnabled(n && CtrlHasWidth(t));
    for (QPushButton *b : {btHeightDown, btHeightUp})
        b->setEnabled(n && CtrlHasHeight(t));
    for (QPushButton *b : {btLabelLeft, btLabelRigth})
        b->setEnabled(label);
    if (!n) {
        cbROAdd->setEnabled(false);
        cbROEdt->setEnabled(false);
        cbROAdd->setChecked(false);
        cbROEdt->setChecked(false);
        return;
    }
    // A field always read only cannot be made writable on one card.
    if (const TFld *f = n->Fld()) {
        cbROAdd->setEnabled(!f->RoAddAcc());
        cbROEdt->setEnabled(!f->RoEdtAcc());
    } else {
        // A control without a field may be read-only only if its type allows it.
        cbROAdd->setEnabled(CtrlMayBeReadOnly(t));
        cbROEdt->setEnabled(CtrlMayBeReadOnly(t));
    }
    // The boxes show the node's flags even when they are disabled.
    cbROAdd->setChecked(n->ROAdd());
    cbROEdt->setChecked(n->ROEdt());
}

bool TWinCardConf::stepKey(int AKey, bool AShift)
{
    TCtrlStep step;
    switch (AKey) {
    case Qt::Key_Left: step = AShift ? TCtrlStep::WidthDown : TCtrlStep::Left; break;
    case Qt::Key_Right: step = AShift ? TCtrlStep::WidthUp : TCtrlStep::Right; break;
    case Qt::Key_Up: step = AShift ? TCtrlStep::HeightDown : TCtrlStep::Up; break;
    case Qt::Key_Down: step = AShift ? TCtrlStep::HeightUp : TCtrlStep::Down; break;
    // Any other key returns false, so the widget goes on with its usual handling.
    default: return false;
    }
    Step(step);
    return true;
}

void TWinCardConf::Step(TCtrlStep AStep)
{
    TWinCtrlTree *c = Focused();
    // Widgets are placed again and the card refitted only when StepControl reports a change to the
    // node.
    if (c && StepControl(*c->CtrlTree, AStep)) {
        c->Place();
        fitCard();
    }
}

void TWinCardConf::pickAt(const QPoint &APos)
{
    if (!m_winCard)
        return;
    QWidget *panel = m_winCard->AtrPanel;
    // The deepest control whose box or label holds the point.
    TWinCtrlTree *hit = m_winCard->WinAtr->RootWinCtrlTree.get();
    // Every match overwrites hit, so a child found later beats its parent and the deepest control
    // wins; with no match the root stays selected.
    std::function<void(TWinCtrlTree *)> walk = [&](TWinCtrlTree *c) {
        // A control's box and its label both count. The panel and the sheet are skipped because
        // they cover every point.
        for (QWidget *w : {c->WinControl, static_cast<QWidget *>(c->LabelControl)})
            if (w && w != panel && w != DesignSurface && w->isVisibleTo(panel)
                && QRect(w->mapTo(panel, QPoint(0, 0)), w->size()).contains(APos))
                hit = c;
        for (auto &k : c->Children)
            walk(k.get());
    };
    for (auto &k : m_winCard->WinAtr->RootWinCtrlTree->Children)
        walk(k.get());
    Tree->setCurrentItem(ItemOf(hit->CtrlTree));
}

void TWinCardConf::ResizeCard(int AWidth, int AHeight)
{
    if (!m_winCard)
        return;
    // The dragged point is snapped to the card grid before it is applied, for the width and for
    // the attribute height.
    m_winCard->SetWidth(SnapCardWidth(AWidth));
    m_winCard->SetHeightAtr(SnapCardAtrHeight(AHeight));
    fitCard();
}

void TWinCardConf::fitCard()
{
    if (!m_winCard || !m_winCard->AtrPanel)
        return;
    // Grown to hold every control, to the next step of the grid; a card
    // that holds them keeps its size.
    const QSize need = m_winCard->ControlsExtent();
    if (need.width() > m_winCard->Width()) {
        int width = SnapCardWidth(need.width());
        // Snapping can round below the size needed, so whole column steps are added until the
        // width is at least that size; the height below works the same way with row steps.
        while (width < need.width())
            width += kCtrlColStep;
        m_winCard->SetWidth(width);
    }
    if (need.height() > m_winCard->HeightAtr()) {
        int height = SnapCardAtrHeight(need.height());
        while (height < need.height())
            height += kCtrlRowStep;
        m_winCard->SetHeightAtr(height);
    }
    // The controls may need less room than before.
    m_winCard->SetWidth(m_winCard->Width());
    // Controls made since lie above the sheet: it goes back on top.
    if (DesignSurface)
        DesignSurface->raise();
    // The host is resized so that the scroll area's range follows the card.
    if (m_host)
        m_host->adjustSize();
}

std::unique_ptr<QMenu> TWinCardConf::BuildMenu()
{
    auto menu = std::make_unique<QMenu>(Tree);
    TWinCtrlTree *c = Focused();
    if (!c || !Card())
        return menu;
    QMenu *m = menu.get();
    auto act = [m](const QString &AText, std::function<void()> AFn) {
        QAction *a = m->addAction(AText);
        QObject::connect(a, &QAction::triggered, m, [AFn] { GuardCall(AFn); });
        return a;
    };
    auto fields = [&] {
        QMenu *sub = m->addMenu(QStringLiteral("Добавить поле объекта"));
        // Only fields with no control on the card yet are offered, and the submenu is disabled
        // when every field is placed.
        if (TObj *obj = Card()->Obj())
            for (TFld *f : obj->FldList)
                if (!hasControlFor(*Card()->RootCtrlTree, f)) {
                    QAction *a = sub->addAction(f->Capt());
                    QObject::connect(a, &QAction::triggered, m, [this, f] { GuardCall([&] { addField(f); }); });
                }
        sub->setEnabled(!sub->isEmpty());
    };
    auto others = [&] {
        act(QStringLiteral("Добавить метку..."), [this] { addNamed(ctLabel, QStringLiteral("Добавление метки")); });
        // Outside DevMode only labels can be added this way.
        if (!DevMode)
            return;
        act(QStringLiteral("Добавить кнопку..."), [this] { addNamed(ctButtn, QStringLiteral("Добавление кнопки")); });
        act(QStringLiteral("Добавить флажок..."), [this] { addNamed(ctCheckBx, QStringLiteral("Добавление флажка")); });
        act(QStringLiteral("Добавить поле строки..."),
            [this] { addNamed(ctEditStr, QStringLiteral("Добавление поля строки")); });
    };
    auto pages = [&] {
        act(QStringLiteral("Добавить панель вкладок"), [this] {
            auto n = std::make_unique<TCtrlTree>();
            n->SetCtrlTreeType(ctPageControl);
            AddControl(std::move(n));
        });
    };
    auto del = [&](const QString &AText) { act(AText, [this] { DeleteFocused(); }); };
    const TCtrlType t = c->CtrlTree->CtrlTreeType();
    // The root and tab sheets take fields, tab panels and other controls. A tab panel takes only
    // tabs. The leaf types get the same add items, and AddControl puts those new controls beside
    // them in their parent.
    switch (t) {
    case ctRoot:
        fields();
        pages();
        others();
        break;
    case ctPageControl:
        act(QStringLiteral("Добавить вкладку..."),
            [this] { addNamed(ctTabSheet, QStringLiteral("Добавление вкладки")); });
        del(QStringLiteral("Удалить панель вкладок"));
        break;
    case ctTabSheet:
        fields();
        pages();
        others();
        act(QStringLiteral("Переименовать вкладку..."), [this] { rename(QStringLiteral("Переименование вкладки")); });
        del(QStringLiteral("Удалить вкладку"));
        break;
    case ctCheckBx:
    case ctButtn: {
        const bool box = t == ctCheckBx;
        fields();
        others();
        m->addSeparator();
        // A check box of a field is named by its field.
        if (DevMode && !c->CtrlTree->Fld())
            act(box ? QStringLiteral("Переименовать флажок...") : QStringLiteral("Переименовать кнопку..."),
                [this, box] {
                    rename(box ? QStringLiteral("Переименование флажка") : QStringLiteral("Переименование кнопки"));
                });
        del(box ? QStringLiteral("Удалить флажок") : QStringLiteral("Удалить кнопку"));
        break;
    }
    case ctLabel:
        fields();
        others();
        act(QStringLiteral("Переименовать метку..."), [this] { rename(QStringLiteral("Переименование метки")); });
        del(QStringLiteral("Удалить метку"));
        break;
    case ctEditStr:
    case ctEditInt:
    case ctEditNum182:
    case ctEditNum183:
    case ctEditNum184:
    case ctEditObj:
    case ctDateEdit:
    case ctFormula:
    case ctObjTempl:
        fields();
        others();
        del(QStringLiteral("Удалить поле"));
        break;
    default:
        // A type missing from these cases raises instead of showing an incomplete menu.
        RaiseExceptionPosFmt(QStringLiteral("TWinCardConf.CreatePM: Неизвестный тип контрола \"%s\"."),
                             {DB->CtrlTreeTypeToCapt(t)});
    }
    return menu;
}

void TWinCardConf::addField(TFld *AFld)
{
    const TCtrlType t = CtrlTypeOf(AFld->FldType());
    // A field type with no matching control type raises, so no control without a type is added.
    if (t == ctNone)
        RaiseExceptionPosFmt(QStringLiteral("TWinCardConf.AddField: Неизвестный тип поля \"%s\"."),
                             {DB->FldTypeToCapt(AFld->FldType())});
    auto n = std::make_unique<TCtrlTree>();
    n->SetCtrlTreeType(t);
    n->SetFld(AFld);
    // A new control starts with the field's own read-only access for adding and for editing.
    n->SetBool(QStringLiteral("CTRLTREE_ROADD"), AFld->RoAddAcc());
    n->SetBool(QStringLiteral("CTRLTREE_ROEDT"), AFld->RoEdtAcc());
    AddControl(std::move(n));
}

void TWinCardConf::addNamed(TCtrlType AType, const QString &ATitle)
{
    QString text;
    // A cancelled input leaves the card unchanged.
    if (!InputStrByCard(ATitle, text, Panel, Tree))
        return;
    auto n = std::make_unique<TCtrlTree>();
    n->SetCtrlTreeType(AType);
    n->SetCapt(text);
    AddControl(std::move(n));
}

void TWinCardConf::rename(const QString &ATitle)
{
    TWinCtrlTree *c = Focused();
    if (!c)
        return;
    QString text = c->Caption();
    if (!InputStrByCard(ATitle, text, Panel, Tree))
        return;
    c->SetCaption(text);
    // The tree item is renamed directly rather than rebuilding the whole tree.
    if (QTreeWidgetItem *i = ItemOf(c->CtrlTree))
        i->setText(0, itemText(c));
}

TWinCtrlTree *TWinCardConf::AddControl(std::unique_ptr<TCtrlTree> ANew)
{
    TWinCtrlTree *f = Focused();
    if (!f || !m_winCard)
        return nullptr;
    const bool into = IsContainerCtrl(f->CtrlTree->CtrlTreeType());
    // A container takes the new control as its child; any other control gets it as a sibling in
    // its own parent.
    TWinCtrlTree *parent = into ? f : f->ParentWinCtrlTree;
    // The card's own panel is as wide as the layout says (its widget may
    // not be laid out yet); a page or tab as wide as it was made.
    QWidget *window = parent->WinControl;
    const int windowWidth = !window ? 0 : window == m_winCard->AtrPanel ? m_winCard->Width() : window->width();
    PlaceNewControl(*ANew, *f->CtrlTree, windowWidth);
    TCtrlTree *node = ANew.get();
    node->Parent = parent->CtrlTree;
    // The node enters the model before CreateControls and is popped again if that throws, so the
    // model never keeps a node without widgets.
    parent->CtrlTree->CtrlTreeList.push_back(std::move(ANew));
    TWinCtrlTree *made = nullptr;
    try {
        made = m_winCard->WinAtr->CreateControls(parent, node);
    } catch (...) {
        parent->CtrlTree->CtrlTreeList.pop_back();
        throw;
    }
    // Tab sheet widgets are left hidden or shown as they are; only other new widgets are shown
    // here.
    if (made->WinControl && made->CtrlTree->CtrlTreeType() != ctTabSheet)
        made->WinControl->show();
    if (made->LabelControl)
        made->LabelControl->show();
    QTreeWidgetItem *parentItem = ItemOf(parent->CtrlTree);
    addItems(parentItem, made);
    if (parentItem)
        parentItem->setExpanded(true);
    // The new control becomes current, so it can be moved at once.
    Tree->setCurrentItem(ItemOf(node));
    fitCard();
    return made;
}

void TWinCardConf::DeleteFocused()
{
    TWinCtrlTree *c = Focused();
    if (!c || !m_winCard || c == m_winCard->WinAtr->RootWinCtrlTree.get())
        return;
    TCtrlTree *node = c->CtrlTree;
    QTreeWidgetItem *item = ItemOf(node);
    QTreeWidgetItem *next = item ? Tree->itemBelow(item) : nullptr;
    // The next focus is the item below when it is a sibling; otherwise, for example for a last
    // child, it is the item above.
    if (!next || (item && next->parent() != item->parent()))
        next = item ? Tree->itemAbove(item) : nullptr;
    // The current item is cleared before the item is deleted, so that no change handler reads the
    // control being freed.
    Tree->setCurrentItem(nullptr);
    delete item;
    // The widgets go first, then the model node they point to.
    m_winCard->WinAtr->DeleteWinCtrlTree(c);
    Card()->DeleteCtrlTree(node);
    Tree->setCurrentItem(next);
    updateParams();
}

void TWinCardConf::Save()
{
    TCard *card = Card();
    if (!card)
        return;
    const QStringList missing = MandatoryFieldsWithoutControl(*card);
    // Missing mandatory fields only warn, and the user can still save.
    if (!missing.isEmpty()
        && ShowMsgDlg(QStringLiteral("На карточке нет контролов, которыми при добавлении заполняются обязательные "
                                     "поля: %1. Новую запись с такой карточки сохранить не удастся. Сохранить "
                                     "карточку всё равно?")
                          .arg(missing.join(QStringLiteral(", "))),
                      QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, Tree)
               != QMessageBox::Yes)
        return;
    // The card at the size the designer shows it.
    const Variant width = card->Width();
    const Variant heightAtr = card->HeightAtr();
    const Variant heightDet = card->HeightDet();
    card->SetInt(QStringLiteral("CARD_WIDTH"), m_winCard->Width());
    card->SetInt(QStringLiteral("CARD_HEIGHTATR"), m_winCard->HeightAtr());
    // The detail height is written only when the card has a detail splitter.
    if (m_winCard->Sp)
        card->SetInt(QStringLiteral("CARD_HEIGHTDET"), m_winCard->HeightDet());
    try {
        SaveCardLayout(*card);
    } catch (...) {
        // On failure the card gets its earlier sizes back, so it holds what it held before the
        // attempt.
        card->SetVar(QStringLiteral("CARD_WIDTH"), width);
        card->SetVar(QStringLiteral("CARD_HEIGHTATR"), heightAtr);
        card->SetVar(QStringLiteral("CARD_HEIGHTDET"), heightDet);
        throw;
    }
}
