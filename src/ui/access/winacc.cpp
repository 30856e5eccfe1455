/*
 * An access-rights editor made of three panes in one child window: groups with their users, the
 * business objects, and the rights of the chosen user on the chosen object. The rights pane keeps
 * the edited access record in UOA and a copy as it was read in UOARead. Each group or user row
 * also keeps its level as read, and these baselines go to SaveUsrObjAcc with the changes. Choosing
 * another user or object saves first, then clears, loads and shows the new rights. If the save
 * fails, the window puts the selection back.
 */
#include "winacc.h"

#include "catalogue/objlist.h"
#include "catalogue/uoa.h"
#include "data/accchoices.h"
#include "data/grpusers.h"
#include "data/usrobjacc.h"
#include "db/tdb.h"
#include "record/atr.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/treegrid.h"

#include <QHeaderView>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSplitter>
#include <QVBoxLayout>

#include <functional>

namespace {

// Zero-margin vertical layout, so that the grid added by gridIn fills the panel. gridIn relies on
// this layout being present.
QWidget *panelIn(QWidget *parent)
{
    auto *p = new QWidget(parent);
    auto *lay = new QVBoxLayout(p);
    lay->setContentsMargins(0, 0, 0, 0);
    return p;
}

// A headerless grid with one untitled column, 250 pixels wide, placed in the panel's layout.
TTreeGrid *gridIn(QWidget *panel)
{
    auto *vt = new TTreeGrid(panel);
    vt->header()->hide();
    vt->SetColumns({{QString(), 250, nullptr, {}}});
    panel->layout()->addWidget(vt);
    return vt;
}

// In the groups tree, a grid node's Data points to its TGrpUsrNode. A null grid node gives null.
TGrpUsrNode *grpUsrOf(TGridNode *n) { return n ? static_cast<TGrpUsrNode *>(n->Data) : nullptr; }

}  // namespace

// ---- groups and users -------------------------------------------------------------

TWinTreeGrpUsr::TWinTreeGrpUsr(QWidget *, QWidget *AParent)
{
    Panel = panelIn(AParent);
    vt = gridIn(Panel);
    vt->setObjectName(QStringLiteral("vtGrpUsr"));
    vt->OnGetText = [](TGridNode *n, int) {
        TGrpUsrNode *g = grpUsrOf(n);
        return g ? g->Capt : QString();
    };
    // The focused node is recorded before OnChange runs, so the handler in TMDIAcc reads the new
    // node through GrpUsrNode().
    vt->OnFocusChanged = [this](TGridNode *n, int) {
        FGrpUsrNode = grpUsrOf(n);
        if (OnChange)
            OnChange();
    };
}

void TWinTreeGrpUsr::Init()
{
    // The grid is cleared before the nodes its Data pointed to are released. When no tree is
    // loaded, the pane stays empty and RootGrpUsrItem stays null.
    const std::unique_ptr<TGrpUsrItem> tree = LoadGrpUsrTree();
    vt->Clear();
    RootGrpUsrItem.reset();
    if (!tree)
        return;
    // Recursive fill: sets the type, the id and the caption (a group named Sales shows as
    // "(Sales)"). It then adds a grid node under the parent and links the two both ways. Children
    // follow the loaded item's order.
    std::function<void(TGrpUsrNode *, const TGrpUsrItem &, TGridNode *)> fill =
        [&](TGrpUsrNode *g, const TGrpUsrItem &item, TGridNode *parentNode) {
            g->NodeType = item.User ? TGrpUsrNodeType::Usr : TGrpUsrNodeType::Grp;
            g->Id = item.Id;
            g->Capt = item.User ? item.Name : QStringLiteral("(%1)").arg(item.Name);
            g->Node = vt->AddChild(parentNode);
            g->Node->Data = g;
            for (const TGrpUsrItem &c : item.Children) {
                g->Children.push_back(std::make_unique<TGrpUsrNode>());
                fill(g->Children.back().get(), c, g->Node);
            }
        };
    RootGrpUsrItem = std::make_unique<TGrpUsrNode>();
    fill(RootGrpUsrItem.get(), *tree, nullptr);
    // Only the root is expanded; deeper groups stay collapsed.
    vt->expand(vt->Model()->indexOf(RootGrpUsrItem->Node));
}

