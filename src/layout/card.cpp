/*
 * Loads a card layout (a CARD row) and builds its CTRLTREE control rows into a tree from their
 * nested-set bounds. LoadById, LoadBySId and LoadCurrent each run their queries through
 * LoadFirstRow on the shared m_ibsqls statement. takeRow then copies the row, resolves the object
 * and calls loadTree. A tree that cannot be read leaves its text in m_treeFault, and LoadCurrent
 * uses that text to fall back to another card or to a generated one. The file also holds free
 * functions that snap window sizes to the card grid and find how far a label column must widen.
 */
#include "card.h"

#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/tdb.h"
#include "layoutload.h"
#include "nestedset.h"

#include <algorithm>
#include <set>

namespace {

// The grid cards are laid out on.
constexpr int kCardRowHeight = 22;
// FitLabelColumn rounds Shift up to a multiple of this step; generate lays out with the literal
// values 22 and 8.
constexpr int kCardColStep = 8;

// In DevMode rows with the larger CARD_DEV sort first, otherwise the smaller. LoadFirstRow takes
// only the first row, so this order decides which of several matching cards wins.
QString devOrder()
{
    return DevMode ? QStringLiteral("order by C.CARD_DEV desc") : QStringLiteral("order by C.CARD_DEV");
}
}  // namespace

// ---- TCtrlTree ------------------------------------------------------------------

TCtrlTree::TCtrlTree() { AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("CTRLTREE"))); }

// Only the code is stored; DB maps it to and from TCtrlType.
TCtrlType TCtrlTree::CtrlTreeType() const { return DB->CodeToCtrlTreeType(GetVar(QStringLiteral("CTRLTRTP_ID"))); }

void TCtrlTree::SetCtrlTreeType(TCtrlType AType)
{
    SetVar(QStringLiteral("CTRLTRTP_ID"), DB->CtrlTreeTypeToCode(AType));
}

// Keeps the pointer and the FLD_ID column in step; loadTree and generate both set fields through
// here.
void TCtrlTree::SetFld(TFld *AFld)
{
    m_fld = AFld;
    SetRefId(QStringLiteral("FLD_ID"), AFld);
}

// A control bound to a field has a label unless it is a check box. An unbound control has one only
// for the listed types, so an unbound ctCheckBx, like any type outside the list, has none.
bool TCtrlTree::HasLabel() const
{
    const TCtrlType t = CtrlTreeType();
    if (m_fld && t != ctCheckBx)
        return true;
    switch (t) {
    case ctLabel:
    case ctEditStr:
    case ctEditInt:
    case ctEditNum182:
    case ctEditNum183:
    case ctEditNum184:
    case ctEditObj:
    case ctFormula:
    case ctObjTempl: return true;
    default: return false;
    }
}

// ---- TCard ----------------------------------------------------------------------

TCard::TCard() : m_ibsqls(DB->CreateIBSQLS()), m_ibsqlc(DB->CreateIBSQLC())
{
    AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("CARD")));
}

TCard::~TCard() = default;

// Sets the pointer and OBJ_ID together, as SetFld does for controls.
void TCard::SetObj(TObj *AObj)
{
    m_obj = AObj;
    SetRefId(QStringLiteral("OBJ_ID"), AObj);
}

// Expects LoadFirstRow to have run the query. With no row it returns false when RaiseLoad is off,
// and otherwise raises, naming the object when one is given. The statement is closed before
// loadTree because loadTree reuses it.
bool TCard::takeRow(TObj *AObj)
{
    TIBSQL &q = *m_ibsqls;
    if (q.Eof()) {
        q.Close();
        if (!RaiseLoad)
            return false;
        if (AObj)
            RaiseExceptionPosFmt(QStringLiteral("Для объекта \"%s\" не создана карточка."), {AObj->Capt()});
        RaiseExceptionPos(QStringLiteral("Карточка не найдена."));
    }
    CopyDataFrom(q);
    q.Close();
    // A null OBJ_ID leaves the card without an object; loadTree then raises on any control that
    // names a field.
    m_obj = ObjId().isEmptyOrNull() ? nullptr : DB->ObjList->GetObjById(VarToIntNotNull(ObjId()));
    // The fault is cleared, then set only when the tree read fails. LoadCurrent falls back only
    // when this text is non-empty; any other failure propagates.
    m_treeFault.clear();
    try {
        loadTree();
    } catch (const std::exception &e) {
        m_treeFault = LoadProblemText(e);
        throw;
    }
    return true;
}

