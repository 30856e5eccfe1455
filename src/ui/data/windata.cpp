/*
 * Builds the record browsing windows. TWinTreeGrp shows an object's groups in a tree grid, with a
 * tool bar and keys to add, rename and delete them. TWinData puts a TWinTbl in a splitter and,
 * when the object has a tree, adds a TWinTreeGrp to its left. TWinSelVal wraps a TWinData in a
 * modal dialog with OK and Cancel for choosing one record. Each group change goes to the TTree
 * first, and only then is the grid brought in line. TWinSelVal::Init must run before Execute,
 * which uses the TWinData it creates.
 */
#include "windata.h"

#include "tblgrid.h"

#include "catalogue/objlist.h"
#include "catalogue/uoa.h"
#include "data/grouprecs.h"
#include "data/tree.h"
#include "db/tdb.h"
#include "layout/tbl.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/treegrid.h"
#include "ui/widgets/winparts.h"
#include "wincard.h"
#include "wintbl.h"

#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// The width the groups' side of a data window starts at.
constexpr int kGroupsWidth = 200;

}  // namespace

// ---- TWinTreeGrp ----------------------------------------------------------------

TWinTreeGrp::TWinTreeGrp(QWidget *AOwner, QWidget *AParent) : Owner(AOwner), Parent(AParent)
{
    Panel = new QWidget(AParent ? AParent : AOwner);
    auto *lay = new QVBoxLayout(Panel);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    WinToolBar = std::make_unique<TWinToolBar>(Panel, Panel);
    WinToolBar->AddBtn(TBtnType::Add, QStringLiteral("Добавить"), [this] { AddGroup(); })
        ->Btn->setToolTip(QStringLiteral("Добавить группу в выбранную (Insert)"));
    WinToolBar->AddBtn(TBtnType::Edit, QStringLiteral("Изменить"), [this] { RenameGroup(); })
        ->Btn->setToolTip(QStringLiteral("Переименовать группу (F2)"));
    WinToolBar->AddBtn(TBtnType::Del, QStringLiteral("Удалить"), [this] { DeleteGroup(); })
        ->Btn->setToolTip(QStringLiteral("Удалить группу с вложенными (Delete)"));

    vt = new TTreeGrid(Panel);
    // The QPointer becomes null if Qt deletes the grid together with its panel first, so the
    // destructor deletes the grid only while it still exists.
    m_vtAlive = vt;
    vt->setObjectName(QStringLiteral("vtGrp"));
    vt->header()->hide();
    vt->SetColumns({{QString(), 200, nullptr, {}}});
    lay->addWidget(vt);
    vt->OnGetText = [this](TGridNode *n, int) {
        TTreeItem *i = ItemOf(n);
        return i ? i->Capt() : QString();
    };
    vt->OnFocusChanged = [this](TGridNode *n, int) {
        // While DeleteGroup removes a node, the grid may move its focus; Deleting makes such a
        // move report no group, and DeleteGroup then settles the real focus itself.
        TTreeItem *i = Deleting ? nullptr : ItemOf(n);
        FRecId = i ? Variant(i->Id()) : Variant::null();
        if (OnChangeFocus)
            OnChangeFocus();
    };
    vt->OnKeyDown = [this](QKeyEvent *e) {
        // A key acts only when its tool bar button is enabled, but Insert, Delete and F2 are
        // consumed either way, so in read only mode they do nothing.
        auto enabled = [this](TBtnType t) {
            TWinToolBtn *b = WinToolBar->GetByBtnType(t);
            return b && b->Enabled();
        };
        switch (e->key()) {
        case Qt::Key_Insert:
            if (enabled(TBtnType::Add))
                AddGroup();
            return true;
        case Qt::Key_Delete:
            if (enabled(TBtnType::Del))
                DeleteGroup();
            return true;
        case Qt::Key_F2:
            if (enabled(TBtnType::Edit))
                RenameGroup();
            return true;
        default: return false;
        }
    };
    // Records dropped from the table onto a group.
    vt->OnDragOver = [this](QWidget *source, TGridNode *target) {
        // Only drags that come from DragSource and land on a node are accepted, and none are
        // accepted while read only.
        return source == DragSource && target && !FReadOnly;
    };
    vt->OnDragDrop = [this](QWidget *, TGridNode *target) {
        TTreeItem *i = ItemOf(target);
        if (i && OnDragDrop)
            OnDragDrop(i->Id());
    };
    Tree = std::make_unique<TTree>();
    Tree->OnBeforeDelete = [this](TTreeItem *i) {
        if (OnBeforeDelete)
            OnBeforeDelete(i);
    };
}