void TWinTreeGrpUsr::FocusUsr(const Variant &AUsrId)
{
    // Depth-first search for the first user node with this id. Group nodes never match, even with
    // an equal id.
    std::function<TGrpUsrNode *(TGrpUsrNode *)> find = [&](TGrpUsrNode *g) -> TGrpUsrNode * {
        if (g->NodeType == TGrpUsrNodeType::Usr && g->Id == AUsrId)
            return g;
        for (auto &c : g->Children)
            if (TGrpUsrNode *r = find(c.get()))
                return r;
        return nullptr;
    };
    // With no tree, or an empty or null id, nothing is searched and the focus stays as it is.
    TGrpUsrNode *g = RootGrpUsrItem && !AUsrId.isEmptyOrNull() ? find(RootGrpUsrItem.get()) : nullptr;
    if (g && g != FGrpUsrNode)
        vt->SetFocusedNode(g->Node);
}

// ---- objects ----------------------------------------------------------------------

TWinObjAcc::TWinObjAcc(QWidget *, QWidget *AParent)
{
    Panel = panelIn(AParent);
    vt = gridIn(Panel);
    vt->setObjectName(QStringLiteral("vtObj"));
    vt->setRootIsDecorated(false);
    // In the objects grid, Data is the TObj itself, owned by DB->ObjList.
    vt->OnGetText = [](TGridNode *n, int) { return n ? static_cast<TObj *>(n->Data)->Capt() : QString(); };
    vt->OnFocusChanged = [this](TGridNode *n, int) {
        FObj = n ? static_cast<TObj *>(n->Data) : nullptr;
        if (OnChange)
            OnChange();
    };
}

void TWinObjAcc::Init()
{
    vt->Clear();
    // One top-level row per object whose Meta() is false, in the catalogue list's order.
    for (const auto &o : *DB->ObjList)
        if (!o->Meta())
            vt->AddChild(nullptr)->Data = o.get();
}

void TWinObjAcc::FocusObj(TObj *AObj)
{
    if (!AObj || AObj == FObj)
        return;
    for (int i = 0; i < vt->TopCount(); ++i)
        if (vt->TopNode(i)->Data == AObj)
            vt->SetFocusedNode(vt->TopNode(i));
}

// ---- rights -----------------------------------------------------------------------

TWinUsrObjAcc::TWinUsrObjAcc(QWidget *, QWidget *AParent)
{
    Panel = panelIn(AParent);
    vt = gridIn(Panel);
    vt->setObjectName(QStringLiteral("vtRights"));
    vt->OnGetText = [this](TGridNode *n, int) { return NodeText(n); };
    vt->OnChecked = [this](TGridNode *n) { Checked(n); };
    vt->OnClick = [this](TGridNode *n, int) {
        TNodeClass *d = NodeData(n);
        // The level menu opens only on group and user rows, and only once a user and an object are
        // chosen. The object must also have an access field, the same condition that enables the
        // owner-level options in ShowRights.
        if (!d || d->CheckType != TNodeCheck::Button || FUsrId.isEmptyOrNull() || !FObj || !FObj->GetAccFld())
            return;
        // Remembered so that MenuAccClick knows which row the chosen level applies to.
        CheckedButtonNode = n;
        QMenu *m = d->GrpUsrNode->NodeType == TGrpUsrNodeType::Grp ? pmGrp : pmUsr;
        const QRect r = vt->visualRect(vt->Model()->indexOf(n));
        m->popup(vt->viewport()->mapToGlobal(r.bottomLeft()));
    };
    UOA = std::make_unique<TUOA>();
    UOARead = std::make_unique<TUOA>();
    // One action per level, each capturing its level. The triggered handler runs MenuAccClick
    // through GuardCall. The menus are parented to Panel, so Qt deletes them with it.
    auto menu = [this](const std::vector<TAcc> &levels) {
        auto *m = new QMenu(Panel);
        for (TAcc a : levels)
            QObject::connect(m->addAction(DB->AccToName(a)), &QAction::triggered, m,
                             [this, a] { GuardCall([&] { MenuAccClick(a); }); });
        return m;
    };
    // Groups and users offer different level lists (false for groups, true for users).
    pmGrp = menu(DetAccChoices(false));
    pmUsr = menu(DetAccChoices(true));
}

