#pragma once

#include "config/cardedit.h"
#include "db/variant.h"
#include "winconftree.h"

#include <QPointer>
#include <QSize>

#include <memory>

class QCheckBox;
class QMenu;
class QPushButton;
class QScrollArea;
class QTreeWidgetItem;
class TCard;
class TCtrlTree;
class TWinCard;
class TWinCtrlTree;

// The card designer: the real card of a layout, embedded beside the tree
// of its controls ("Структура" for the card itself). From the tree's menu
// fields, tabs, labels (and, for developers, buttons, check boxes and
// string fields) are added next to or into the focused control and deleted;
// the buttons under the tree (or Ctrl+arrows in the tree, arrows on the
// card) move the focused control by a step, resize it (Shift) or move its
// label; the check boxes set its read-only flags. Nothing reaches the
// database until "Сохранить" writes the layout in one transaction.
class TWinCardConf : public TWinConfTree {
public:
    TWinCardConf(QWidget *AOwner, QWidget *AParent);
    ~TWinCardConf() override;

    Variant CardId() const { return m_cardId; }
    // Loads the layout into the designer, dropping unsaved edits; null (or
    // a card that is gone) leaves it empty.
    void SetCardId(const Variant &AValue);

    // The layout being designed (the designed card's), null when none.
    TCard *Card() const;
    // The designed card, null when none.
    TWinCard *WinCard() const { return m_winCard.get(); }
    // The focused control, null when none.
    TWinCtrlTree *Focused() const;
    // The tree item of a control.
    QTreeWidgetItem *ItemOf(const TCtrlTree *ACtrlTree) const;

    // The tree's menu for the focused control, built anew.
    std::unique_ptr<QMenu> BuildMenu();
    // Adds the new control ANew next to or into the focused one, makes its
    // live control and focuses it.
    TWinCtrlTree *AddControl(std::unique_ptr<TCtrlTree> ANew);
    void DeleteFocused();
    // Makes the designed card AWidth wide and its fields' area AHeight
    // high, on the card window's grid, never smaller than its controls
    // need. Dragging the card's lower right corner does the same; the
    // splitter above the detail tabs moves in rows as well.
    void ResizeCard(int AWidth, int AHeight);
    void Step(TCtrlStep AStep);
    // Writes the layout; a card whose mandatory fields lack a control is
    // saved only when the administrator agrees.
    void Save();

    QPushButton *btLeft = nullptr, *btRigth = nullptr, *btTop = nullptr, *btBottom = nullptr;
    QPushButton *btWidthUp = nullptr, *btWidthDown = nullptr, *btHeightUp = nullptr, *btHeightDown = nullptr;
    QPushButton *btLabelLeft = nullptr, *btLabelRigth = nullptr;
    QCheckBox *cbROAdd = nullptr, *cbROEdt = nullptr;
    QWidget *ClientPanel = nullptr;
    // Over the designed card: a click picks the control under it, and the
    // arrows then move it (Shift: resize).
    QPointer<QWidget> DesignSurface;

private:
    void reload();
    void addItems(QTreeWidgetItem *AParent, TWinCtrlTree *AControl);
    QString itemText(const TWinCtrlTree *AControl) const;
    void updateParams();
    bool stepKey(int AKey, bool AShift);
    void addField(class TFld *AFld);
    void addNamed(TCtrlType AType, const QString &ATitle);
    void rename(const QString &ATitle);
    // Grows the designed card to hold every control, never below the
    // layout's own size.
    void fitCard();
    void pickAt(const QPoint &APos);

    Variant m_cardId = Variant::null();
    std::unique_ptr<TWinCard> m_winCard;
    QPointer<QWidget> m_host;
    QScrollArea *m_scroll = nullptr;
};