TWinTreeGrp::~TWinTreeGrp()
{
    delete m_vtAlive.data();
    // The grid, whose nodes point at items of the tree, is already gone when the tree that owns
    // those items is freed.
    WinToolBar.reset();
    Tree.reset();
}

TTreeItem *TWinTreeGrp::ItemOf(TGridNode *ANode) const
{
    // Data is set to the node's TTreeItem by addNodes and AddGroup.
    return ANode ? static_cast<TTreeItem *>(ANode->Data) : nullptr;
}

// Mirrors the item's subtree recursively: one grid node for each item, with children in the tree's
// order.
void TWinTreeGrp::addNodes(TGridNode *AParent, TTreeItem *AItem)
{
    TGridNode *n = vt->AddChild(AParent);
    n->Data = AItem;
    for (auto &c : AItem->TreeItemList)
        addNodes(n, c.get());
}

void TWinTreeGrp::Init(TObj *AObj)
{
    Tree->Load(AObj);
    vt->Clear();
    SetReadOnly(!Tree->CanEdit());
    if (Tree->RootTreeItem) {
        addNodes(nullptr, Tree->RootTreeItem.get());
        // Only the top node is expanded, so the first level of groups shows.
        vt->expand(vt->Model()->indexOf(vt->TopNode(0)));
    }
}

bool TWinTreeGrp::SetFocusRecId(const Variant &AGrpId)
{
    if (AGrpId.isEmptyOrNull() || vt->TopCount() == 0)
        return false;
    // Depth-first search that compares ids as Variants; for id 7 under top→3→7 it returns 7's
    // node, and the loop below expands 3 and the top node, stopping at the grid's Root.
    std::function<TGridNode *(TGridNode *)> find = [&](TGridNode *n) -> TGridNode * {
        if (TTreeItem *i = ItemOf(n); i && Variant(i->Id()) == AGrpId)
            return n;
        for (auto &c : n->Children)
            if (TGridNode *r = find(c.get()))
                return r;
        return nullptr;
    };
    TGridNode *n = find(vt->TopNode(0));
    if (!n)
        return false;
    for (TGridNode *p = n->Parent; p && p != vt->Root(); p = p->Parent)
        vt->expand(vt->Model()->indexOf(p));
    vt->SetFocusedNode(n);
    return true;
}

void TWinTreeGrp::SetReadOnly(bool AValue)
{
    FReadOnly = AValue;
    WinToolBar->SetEnabled(!AValue);
}

void TWinTreeGrp::AtTree(const std::function<void()> &AChange)
{
    try {
        AChange();
    } catch (ExceptionPos &e) {
        // An error that names no widget is pinned to the tree grid before it is rethrown, so it
        // shows there.
        if (!e.Parent)
            e.Parent = vt;
        throw;
    }
}

void TWinTreeGrp::AddGroup()
{
    TGridNode *n = vt->FocusedNode();
    if (!n)
        return;
    Tree->CheckEdit(vt);
    QString name;
    if (!InputStrByCard(QStringLiteral("Добавление группы"), name, Owner, vt))
        return;
    auto item = Tree->CreateTreeItem();
    item->SetCapt(name);
    TTreeItem *added = nullptr;
    // The tree changes first: if Add throws, no grid node is added.
    AtTree([&] { added = Tree->Add(ItemOf(n), std::move(item)); });
    TGridNode *child = vt->AddChild(n);
    child->Data = added;
    vt->expand(vt->Model()->indexOf(n));
    // The new group is the one worked with next.
    vt->SetFocusedNode(child);
}

void TWinTreeGrp::RenameGroup()
{
    TGridNode *n = vt->FocusedNode();
    if (!n)
        return;
    // The top node is the root group, which can be neither renamed nor deleted.
    if (vt->TopCount() && n == vt->TopNode(0))
        RaiseExceptionPos(QStringLiteral("Корневой элемент изменить нельзя."), vt);
    Tree->CheckEdit(vt);
    TTreeItem *item = ItemOf(n);
    QString name = item->Capt();
    if (!InputStrByCard(QStringLiteral("Изменение группы"), name, Owner, vt))
        return;
    AtTree([&] { Tree->Update(item, name); });
    // The repaint makes the grid ask OnGetText again and show the new caption.
    vt->RepaintNode(n);
}