TWinUsrObjAcc::~TWinUsrObjAcc() = default;

TNodeClass *TWinUsrObjAcc::NodeData(TGridNode *ANode) const
{
    return ANode ? static_cast<TNodeClass *>(ANode->Data) : nullptr;
}

// m_data owns every node's data. Each unique_ptr keeps its address fixed as the vector grows, so
// the grid's Data pointers stay valid.
TGridNode *TWinUsrObjAcc::addNode(TGridNode *AParent, TNodeClass AData)
{
    m_data.push_back(std::make_unique<TNodeClass>(std::move(AData)));
    TGridNode *n = vt->AddChild(AParent);
    n->Data = m_data.back().get();
    return n;
}

// Mirrors the group and user tree under AParent, one Button row per node. Each row starts at the
// default level for a user or a group.
void TWinUsrObjAcc::addGrpUsr(TGridNode *AParent, TGrpUsrNode *AGrpUsr)
{
    TNodeClass d;
    d.NodeType = TNodeType::GrpUsr;
    d.CheckType = TNodeCheck::Button;
    d.GrpUsrNode = AGrpUsr;
    d.Acc = DetAccDefault(AGrpUsr->NodeType == TGrpUsrNodeType::Usr);
    TGridNode *n = addNode(AParent, d);
    for (auto &c : AGrpUsr->Children)
        addGrpUsr(n, c.get());
}

void TWinUsrObjAcc::Init(TGrpUsrNode *ARootGrpUsrNode)
{
    FRootGrpUsrNode = ARootGrpUsrNode;
    TObj *uoa = DB->ObjList->GetObjByTable(QStringLiteral("UOA"));
    // Captions come from the UOA object's fields, so the catalogue must hold that table with
    // UOA_ADD, NOOWNACC_ID, OWNACC_ID and UOA_TREE.
    auto capt = [uoa](const char *f) { return uoa->GetFldByField(QString::fromLatin1(f))->Capt(); };
    vt->BeginUpdate();
    // Headings and check boxes carry the access-record column they edit in ObjFld. Radio options
    // leave it empty, and Checked writes through their parent heading instead.
    AddNode = addNode(nullptr, {TNodeType::Some, TNodeCheck::CheckBox, aNone, nullptr, false, Variant::null(),
                                "UOA_ADD", capt("UOA_ADD")});
    NoOwnNode = addNode(nullptr, {TNodeType::Some, TNodeCheck::None, aNone, nullptr, false, Variant::null(),
                                  "NOOWNACC_ID", capt("NOOWNACC_ID")});
    for (TAcc a : NoOwnAccChoices())
        NoOwnOptions.push_back(addNode(
            NoOwnNode, {TNodeType::Some, TNodeCheck::Radio, a, nullptr, false, Variant::null(), {}, DB->AccToName(a)}));
    OwnNode = addNode(nullptr, {TNodeType::Some, TNodeCheck::None, aNone, nullptr, false, Variant::null(), "OWNACC_ID",
                                capt("OWNACC_ID")});
    for (TAcc a : OwnAccChoices())
        OwnOptions.push_back(addNode(
            OwnNode, {TNodeType::Some, TNodeCheck::Radio, a, nullptr, false, Variant::null(), {}, DB->AccToName(a)}));
    // The group and user rows hang under the last owner-level option, so OwnAccChoices must not be
    // empty.
    OwnDetailNode = OwnOptions.back();
    if (FRootGrpUsrNode)
        addGrpUsr(OwnDetailNode, FRootGrpUsrNode);
    TreeNode = addNode(nullptr, {TNodeType::Some, TNodeCheck::CheckBox, aNone, nullptr, false, Variant::null(),
                                 "UOA_TREE", capt("UOA_TREE")});
    vt->EndUpdate();
    vt->expandAll();
    // No user or object is chosen yet, so ShowRights leaves every check hidden and unchecked.
    ClearRights();
    ShowRights();
}