bool TCard::LoadById(int AId)
{
    return LoadFirstRow(*m_ibsqls,
                        {QStringLiteral("select C.*\r\nfrom CARD C\r\nwhere C.CARD_ID = ") + QString::number(AId)},
                        [&] { return takeRow(nullptr); });
}

// The SID is bound as a parameter. Cards without an object are matched by OBJ_ID is NULL, and
// devOrder picks among duplicates.
bool TCard::LoadBySId(TObj *AObj, const QString &ASId)
{
    return LoadFirstRow(
        *m_ibsqls,
        {QStringLiteral("select C.*\r\nfrom CARD C\r\nwhere C.CARD_SID = :CARD_SID\r\n")
         + (AObj ? QStringLiteral("and C.OBJ_ID = ") + QString::number(AObj->Id())
                 : QStringLiteral("and C.OBJ_ID is NULL "))
         + QStringLiteral("\r\n") + devOrder()},
        [&] { return takeRow(AObj); }, QStringLiteral("CARD_SID"), ASId);
}

// The fault is cleared before the attempt, so an exception that leaves it empty did not come from
// a tree and is rethrown unchanged.
bool TCard::LoadCurrent(TObj *AObj, int AUserId)
{
    const QString where = QStringLiteral("where C.OBJ_ID = ") + QString::number(AObj->Id());
    m_treeFault.clear();
    try {
        return loadFirstCurrent(AUserId, where, AObj);
    } catch (const std::exception &) {
        if (m_treeFault.isEmpty())
            throw;
    }
    // The card chosen cannot be read: the other ones, the default first.
    TLayoutFallback f;
    f.Kind = QStringLiteral("Карточка");
    f.Table = QStringLiteral("CARD");
    // Defaults first, then by CARD_DEV and id. LoadFallbackLayout skips the ids it has already
    // found broken.
    f.IdsSelect = QStringLiteral("select C.CARD_ID\r\nfrom CARD C\r\n") + where
                  + QStringLiteral("\r\norder by C.CARD_DEFAULT desc, C.CARD_DEV, C.CARD_ID");
    f.ObjId = AObj->Id();
    f.Id = [this] { return Id(); };
    f.Capt = [this] { return Capt(); };
    f.TreeFault = &m_treeFault;
    f.LoadById = [this](int AId) { LoadById(AId); };
    f.Generate = [this, AObj] { generate(AObj); };
    LoadFallbackLayout(*m_ibsqls, f, [](TLoadProblem AProblem) { DB->ObjList->AddLoadProblem(std::move(AProblem)); });
    // Returns true even when the card was generated rather than read.
    return true;
}

