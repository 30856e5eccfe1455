#include "card.h"

#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/tdb.h"
#include "layoutload.h"
#include "nestedset.h"

#include <algorithm>

namespace {

// The grid cards are laid out on.
constexpr int kCardRowHeight = 22;
constexpr int kCardColStep = 8;

QString devOrder()
{
    return DevMode ? QStringLiteral("order by C.CARD_DEV desc") : QStringLiteral("order by C.CARD_DEV");
}
}  // namespace

// ---- TCtrlTree ------------------------------------------------------------------

TCtrlTree::TCtrlTree() { AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("CTRLTREE"))); }

TCtrlType TCtrlTree::CtrlTreeType() const { return DB->CodeToCtrlTreeType(GetVar(QStringLiteral("CTRLTRTP_ID"))); }

void TCtrlTree::SetCtrlTreeType(TCtrlType AType)
{
    SetVar(QStringLiteral("CTRLTRTP_ID"), DB->CtrlTreeTypeToCode(AType));
}

void TCtrlTree::SetFld(TFld *AFld)
{
    m_fld = AFld;
    SetRefId(QStringLiteral("FLD_ID"), AFld);
}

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

void TCard::SetObj(TObj *AObj)
{
    m_obj = AObj;
    SetRefId(QStringLiteral("OBJ_ID"), AObj);
}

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
    m_obj = ObjId().isEmptyOrNull() ? nullptr : DB->ObjList->GetObjById(VarToIntNotNull(ObjId()));
    loadTree();
    return true;
}

bool TCard::LoadById(int AId)
{
    return LoadFirstRow(*m_ibsqls,
                        {QStringLiteral("select C.*\r\nfrom CARD C\r\nwhere C.CARD_ID = ") + QString::number(AId)},
                        [&] { return takeRow(nullptr); });
}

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

bool TCard::LoadCurrent(TObj *AObj, int AUserId)
{
    const QString where = QStringLiteral("where C.OBJ_ID = ") + QString::number(AObj->Id());
    return LoadFirstRow(*m_ibsqls,
                        {QStringLiteral("select C.*\r\nfrom USRCARD U\r\njoin CARD C on C.CARD_ID = U.CARD_ID\r\n")
                             + where + QStringLiteral("\r\nand U.USR_ID = ") + QString::number(AUserId),
                         QStringLiteral("select C.*\r\nfrom CARD C\r\n") + where
                             + QStringLiteral("\r\nand C.CARD_DEFAULT = 1\r\n") + devOrder()},
                        [&] { return takeRow(AObj); });
}

void TCard::loadTree()
{
    RootCtrlTree.reset();
    TIBSQL &q = *m_ibsqls;
    q.SetText(
        FormatStr(QStringLiteral("select * from CTRLTREE C where C.CARD_ID = %d order by C.CTRLTREE_LFT"), {Id()}));
    auto makeNode = [this](TIBSQL &row) {
        auto n = std::make_unique<TCtrlTree>();
        n->CopyDataFrom(row);
        if (!n->FldId().isEmptyOrNull()) {
            if (!m_obj)
                RaiseExceptionPosFmt(
                    QStringLiteral("Карточка \"%s\" не связана с объектом, а её контрол ссылается на поле с кодом %d."),
                    {Capt(), n->FldId()});
            n->SetFld(m_obj->GetFldById(VarToIntNotNull(n->FldId())));
        }
        return n;
    };
    TCursorGuard open(q);
    q.ExecQuery();
    while (!q.Eof()) {
        if (!RootCtrlTree) {
            RootCtrlTree = makeNode(q);
        } else {
            const int lft = q.FieldByName(QStringLiteral("CTRLTREE_LFT")).AsInteger();
            const int rgt = q.FieldByName(QStringLiteral("CTRLTREE_RGT")).AsInteger();
            TCtrlTree *parent = FindNestedSetParent(
                RootCtrlTree.get(), lft, rgt, [](TCtrlTree * t) -> auto & { return t->CtrlTreeList; });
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
}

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

int SnapCardHeight(int AHeight, int ABottomStrip, bool AWithDetails)
{
    if (AWithDetails)
        return ABottomStrip + (AHeight - ABottomStrip + 4) / 8 * 8;
    return (AHeight - ABottomStrip - 5) / 22 * 22 + ABottomStrip + 16;
}

int SnapCardAtrHeight(int AHeight) { return (AHeight - 5) / 22 * 22 + 16; }

std::optional<TLabelColumn> FitLabelColumn(const TCtrlTree &ARoot,
                                           const std::function<int(const TCtrlTree &)> &ALabelWidth, int AGap)
{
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
        widest = std::max(widest, ALabelWidth(*c));
    }
    if (!col)
        return std::nullopt;
    // The card keeps its grid.
    if (const int need = col->LabelLeft + widest + AGap - col->CtrlLeft; need > 0)
        col->Shift = (need + kCardColStep - 1) / kCardColStep * kCardColStep;
    return col;
}