QString TWinUsrObjAcc::NodeText(TGridNode *ANode) const
{
    const TNodeClass *d = NodeData(ANode);
    if (!d)
        return {};
    if (d->NodeType == TNodeType::GrpUsr) {
        // A group or user row shows "caption: level", except for the levels aNoAcc and aAsGroup,
        // where the caption stands alone.
        if (d->Acc == aNoAcc || d->Acc == aAsGroup)
            return d->GrpUsrNode->Capt;
        return QStringLiteral("%1: %2").arg(d->GrpUsrNode->Capt, DB->AccToName(d->Acc));
    }
    return d->Capt;
}

void TWinUsrObjAcc::forGrpUsr(const std::function<void(TGridNode *, TNodeClass *)> &AFunc) const
{
    // Pre-order, depth-first walk over every descendant of OwnDetailNode. Only addGrpUsr adds rows
    // there, so these are exactly the group and user rows. Before Init, nothing is visited.
    std::function<void(TGridNode *)> walk = [&](TGridNode *n) {
        for (auto &c : n->Children) {
            AFunc(c.get(), NodeData(c.get()));
            walk(c.get());
        }
    };
    if (OwnDetailNode)
        walk(OwnDetailNode);
}

// Any node counts, including headings and check boxes, not only group and user rows.
bool TWinUsrObjAcc::Modified() const
{
    for (const auto &d : m_data)
        if (d->Modified)
            return true;
    return false;
}

void TWinUsrObjAcc::SetModified(bool AValue)
{
    for (auto &d : m_data)
        d->Modified = AValue;
}

void TWinUsrObjAcc::Checked(TGridNode *ANode)
{
    TNodeClass *d = NodeData(ANode);
    if (!d || !UOA)
        return;
    switch (d->CheckType) {
    case TNodeCheck::Radio: {
        // A radio only acts when it becomes checked, so the previous option being unchecked writes
        // nothing. The level's code goes into the heading's column, and the heading is marked
        // modified.
        TNodeClass *heading = NodeData(ANode->Parent);
        if (ANode->CheckState != Qt::Checked)
            return;
        UOA->SetVar(heading->ObjFld, DB->AccToCode(d->Acc));
        heading->Modified = true;
        return;
    }
    case TNodeCheck::CheckBox:
        UOA->SetBool(d->ObjFld, ANode->CheckState == Qt::Checked);
        d->Modified = true;
        return;
    // Button and None rows are not expected to report a check.
    default: RaiseExceptionPos(QStringLiteral("TWinUsrObjAcc.vtChecked: Неизвестный check-элемент."));
    }
}

void TWinUsrObjAcc::MenuAccClick(TAcc AAcc)
{
    TNodeClass *d = NodeData(CheckedButtonNode);
    if (!d || d->NodeType != TNodeType::GrpUsr)
        return;
    d->Acc = AAcc;
    d->Modified = true;
    // Repainted so that NodeText shows the new level next to the caption.
    vt->RepaintNode(CheckedButtonNode);
}

void TWinUsrObjAcc::ClearRights()
{
    // The record goes back to its initial data and every row to its default level with no record
    // id. MarkRead then makes this empty state the read baseline.
    UOA->InitData();
    SetModified(false);
    forGrpUsr([](TGridNode *, TNodeClass *d) {
        d->Acc = DetAccDefault(d->GrpUsrNode->NodeType == TGrpUsrNodeType::Usr);
        d->RecId = Variant::null();
    });
    MarkRead();
}