// Only stored, non-meta fields other than the key get a control. Any detail link among the child
// links reserves a 240-pixel detail area.
void TCard::generate(TObj *AObj)
{
    // Laid out as a new object's card: one control a row, its label on the
    // left; negative keys, which no stored control has.
    std::vector<TFld *> flds;
    for (TFld *f : AObj->FldList)
        if (f != AObj->PKFld && !f->Virt() && !f->Meta())
            flds.push_back(f);
    bool hasDet = false;
    for (const TObjLink *l : AObj->ChildList)
        hasDet = hasDet || l->Det();
    // Every value is nulled first, so nothing from a card loaded earlier survives into the
    // generated one.
    for (int i = 0; i < Count(); ++i)
        Item(i).Value = Variant::null();
    SetInt(QStringLiteral("CARD_ID"), 0);
    SetStr(QStringLiteral("CARD_CAPT"), AObj->Capt());
    SetBool(QStringLiteral("CARD_DEFAULT"), false);
    SetBool(QStringLiteral("CARD_DEV"), false);
    SetInt(QStringLiteral("CARD_WIDTH"), 416);
    // For example, 5 fields give 22*5+16 = 126. The count includes fields skipped below when they
    // have no control type.
    SetInt(QStringLiteral("CARD_HEIGHTATR"), 22 * int(flds.size()) + 16);
    SetInt(QStringLiteral("CARD_HEIGHTDET"), hasDet ? 240 : 0);
    SetObj(AObj);
    // Keys count down from -1 for the root. Bounds are consecutive: with two controls the root
    // spans 1..6 and the children 2..3 and 4..5.
    int key = 0, bound = 1;
    RootCtrlTree = std::make_unique<TCtrlTree>();
    RootCtrlTree->SetInt(QStringLiteral("CTRLTREE_ID"), --key);
    RootCtrlTree->SetInt(QStringLiteral("CARD_ID"), 0);
    RootCtrlTree->SetCtrlTreeType(ctRoot);
    RootCtrlTree->SetInt(QStringLiteral("CTRLTREE_LFT"), bound++);
    int row = 0;
    for (TFld *f : flds) {
        TCtrlType type = ctNone;
        try {
            // A field type with no control type raises here; that field is skipped and takes no
            // row.
            type = CtrlTypeOf(f->FldType());
        } catch (const std::exception &) {
            continue;
        }
        auto n = std::make_unique<TCtrlTree>();
        // Rows sit at tops 8, 30, 52, … for the 1st, 2nd and 3rd control placed.
        const int top = 8 + 22 * row++;
        const bool labelled = type != ctCheckBx;
        n->SetInt(QStringLiteral("CTRLTREE_ID"), --key);
        n->SetInt(QStringLiteral("CARD_ID"), 0);
        n->SetCtrlTreeType(type);
        n->SetFld(f);
        n->SetInt(QStringLiteral("CTRLTREE_LFT"), bound++);
        n->SetInt(QStringLiteral("CTRLTREE_RGT"), bound++);
        n->SetInt(QStringLiteral("CTRLTREE_CLEFT"), 160);
        n->SetInt(QStringLiteral("CTRLTREE_CTOP"), top);
        // A check box keeps its own width, a date edit is 104 wide, and every other control is
        // 240.
        n->SetVar(QStringLiteral("CTRLTREE_CWIDTH"),
                  type == ctCheckBx ? Variant::null() : Variant(type == ctDateEdit ? 104 : 240));
        // Labels start at x 8, 3 pixels below the control's top; a check box has no label.
        n->SetVar(QStringLiteral("CTRLTREE_LLEFT"), labelled ? Variant(8) : Variant::null());
        n->SetVar(QStringLiteral("CTRLTREE_LTOP"), labelled ? Variant(top + 3) : Variant::null());
        // The read-only flags come from the field's own access settings.
        n->SetBool(QStringLiteral("CTRLTREE_ROADD"), f->RoAddAcc());
        n->SetBool(QStringLiteral("CTRLTREE_ROEDT"), f->RoEdtAcc());
        n->Parent = RootCtrlTree.get();
        RootCtrlTree->CtrlTreeList.push_back(std::move(n));
    }
    RootCtrlTree->SetInt(QStringLiteral("CTRLTREE_RGT"), bound);
}

// The user's card from USRCARD is tried first, then the object's default card ordered by devOrder.
// LoadFirstRow hands the last query to takeRow even when it is empty.
bool TCard::loadFirstCurrent(int AUserId, const QString &where, TObj *AObj)
{
    return LoadFirstRow(*m_ibsqls,
                        {QStringLiteral("select C.*\r\nfrom USRCARD U\r\njoin CARD C on C.CARD_ID = U.CARD_ID\r\n")
                             + where + QStringLiteral("\r\nand U.USR_ID = ") + QString::number(AUserId),
                         QStringLiteral("select C.*\r\nfrom CARD C\r\n") + where
                             + QStringLiteral("\r\nand C.CARD_DEFAULT = 1\r\n") + devOrder()},
                        [&] { return takeRow(AObj); });
}