void TWinTreeGrp::DeleteGroup()
{
    TGridNode *n = vt->FocusedNode();
    if (!n)
        return;
    if (vt->TopCount() && n == vt->TopNode(0))
        RaiseExceptionPos(QStringLiteral("Корневой элемент удалить нельзя."), vt);
    Tree->CheckEdit(vt);
    if (ShowMsgDlg(QStringLiteral("Удалить группу?"), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, vt)
        != QMessageBox::Yes)
        return;
    // The removed groups stay alive until their rows have left the grid.
    std::unique_ptr<TTreeItem> removed;
    AtTree([&] { removed = Tree->Delete(ItemOf(n)); });
    // Chooses the next focus: the next sibling, else the previous one, else the parent unless it
    // is the grid's Root. For example, deleting the last of three siblings focuses the second.
    TGridNode *parent = n->Parent;
    const int i = n->Index();
    TGridNode *next = nullptr;
    if (i + 1 < int(parent->Children.size()))
        next = parent->Children[size_t(i + 1)].get();
    else if (i > 0)
        next = parent->Children[size_t(i - 1)].get();
    else if (parent != vt->Root())
        next = parent;
    Deleting = true;
    vt->DeleteNode(n);
    Deleting = false;
    // The items are freed only now, after the rows that point at them have left the grid.
    removed.reset();
    vt->SetFocusedNode(next);
    // The grid may have moved its focus to that node already while the
    // node went, which reports no change: settle the focused group here.
    TTreeItem *focused = ItemOf(vt->FocusedNode());
    const Variant id = focused ? Variant(focused->Id()) : Variant::null();
    if (!(id == FRecId)) {
        FRecId = id;
        if (OnChangeFocus)
            OnChangeFocus();
    }
}

// ---- TWinData -------------------------------------------------------------------

TWinData::TWinData(QWidget *AOwner, QWidget *AParent) : Owner(AOwner)
{
    Panel = new QWidget(AParent ? AParent : AOwner);
    auto *lay = new QVBoxLayout(Panel);
    lay->setContentsMargins(0, 0, 0, 0);
    // The panel joins the parent's layout when the parent has one; otherwise it is only parented.
    if (AParent && AParent->layout())
        AParent->layout()->addWidget(Panel);
    Splitter = new QSplitter(Qt::Horizontal, Panel);
    Splitter->setChildrenCollapsible(false);
    lay->addWidget(Splitter);
    auto *tblHost = new QWidget(Splitter);
    auto *tblLay = new QVBoxLayout(tblHost);
    tblLay->setContentsMargins(0, 0, 0, 0);
    Splitter->addWidget(tblHost);
    // Until a group side is inserted before it, the table fills the splitter alone.
    WinTbl = std::make_unique<TWinTbl>(AOwner, tblHost);
}

TWinData::~TWinData()
{
    // WinTbl, which was handed WinTreeGrp through SetWinTreeGrp, is destroyed before it.
    WinTbl.reset();
    WinTreeGrp.reset();
}

void TWinData::InitById(int AId)
{
    WinTbl->InitById(AId);
    CreateWinTreeGrp();
}

void TWinData::InitBySId(TObj *AObj, TObjLink *AObjLink, const QString &ATblSId)
{
    WinTbl->InitBySId(AObj, AObjLink, ATblSId);
    CreateWinTreeGrp();
}

bool TWinData::InitByUser(TObj *AObj, TObjLink *AObjLink, int AUserId, bool ARaise)
{
    // If the table init fails, false is returned before any group side is made.
    if (!WinTbl->InitByUser(AObj, AObjLink, AUserId, ARaise))
        return false;
    CreateWinTreeGrp();
    return true;
}

void TWinData::CreateWinTreeGrp()
{
    TObj *obj = WinTbl->Tbl->GetObj();
    if (!obj->HasTree())
        return;
    TObjLink *link = obj->GetObjTreeLink();
    auto *host = new QWidget(Splitter);
    auto *lay = new QVBoxLayout(host);
    lay->setContentsMargins(0, 0, 0, 0);
    // Index 0 puts the groups to the left of the table.
    Splitter->insertWidget(0, host);
    WinTreeGrp = std::make_unique<TWinTreeGrp>(Owner, host);
    lay->addWidget(WinTreeGrp->Panel);
    // The groups come from the parent object of the object's tree link.
    WinTreeGrp->Init(link->ParentObj());
    // When a group is about to be deleted, its item goes to ::MoveGroupRecordsToRoot together with
    // the table's object.
    WinTreeGrp->OnBeforeDelete = [this](TTreeItem *i) { MoveGroupRecordsToRoot(i); };
    // The groups' side is never narrower than its tool bar: every button
    // shows, none goes behind the tool bar's overflow arrow.
    const int toolBarWidth = WinTreeGrp->WinToolBar->ToolBar->sizeHint().width();
    host->setMinimumWidth(toolBarWidth);
    // For example, a tool bar hint of 240 gives sizes 240 and 600, and one of 150 gives 200 and
    // 600.
    Splitter->setSizes({std::max(kGroupsWidth, toolBarWidth), 600});
    WinTbl->SetWinTreeGrp(WinTreeGrp.get());
}