void TWinUsrObjAcc::MarkRead()
{
    // Copies the values by position, which assumes UOA and UOARead have the same item layout.
    for (int k = 0; k < UOA->Count(); ++k)
        UOARead->Item(k).Value = UOA->Item(k).Value;
    forGrpUsr([](TGridNode *, TNodeClass *d) { d->ReadAcc = d->Acc; });
}

void TWinUsrObjAcc::LoadRights()
{
    if (FUsrId.isEmptyOrNull() || !FObj)
        return;
    // The record is found by user id and object id. Its key then selects the group and user detail
    // rows.
    UOA->Load(VarToIntNotNull(FUsrId), FObj->Id());
    for (const TDetAcc &det : LoadDetAcc(UOA->Id())) {
        const TGrpUsrNodeType type = det.User ? TGrpUsrNodeType::Usr : TGrpUsrNodeType::Grp;
        TNodeClass *found = nullptr;
        // Each detail is matched to the first row with the same type and id. An id that is absent
        // from the tree raises an error.
        forGrpUsr([&](TGridNode *, TNodeClass *d) {
            if (!found && d->GrpUsrNode->NodeType == type && d->GrpUsrNode->Id == det.Id)
                found = d;
        });
        if (!found)
            RaiseExceptionPosFmt(QStringLiteral("В правах доступа указан(а) %s с кодом %s, которого нет в дереве."),
                                 {det.User ? QStringLiteral("пользователь") : QStringLiteral("группа"), det.Id});
        found->Acc = det.Acc;
        found->RecId = det.RecId;
    }
    MarkRead();
}

void TWinUsrObjAcc::ShowRights()
{
    const bool chosen = !FUsrId.isEmptyOrNull() && FObj;
    vt->BeginUpdate();
    // A row gets a check control only when enabled, and every row starts unchecked. The stored
    // values are applied afterwards.
    auto setCheck = [&](TGridNode *n, bool enabled) {
        TNodeClass *d = NodeData(n);
        TCheckType t = TCheckType::None;
        if (enabled && d->CheckType == TNodeCheck::CheckBox)
            t = TCheckType::CheckBox;
        else if (enabled && d->CheckType == TNodeCheck::Radio)
            t = TCheckType::Radio;
        n->CheckType = t;
        n->CheckState = Qt::Unchecked;
    };
    // Owner-level options need an object with an access field. The tree check box needs an object
    // that has a tree.
    const bool hasOwner = chosen && FObj->GetAccFld();
    setCheck(AddNode, chosen);
    for (TGridNode *n : NoOwnOptions)
        setCheck(n, chosen);
    for (TGridNode *n : OwnOptions)
        setCheck(n, hasOwner);
    setCheck(TreeNode, chosen && FObj->HasTree());
    if (chosen) {
        for (TGridNode *n : NoOwnOptions)
            if (NodeData(n)->Acc == UOA->NoOwn())
                n->CheckState = Qt::Checked;
        if (hasOwner)
            for (TGridNode *n : OwnOptions)
                if (NodeData(n)->Acc == UOA->Own())
                    n->CheckState = Qt::Checked;
        if (UOA->AddNew())
            AddNode->CheckState = Qt::Checked;
        if (FObj->HasTree() && UOA->Tree())
            TreeNode->CheckState = Qt::Checked;
    }
    // With nothing chosen, the checks are hidden as well as disabled.
    vt->SetCheckVisible(chosen);
    vt->EndUpdate();
    vt->viewport()->update();
}

void TWinUsrObjAcc::SetUsrId(const Variant &AValue)
{
    // The pending rights of the old pair are saved first. If Save throws, the user id is not
    // changed, and TMDIAcc refocuses the old user.
    Save();
    ClearRights();
    FUsrId = AValue;
    LoadRights();
    ShowRights();
}

void TWinUsrObjAcc::SetObj(TObj *AObj)
{
    Save();
    ClearRights();
    FObj = AObj;
    LoadRights();
    ShowRights();
}