// The rows come sorted by CTRLTREE_LFT, as FindNestedSetParent needs, and the first row becomes
// the root. The statement is the one takeRow has already closed.
void TCard::loadTree()
{
    RootCtrlTree.reset();
    std::vector<TCtrlTree *> missing;
    TIBSQL &q = *m_ibsqls;
    q.SetText(
        FormatStr(QStringLiteral("select * from CTRLTREE C where C.CARD_ID = %d order by C.CTRLTREE_LFT"), {Id()}));
    auto makeNode = [this, &missing](TIBSQL &row) {
        auto n = std::make_unique<TCtrlTree>();
        n->CopyDataFrom(row);
        // A control that names a field needs the card's object to look the field up in.
        if (!n->FldId().isEmptyOrNull()) {
            if (!m_obj)
                RaiseExceptionPosFmt(
                    QStringLiteral("Карточка \"%s\" не связана с объектом, а её контрол ссылается на поле с кодом %d."),
                    {Capt(), n->FldId()});
            const int id = VarToIntNotNull(n->FldId());
            TFld *f = nullptr;
            // The object's own field list is searched, not the whole catalogue.
            for (TFld *c : m_obj->FldList)
                if (c->Id() == id)
                    f = c;
            if (f) {
                n->SetFld(f);
            } else {
                // Left out once the tree is read.
                missing.push_back(n.get());
                // No problem is added when DB->ObjList->LeftOutFld(id) is true for this field; the
                // control is dropped all the same.
                if (!DB->ObjList->LeftOutFld(id)) {
                    TLoadProblem p;
                    p.Kind = QStringLiteral("Карточка");
                    p.Table = QStringLiteral("CTRLTREE");
                    p.RowId = n->GetVar(QStringLiteral("CTRLTREE_ID")).isEmptyOrNull()
                                  ? 0
                                  : VarToIntNotNull(n->GetVar(QStringLiteral("CTRLTREE_ID")));
                    p.ObjId = m_obj->Id();
                    p.Item = Capt();
                    p.Text = FormatStr(QStringLiteral("Контрол показывает поле с кодом %d, которого у объекта \"%s\" "
                                                      "нет."),
                                       {id, m_obj->Capt()});
                    p.LeftOut << FormatStr(QStringLiteral("контрол карточки \"%s\""), {Capt()});
                    DB->ObjList->AddLoadProblem(std::move(p));
                }
            }
        }
        return n;
    };
    TCursorGuard open(q);
    q.ExecQuery();
    while (!q.Eof()) {
        // The first row is taken as the root without a bounds check; every later row must fit
        // under a placed node.
        if (!RootCtrlTree) {
            RootCtrlTree = makeNode(q);
        } else {
            // The bounds are read from the current row, before makeNode copies it.
            const int lft = q.FieldByName(QStringLiteral("CTRLTREE_LFT")).AsInteger();
            const int rgt = q.FieldByName(QStringLiteral("CTRLTREE_RGT")).AsInteger();
            TCtrlTree *parent = FindNestedSetParent(
                RootCtrlTree.get(), lft, rgt, [](TCtrlTree * t) -> auto & { return t->CtrlTreeList; });
            // A row that fits nowhere fails the whole tree; takeRow records this text as the tree
            // fault.
            if (!parent)
                RaiseExceptionPosFmt(
                    QStringLiteral("Обнаружено нарушение структуры дерева для карточки \"%s\" (объект: \"%s\")."),
                    {Capt(), m_obj ? m_obj->Capt() : QString()});
            auto n = makeNode(q);
            n->Parent = parent;
            parent->CtrlTreeList.push_back(std::move(n));
        }
        q.Next();
    }
    // Each control once: one inside a control that goes, goes with it.
    // The tops are found first: freeing one frees the controls inside it.
    const std::set<TCtrlTree *> gone(missing.begin(), missing.end());
    std::vector<TCtrlTree *> tops;
    // Say control A and its child B are both missing: B has A above it, so only A is erased.
    // Erasing B as well would touch memory already freed with A.
    for (TCtrlTree *n : missing) {
        bool under = false;
        for (TCtrlTree *a = n->Parent; a; a = a->Parent)
            under = under || gone.count(a) > 0;
        if (!under)
            tops.push_back(n);
    }
    for (TCtrlTree *n : tops) {
        // A missing node without a parent is the root, so the card is left with no tree at all.
        if (!n->Parent) {
            RootCtrlTree.reset();
            break;
        }
        std::erase_if(n->Parent->CtrlTreeList, [n](const std::unique_ptr<TCtrlTree> &c) { return c.get() == n; });
    }
}