void TWinData::MoveGroupRecordsToRoot(TTreeItem *ATreeItem)
{
    ::MoveGroupRecordsToRoot(WinTbl->Tbl->GetObj(), ATreeItem);
}

void TWinData::Open()
{
    if (WinTreeGrp) {
        WinTreeGrp->SetReadOnly(!WinTreeGrp->Tree->CanEdit());
        // With groups, the table is not opened here: group 1 is focused, and when no group has id
        // 1 the table is closed instead.
        if (!WinTreeGrp->SetFocusRecId(1))
            WinTbl->Close();
    } else {
        WinTbl->Open();
    }
}

Variant TWinData::FocusedTblRecId() const { return WinTbl->FocusedRecId(); }

void TWinData::SetFocusedTblRecId(const Variant &ARecId)
{
    // A null id only opens the data, with nothing to focus.
    if (ARecId.isEmptyOrNull()) {
        Open();
        return;
    }
    if (WinTreeGrp) {
        // The record's group is focused first; if that fails or the table is still closed, the
        // table is opened directly. The record is focused in both cases.
        const int g = GroupOfRecord(WinTbl->Tbl->GetObj(), ARecId);
        WinTreeGrp->SetReadOnly(!WinTreeGrp->Tree->CanEdit());
        if (!WinTreeGrp->SetFocusRecId(g) || !WinTbl->IsOpen())
            WinTbl->Open();
    } else {
        WinTbl->Open();
    }
    WinTbl->SetFocusRecId(VarToIntNotNull(ARecId));
}

void TWinData::SetOnTblDblClick(std::function<void(TWinData *)> AHandler)
{
    m_onTblDblClick = std::move(AHandler);
    // A null handler leaves the grid's earlier double click handler in place.
    if (m_onTblDblClick)
        WinTbl->vt->OnDblClick = [this](int) { m_onTblDblClick(this); };
}

// ---- TWinSelVal -----------------------------------------------------------------

TWinSelVal::TWinSelVal(QWidget *AOwner, QWidget *AParentPosition) : ParentPosition(AParentPosition)
{
    Form = new QDialog(AOwner);
    m_formAlive = Form;
    new QVBoxLayout(Form);
}

TWinSelVal::~TWinSelVal()
{
    // WinData and the buttons are destroyed before the dialog their widgets live in, and the
    // dialog is deleted only if Qt has not done so already.
    WinData.reset();
    WinBotBtns.reset();
    delete m_formAlive.data();
}

void TWinSelVal::Init(TObj *AObj, const QString &ATblSId, const QString &AFormCapt)
{
    Form->resize(300, 300);
    Form->setWindowTitle(AFormCapt.isEmpty() ? AObj->Capt() : AFormCapt);
    WinData = std::make_unique<TWinData>(Form, Form);
    // An object with groups gets a wider dialog, 500 instead of 300, to make room for the groups'
    // side.
    if (AObj->HasTree())
        Form->resize(500, 300);
    // A given table SId selects that table; otherwise the current user's table is used, with
    // ARaise set.
    if (!ATblSId.isEmpty())
        WinData->InitBySId(AObj, nullptr, ATblSId);
    else
        WinData->InitByUser(AObj, nullptr, DB->CurrentUserId, true);
    // For objects with Meta, outside DevMode, add, edit and delete are switched off, and
    // AlwaysDisable keeps them off.
    if (AObj->Meta() && !DevMode)
        for (TBtnType t : {TBtnType::Add, TBtnType::Edit, TBtnType::Del})
            if (TWinToolBtn *b = WinData->WinTbl->WinToolBar->GetByBtnType(t)) {
                b->SetEnabled(false);
                b->AlwaysDisable = true;
            }
    WinBotBtns = std::make_unique<TWinBotBtns>(Form, Form);
    WinBotBtns->SetShowLine(true);
    // OK copies the focused record id into Value; Cancel leaves Value as it was.
    WinBotBtns->AddOkCancelBtns([this] { Value = WinData->FocusedTblRecId(); }, nullptr);
    WinData->SetOnTblDblClick([this](TWinData *) { WinBotBtns->GetButton(TButtonType::Ok)->Press(); });
    FObj = AObj;
}

bool TWinSelVal::Execute()
{
    // The dialog opens with the record in Value focused, and for a null Value it just opens the
    // data.
    WinData->SetFocusedTblRecId(Value);
    SetFormPosByControl(ParentPosition, Form);
    return ExecModal(*Form) == QDialog::Accepted;
}