QString TWinUsrObjAcc::UsrCapt() const
{
    // Falls back to the id's text. The walk does not stop, so a user listed in several groups
    // takes the caption of the last match.
    QString capt = FUsrId.toString();
    forGrpUsr([&](TGridNode *, TNodeClass *d) {
        if (d->GrpUsrNode->NodeType == TGrpUsrNodeType::Usr && d->GrpUsrNode->Id == FUsrId)
            capt = d->GrpUsrNode->Capt;
    });
    return capt;
}

void TWinUsrObjAcc::Save(bool ACanCancel)
{
    for (;;) {
        if (FUsrId.isEmptyOrNull() || !FObj || !Modified())
            return;
        std::vector<TNodeClass *> nodes;
        std::vector<TDetAcc> changed;
        // Only modified group and user rows are sent, in walk order. The nodes and changed vectors
        // share indexes, which keys.RecIds[i] and a conflict's Det rely on.
        forGrpUsr([&](TGridNode *, TNodeClass *d) {
            if (!d->Modified)
                return;
            nodes.push_back(d);
            changed.push_back({d->GrpUsrNode->NodeType == TGrpUsrNodeType::Usr, d->GrpUsrNode->Id, d->Acc, d->RecId,
                               d->ReadAcc, d->GrpUsrNode->Capt});
        });
        TUsrObjAccKeys keys;
        try {
            keys = SaveUsrObjAcc(*UOA, changed, UOARead.get());
        } catch (const EAbort &) {
            // A silent abort passes through untouched, so the generic handler below does not
            // report it as a failure.
            throw;
        } catch (const EAccChangedSinceRead &e) {
            if (!OverOthers(e, nodes, ACanCancel))
                throw EAbort();
            // OverOthers may have cleared Modified flags and moved the baselines, so the next pass
            // collects the changes again.
            continue;  // again, from what the database holds now
        } catch (...) {
            // Rolled back: the pane still holds the unsaved changes, marked.
            RaiseExceptionPosFmt(QStringLiteral("Права пользователя \"%s\" на объект \"%s\" не сохранены."),
                                 {UsrCapt(), FObj->Capt()}, vt);
        }
        // Committed: only now do the keys change in memory.
        UOA->SetId(keys.UOAId);
        for (size_t i = 0; i < nodes.size(); ++i)
            nodes[i]->RecId = keys.RecIds[i];
        SetModified(false);
        MarkRead();
        return;
    }
}

bool TWinUsrObjAcc::OverOthers(const EAccChangedSinceRead &AError, const std::vector<TNodeClass *> &ANodes,
                               bool ACanCancel)
{
    // Cancel is offered only when ACanCancel is set, and the destructor passes false.
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (ACanCancel)
        buttons |= QMessageBox::Cancel;
    const QString text =
        FormatStr(QStringLiteral("Права пользователя \"%s\" на объект \"%s\" не сохранены.\n\n"),
                  {UsrCapt(), FObj->Capt()})
        + AError.Message()
        + QStringLiteral("\n\nЗаписать ваши права поверх или взять права, сохранённые другим администратором?");
    const QMessageBox::StandardButton answer = ShowMsgDlg(text, QMessageBox::Warning, buttons, vt, QString(),
                                                          {{QMessageBox::Yes, QStringLiteral("&Записать мои")},
                                                           {QMessageBox::No, QStringLiteral("&Взять их")},
                                                           {QMessageBox::Cancel, QStringLiteral("Отмена")}});
    // Cancel or closing the dialog gives false, which Save turns into a silent abort.
    if (answer != QMessageBox::Yes && answer != QMessageBox::No)
        return false;
    const bool keepMine = answer == QMessageBox::Yes;
    for (const TAccChange &c : AError.Changes) {
        // A change with Det of 0 or more refers to a detail row through its index into ANodes. The
        // baseline and the record id move to the database's current values, so the retry does not
        // conflict on that row again. Taking theirs also copies the level and drops the row's
        // modified mark.
        if (c.Det >= 0) {
            TNodeClass *d = ANodes[size_t(c.Det)];
            d->ReadAcc = c.NowAcc;
            d->RecId = c.NowRecId;
            if (!keepMine) {
                d->Acc = c.NowAcc;
                d->Modified = false;
            }
            continue;
        }
        // A change to a column of the access record itself: the two level columns go through
        // SetNoOwn and SetOwn, and every other column is a boolean. The read copy always takes the
        // database's value, and the edited record takes it only when theirs are kept.
        auto take = [&](TUOA &AUOA) {
            if (c.Field == QLatin1String("NOOWNACC_ID"))
                AUOA.SetNoOwn(c.NowAcc);
            else if (c.Field == QLatin1String("OWNACC_ID"))
                AUOA.SetOwn(c.NowAcc);
            else
                AUOA.SetBool(c.Field, c.Now.toBool());
        };
        take(*UOARead);
        if (!keepMine)
            take(*UOA);
    }
    if (!keepMine) {
        // The checks are rebuilt from the record, which now holds the other administrator's
        // values.
        ShowRights();
        vt->viewport()->update();
    }
    return true;
}