// A null node or the root is ignored. Erasing the owning pointer frees the node and its whole
// subtree.
void TCard::DeleteCtrlTree(TCtrlTree *ADelCtrlTree)
{
    if (!ADelCtrlTree || !ADelCtrlTree->Parent)
        return;
    auto &kids = ADelCtrlTree->Parent->CtrlTreeList;
    for (auto it = kids.begin(); it != kids.end(); ++it)
        if (it->get() == ADelCtrlTree) {
            kids.erase(it);
            return;
        }
}

// The divisions truncate toward zero, as C++ does.
int SnapCardWidth(int AWidth) { return (AWidth + 4) / 8 * 8; }

// With details, strip 30 and height 100 give 30+(74/8)*8 = 102. Without them, (65/22)*22+30+16 =
// 90.
int SnapCardHeight(int AHeight, int ABottomStrip, bool AWithDetails)
{
    if (AWithDetails)
        return ABottomStrip + (AHeight - ABottomStrip + 4) / 8 * 8;
    return (AHeight - ABottomStrip - 5) / 22 * 22 + ABottomStrip + 16;
}

// For example, 100 gives (95/22)*22+16 = 104.
int SnapCardAtrHeight(int AHeight) { return (AHeight - 5) / 22 * 22 + 16; }

// Only the root's direct children are checked. Any labelled control with a missing coordinate, a
// label that is not left of its control or not on its row, or an edge different from the first
// control's gives no column.
std::optional<TLabelColumn> FitLabelColumn(const TCtrlTree &ARoot,
                                           const std::function<int(const TCtrlTree &)> &ALabelWidth, int AGap)
{
    // Reads a coordinate and reports whether it was set; a null coordinate ends the check.
    auto num = [](const Variant &v, int &n) {
        if (v.isEmptyOrNull())
            return false;
        n = int(v.toInt());
        return true;
    };
    std::optional<TLabelColumn> col;
    int widest = 0;
    for (const auto &c : ARoot.CtrlTreeList) {
        // A bare label has no control to keep apart from.
        if (!c->HasLabel() || c->CtrlTreeType() == ctLabel)
            continue;
        int lLeft = 0, lTop = 0, cLeft = 0, cTop = 0;
        if (!num(c->LLeft(), lLeft) || !num(c->LTop(), lTop) || !num(c->CLeft(), cLeft) || !num(c->CTop(), cTop))
            return std::nullopt;
        // The label beside its control, on the control's row.
        if (cLeft <= lLeft || lTop < cTop - kCardRowHeight / 2 || lTop >= cTop + kCardRowHeight)
            return std::nullopt;
        if (!col)
            col = TLabelColumn{lLeft, cLeft, 0};
        else if (col->LabelLeft != lLeft || col->CtrlLeft != cLeft)
            return std::nullopt;
        // The label width is measured by the caller, so the fit depends on the font it uses.
        widest = std::max(widest, ALabelWidth(*c));
    }
    // A card with no labelled control, bare labels aside, has no column.
    if (!col)
        return std::nullopt;
    // The card keeps its grid.
    if (const int need = col->LabelLeft + widest + AGap - col->CtrlLeft; need > 0)
        col->Shift = (need + kCardColStep - 1) / kCardColStep * kCardColStep;
    return col;
}