// ---- the window -------------------------------------------------------------------

TMDIAcc::TMDIAcc(QMdiArea *AOwner) : TMDI(AOwner)
{
    auto *content = new QWidget;
    auto *lay = new QVBoxLayout(content);
    lay->setContentsMargins(0, 0, 0, 0);
    m_form->setWidget(content);
    m_form->setWindowTitle(QStringLiteral("Права доступа"));
    DefaultSize = QSize(900, 450);
    auto *split = new QSplitter(Qt::Horizontal, content);
    split->setChildrenCollapsible(false);
    lay->addWidget(split);
    SP = split;
    // The panes are created and initialised in splitter order. The users tree must be loaded
    // before the rights pane gets a pointer to its root.
    WinTreeGrpUsr = std::make_unique<TWinTreeGrpUsr>(content, split);
    split->addWidget(WinTreeGrpUsr->Panel);
    WinTreeGrpUsr->Init();
    WinObjAcc = std::make_unique<TWinObjAcc>(content, split);
    split->addWidget(WinObjAcc->Panel);
    WinObjAcc->Init();
    WinUsrObjAcc = std::make_unique<TWinUsrObjAcc>(content, split);
    split->addWidget(WinUsrObjAcc->Panel);
    WinUsrObjAcc->Init(WinTreeGrpUsr->RootGrpUsrItem.get());
    split->setSizes({250, 230, 420});
    // A switch first saves the pending rights; when that fails the switch
    // does not happen: the selection goes back to the user or object the
    // rights pane still holds, so that what it shows and where it saves agree.
    WinTreeGrpUsr->OnChange = [this] {
        TGrpUsrNode *g = WinTreeGrpUsr->GrpUsrNode();
        // Only a user node gives an id; a group, or no focus, gives a null id. An unchanged id
        // does nothing, so refocusing after a failed switch does not save again.
        const Variant id = g && g->NodeType == TGrpUsrNodeType::Usr ? g->Id : Variant::null();
        if (id == WinUsrObjAcc->UsrId())
            return;
        try {
            WinUsrObjAcc->SetUsrId(id);
        } catch (...) {
            WinTreeGrpUsr->FocusUsr(WinUsrObjAcc->UsrId());
            throw;
        }
    };
    WinObjAcc->OnChange = [this] {
        if (WinObjAcc->Obj() == WinUsrObjAcc->Obj())
            return;
        try {
            WinUsrObjAcc->SetObj(WinObjAcc->Obj());
        } catch (...) {
            WinObjAcc->FocusObj(WinUsrObjAcc->Obj());
            throw;
        }
    };
}

TMDIAcc::~TMDIAcc()
{
    // Pending rights first: the rights pane points into the users' tree.
    GuardCall([this] { WinUsrObjAcc->Save(false); });
    WinUsrObjAcc.reset();
    WinObjAcc.reset();
    WinTreeGrpUsr.reset();
}

void TMDIAcc::Deactivate()
{
    // Leaving the window saves the pending rights, and Cancel is allowed here.
    GuardCall([this] { WinUsrObjAcc->Save(); });
}
