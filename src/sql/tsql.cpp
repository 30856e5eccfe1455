/*
 * Builds the SQL text for one catalogue object's table: select, totals, insert, update and delete,
 * plus the parameter values to go with them. SetObj must come first. It clears all state, makes
 * the base join (JoinList[0]) and, unless the object is meta or NoAcc is set, adds the access
 * joins in JoinAccList and rebuilds AccFilter. AddFld, AddFldPath and AddTbl then add select
 * columns, with a link join for each foreign-key step; AddFilter numbers each condition node's
 * join and parameter. SetOrder and SetSearch choose the order and the search columns. The Get*SQL
 * methods assemble the text, and SetParams fills a statement from the same filter trees and search
 * text.
 */
#include "tsql.h"

#include "catalogue/objlist.h"
#include "catalogue/uoa.h"
#include "db/tdb.h"
#include "layout/tbl.h"

#include <algorithm>
#include <functional>

namespace {

// Every line is terminated by this, the last one included.
const QString kCrLf = QStringLiteral("\r\n");

// The most characters a UTF8 varchar holds (32765 bytes, up to 4 a character).
constexpr qsizetype kSearchMaxChars = 8191;

// Joins the lines with a CRLF after each, so the text ends in a line break; an empty list gives an
// empty string.
QString joinLines(const QStringList &L)
{
    QString s;
    for (const QString &l : L) {
        s += l;
        s += kCrLf;
    }
    return s;
}

// Join index 3 gives "T3". AddSQLFilterTree builds the same "T<n>" form directly from a node's
// JoinIndex, so the two must stay in step.
QString alias(const TJoin *j) { return QStringLiteral("T") + QString::number(j->Index); }

// Raises when the object has no key field. Join conditions and the order tie-breaker cannot be
// written without it.
QString pkColumn(const TObj *o)
{
    if (!o->PKFld)
        RaiseExceptionPosFmt(QStringLiteral("TSQL: У объекта \"%s\" нет ключевого поля."), {o->Capt()});
    return o->PKFld->Field();
}

}  // namespace

// Only string and object-template fields count as text; SetSearch and TextSQLFldIndexes go by
// this.
bool IsTextFld(const TFld *AFld) { return AFld->FldType() == ftString || AFld->FldType() == ftObjTempl; }

const QString TSQL::SearchParamName = QStringLiteral("SEARCH");

QString SQLCommentText(const QString &ACapt)
{
    QString s = ACapt;
    s.replace(QLatin1String("*/"), QLatin1String("* /"));
    return s;
}

// AccFilter lives as long as this object and is refilled by each SetObj. Clear resets every index
// to -1.
TSQL::TSQL()
{
    AccFilter = std::make_unique<TFilter>();
    Clear();
}

TSQL::~TSQL() = default;

// Leaves m_obj and AccFilter's tree alone; SetObj resets or replaces both itself.
void TSQL::Clear()
{
    SQLFldList.clear();
    JoinList.clear();
    FilterList.Clear();
    JoinAccList.clear();
    LastJoinIndex = -1;
    LastParamIndex = -1;
    PKSQLFldIndex = -1;
    OwnSQLFldIndex = -1;
    GrpAccSQLFldIndex = -1;
    UsrAccSQLFldIndex = -1;
    ClearOrder();
    ClearSearch();
}

void TSQL::checkObj() const
{
    if (!m_obj)
        RaiseExceptionPos(QStringLiteral("TSQL: Объект не указан."));
}

// m_obj stays null until the very end, so if a lookup raises part way, checkObj keeps refusing
// every other call. The base join is pushed first; AddFld, AddFldPath, AddSQLFrom, OrderLeadsJoins
// and AddSQLOrder all rely on JoinList[0] being the object's own table.
void TSQL::SetObj(TObj *AObj)
{
    Clear();
    m_obj = nullptr;
    auto t0 = std::make_unique<TJoin>();
    t0->Index = NewJoinIndex();
    t0->Obj = AObj;
    TJoin *T0 = t0.get();
    JoinList.push_back(std::move(t0));

    // Acc is read lazily, on first use. The UOA join matches the one UOA row for the current user
    // and this object, by two constant values.
    if (!AObj->Meta() && !NoAcc) {
        if (!AObj->Acc)
            AObj->ReadAcc();
        const TUOA &acc = *AObj->Acc;
        TObjList &cat = *DB->ObjList;

        TObj *uoaObj = cat.GetObjByTable(QStringLiteral("UOA"));
        auto uoa = std::make_unique<TJoinAcc>();
        uoa->Role = TJoinAcc::TRole::UOA;
        uoa->Index = NewJoinIndex();
        uoa->Obj = uoaObj;
        uoa->FKFld1 = uoaObj->GetFldByField(QStringLiteral("USR_ID"));
        uoa->FKFld2 = uoaObj->GetFldByField(QStringLiteral("OBJ_ID"));
        uoa->Value1 = DB->CurrentUserId;
        uoa->Value2 = AObj->Id();
        TJoinAcc *UOA = uoa.get();
        JoinAccList.push_back(std::move(uoa));

        // Detail mode needs an access field on the object and Own equal to aDetail. Access is then
        // decided per record: UUA matches the UOA row against the record's owner user, and UGA
        // matches it against that owner's group, reached through USR.
        TFld *accFld = AObj->GetAccFld();
        const bool detail = accFld && acc.Own() == aDetail;
        TJoinAcc *UUA = nullptr;
        TJoinAcc *UGA = nullptr;
        if (detail) {
            TObj *uuaObj = cat.GetObjByTable(QStringLiteral("UUA"));
            auto uua = std::make_unique<TJoinAcc>();
            uua->Role = TJoinAcc::TRole::UUA;
            uua->Index = NewJoinIndex();
            uua->Obj = uuaObj;
            uua->FKFld1 = uuaObj->GetFldByField(QStringLiteral("UOA_ID"));
            uua->FKFld2 = uuaObj->GetFldByField(QStringLiteral("USR_ID"));
            uua->Join1 = UOA;
            uua->Join2 = T0;
            uua->Join2Fld = accFld;
            uua->Left = true;
            UUA = uua.get();
            JoinAccList.push_back(std::move(uua));

            TObj *usrObj = cat.GetObjByTable(QStringLiteral("USR"));
            auto usr = std::make_unique<TJoinAcc>();
            usr->Role = TJoinAcc::TRole::USR;
            usr->Index = NewJoinIndex();
            usr->Obj = usrObj;
            usr->FKFld1 = accFld;
            usr->Join1 = T0;
            // USR is inner only when NoOwn is aNoAcc. Records with no owner then drop out of the
            // join, which is the only way such records are excluded in that case.
            usr->Left = acc.NoOwn() != aNoAcc;
            TJoinAcc *USR = usr.get();
            JoinAccList.push_back(std::move(usr));

            TObj *ugaObj = cat.GetObjByTable(QStringLiteral("UGA"));
            auto uga = std::make_unique<TJoinAcc>();
            uga->Role = TJoinAcc::TRole::UGA;
            uga->Index = NewJoinIndex();
            uga->Obj = ugaObj;
            uga->FKFld1 = ugaObj->GetFldByField(QStringLiteral("UOA_ID"));
            uga->FKFld2 = ugaObj->GetFldByField(QStringLiteral("USRGRP_ID"));
            uga->Join1 = UOA;
            uga->Join2 = USR;
            uga->Join2Fld = usrObj->GetFldByField(QStringLiteral("USRGRP_ID"));
            uga->Left = true;
            UGA = uga.get();
            JoinAccList.push_back(std::move(uga));
        }

        // The node lambda builds fttEmpty tests; no=true means "is not null", no=false means "is
        // null".
        AccFilter->Clear();
        auto node = [](TJoin *j, TFld *f, bool no) {
            return std::make_unique<TFilterTree>(Variant(j->Index), f, no, fttEmpty);
        };
        TFld *noOwnFld = uoaObj->GetFldByField(QStringLiteral("NOOWNACC_ID"));
        // With no access field, a row passes only when the user's UOA row has NOOWNACC_ID set.
        if (!accFld) {
            AccFilter->RootFilterTree = node(UOA, noOwnFld, true);
        } else {
            // These column indexes let the caller read each row's owner and its user and group
            // access values.
            OwnSQLFldIndex = AddSQLFld(accFld, T0);
            if (detail) {
                GrpAccSQLFldIndex = AddSQLFld(UGA->Obj->GetFldByField(QStringLiteral("ACC_ID")), UGA);
                UsrAccSQLFldIndex = AddSQLFld(UUA->Obj->GetFldByField(QStringLiteral("ACC_ID")), UUA);
                // A row passes if a UUA row or a UGA row was found. When NoOwn is not aNoAcc, a
                // row whose access field is null also passes.
                auto root = std::make_unique<TFilterTree>(fttOr);
                root->FilterTreeList.push_back(node(UUA, UUA->Obj->PKFld, true));
                root->FilterTreeList.push_back(node(UGA, UGA->Obj->PKFld, true));
                if (acc.NoOwn() != aNoAcc)
                    root->FilterTreeList.push_back(node(T0, accFld, false));
                AccFilter->RootFilterTree = std::move(root);
            } else {
                // Non-detail: an unowned row (access field null) needs NOOWNACC_ID, and an owned
                // row needs OWNACC_ID, on the user's UOA row.
                auto root = std::make_unique<TFilterTree>(fttOr);
                TFilterTree *a1 = root->AddTypeFilterTree(fttAnd);
                a1->FilterTreeList.push_back(node(UOA, noOwnFld, true));
                a1->FilterTreeList.push_back(node(T0, accFld, false));
                TFilterTree *a2 = root->AddTypeFilterTree(fttAnd);
                a2->FilterTreeList.push_back(node(UOA, uoaObj->GetFldByField(QStringLiteral("OWNACC_ID")), true));
                a2->FilterTreeList.push_back(node(T0, accFld, true));
                AccFilter->RootFilterTree = std::move(root);
            }
        }
    }
    m_obj = AObj;
}

// Reuses a join with the same field and parent, so columns and filters sharing a path share one
// join. The search starts at 1 because the base join has no JoinFld. A new join is inner only when
// the field is not null and its parent is inner, so one optional link makes every join beyond it
// left.
TJoin *TSQL::AddJoin(TFld *AFld, TJoin *AParent)
{
    for (size_t i = 1; i < JoinList.size(); ++i)
        if (JoinList[i]->JoinFld == AFld && JoinList[i]->Join == AParent)
            return JoinList[i].get();
    if (!AFld->FKObj())
        RaiseExceptionPosFmt(QStringLiteral("TSQL.AddJoin: Поле \"%s\" не ссылается на объект."), {AFld->Capt()});
    auto j = std::make_unique<TJoin>();
    j->Index = NewJoinIndex();
    j->Obj = AFld->FKObj();
    j->Join = AParent;
    j->JoinFld = AFld;
    j->Left = !(AFld->NotNull() && !AParent->Left);
    JoinList.push_back(std::move(j));
    return JoinList.back().get();
}

// Identity is the (field, join) pointer pair, so one field read through two joins makes two
// columns.
int TSQL::IndexOfSQLFld(const TFld *AFld, const TJoin *AJoin) const
{
    for (size_t i = 0; i < SQLFldList.size(); ++i)
        if (SQLFldList[i]->Fld == AFld && SQLFldList[i]->Join == AJoin)
            return int(i);
    return -1;
}

// Returns the existing index for a duplicate. The index is the 0-based position in the select
// list.
int TSQL::AddSQLFld(TFld *AFld, TJoin *AJoin)
{
    const int i = IndexOfSQLFld(AFld, AJoin);
    if (i >= 0)
        return i;
    auto f = std::make_unique<TSQLFld>();
    f->Fld = AFld;
    f->Join = AJoin;
    SQLFldList.push_back(std::move(f));
    return int(SQLFldList.size()) - 1;
}

void TSQL::AddFld(TFld *AFld)
{
    checkObj();
    AddSQLFld(AFld, JoinList[0].get());
}

// Walks the path from the base join, adding or reusing one join per link, and returns the join
// that holds AFld. With ASkipFirstPath the walk starts at APath[1]. A select column is added only
// when AAddingSelFld is set.
TJoin *TSQL::AddFldPath(TFld *AFld, const TFldList &APath, bool AAddingSelFld, bool ASkipFirstPath)
{
    checkObj();
    TJoin *j = JoinList[0].get();
    for (int i = ASkipFirstPath ? 1 : 0; i < APath.Count(); ++i)
        j = AddJoin(APath[i], j);
    if (AAddingSelFld)
        AddSQLFld(AFld, j);
    return j;
}

// The layout tree's root field becomes a select column on the base table, and its index is kept as
// PKSQLFldIndex.
void TSQL::AddTbl(TTbl *ATbl)
{
    checkObj();
    if (!ATbl->TblTree)
        RaiseExceptionPosFmt(QStringLiteral("TSQL.AddTbl: В таблице \"%s\" нет столбцов."), {ATbl->Capt()});
    TJoin *T0 = JoinList[0].get();
    PKSQLFldIndex = AddSQLFld(ATbl->TblTree->Fld(), T0);
    AddTblTree(ATbl->TblTree.get(), T0);
}

// A foreign-key child becomes a join and is not itself selected; its own children are read through
// that join. Every other child gets ColNum, its select column index.
void TSQL::AddTblTree(TTblTree *ANode, TJoin *AJoin)
{
    for (auto &c : ANode->TblTreeList) {
        if (c->Fld()->FldType() == ftFK)
            AddTblTree(c.get(), AddJoin(c->Fld(), AJoin));
        else
            c->ColNum = AddSQLFld(c->Fld(), AJoin);
    }
}

// A node with a field gets the index of the join that holds it, adding joins but no column. Every
// node whose type is not fttEmpty, and/or nodes included, takes a parameter number from
// NewParamIndex, in depth-first order, parent before children.
void TSQL::PrepareFilterTree(TFilterTree *ANode)
{
    if (ANode->Fld())
        ANode->JoinIndex = AddFldPath(ANode->Fld(), ANode->Path, false, false)->Index;
    if (ANode->FilterTreeType() != fttEmpty)
        ANode->ParamIndex = NewParamIndex();
    for (auto &c : ANode->FilterTreeList)
        PrepareFilterTree(c.get());
}

// Stored by pointer. A filter with no tree is still added, and AddSQLWhere raises on it.
void TSQL::AddFilter(TFilter *AFilter)
{
    checkObj();
    if (AFilter->RootFilterTree)
        PrepareFilterTree(AFilter->RootFilterTree.get());
    FilterList.Add(AFilter);
}

// ---- order and search ---------------------------------------------------------

const TSQLFld &TSQL::checkedSQLFld(int AIndex, const char *AMethod) const
{
    // AMethod only names the caller in the message.
    if (AIndex < 0 || size_t(AIndex) >= SQLFldList.size())
        RaiseExceptionPosFmt(QStringLiteral("TSQL.%s: Нет столбца запроса с номером %d."),
                             {QString::fromLatin1(AMethod), AIndex});
    return *SQLFldList[size_t(AIndex)];
}

void TSQL::SetOrder(int ASQLFldIndex, bool ADescending)
{
    checkObj();
    checkedSQLFld(ASQLFldIndex, "SetOrder");
    m_orderSQLFldIndex = ASQLFldIndex;
    m_orderDescending = ADescending;
}

void TSQL::ClearOrder()
{
    m_orderSQLFldIndex = -1;
    m_orderDescending = false;
}

// Every index is checked before the text, so a bad index raises even when the text is blank.
// Duplicates are dropped and first order kept: {2,5,2} gives {2,5}. A blank or all-space text
// clears the search.
void TSQL::SetSearch(const QString &AText, const std::vector<int> &ASQLFldIndexes)
{
    checkObj();
    std::vector<int> indexes;
    for (const int i : ASQLFldIndexes) {
        const TSQLFld &f = checkedSQLFld(i, "SetSearch");
        if (!IsTextFld(f.Fld))
            RaiseExceptionPosFmt(
                QStringLiteral("TSQL.SetSearch: Поле \"%s\" не текстовое, поиск текста в нём невозможен."),
                {f.Fld->Capt()});
        if (std::find(indexes.begin(), indexes.end(), i) == indexes.end())
            indexes.push_back(i);
    }
    const QString text = AText.trimmed();
    if (text.isEmpty()) {
        ClearSearch();
        return;
    }
    m_searchText = text;
    m_searchSQLFldIndexes = std::move(indexes);
}

void TSQL::ClearSearch()
{
    m_searchText.clear();
    m_searchSQLFldIndexes.clear();
}

// Indexes of every text column, in select order.
std::vector<int> TSQL::TextSQLFldIndexes() const
{
    std::vector<int> r;
    for (size_t i = 0; i < SQLFldList.size(); ++i)
        if (IsTextFld(SQLFldList[i]->Fld))
            r.push_back(int(i));
    return r;
}

// ---- text -------------------------------------------------------------------

void TSQL::AddSQLSelect(QStringList &ALines) const
{
    ALines << QStringLiteral("select");
    for (size_t i = 0; i < SQLFldList.size(); ++i) {
        const TSQLFld &f = *SQLFldList[i];
        ALines << QStringLiteral("  %1.%2 /* %3 */%4")
                      .arg(alias(f.Join), f.Fld->Field(), SQLCommentText(f.Fld->Capt()),
                           i + 1 < SQLFldList.size() ? QStringLiteral(",") : QString());
    }
}

void TSQL::AddSQLFrom(QStringList &ALines) const
{
    ALines << QStringLiteral("from");
    // The base table goes through DB->DataTable, so the read may name a different table than the
    // object's own.
    ALines << QStringLiteral("  %1 %2").arg(DB->DataTable(m_obj->Table()), alias(JoinList[0].get()));
}

// Ordered by a column of its own table, the select is written so that the
// server may read that table first, along an index of the order: each inner
// join becomes a left join whose key must not be null (the same rows), since
// the server is free to reorder inner joins and would put a small table
// first and sort everything afterwards.
bool TSQL::OrderLeadsJoins() const
{
    // False when no order is set.
    return m_orderSQLFldIndex >= 0 && SQLFldList[size_t(m_orderSQLFldIndex)]->Join == JoinList[0].get();
}

// Joins that would be inner were all joins not made left: the inner link joins, the UOA join, and
// USR when it is not left. UUA and UGA are always left.
std::vector<const TJoin *> TSQL::InnerJoins() const
{
    std::vector<const TJoin *> r;
    for (size_t i = 1; i < JoinList.size(); ++i)
        if (!JoinList[i]->Left)
            r.push_back(JoinList[i].get());
    for (const auto &ja : JoinAccList)
        if (ja->Role == TJoinAcc::TRole::UOA || (ja->Role == TJoinAcc::TRole::USR && !ja->Left))
            r.push_back(ja.get());
    return r;
}

void TSQL::AddSQLJoin(QStringList &ALines) const
{
    const bool allLeft = OrderLeadsJoins();
    auto fkJoin = [&](const TJoin *j, const TJoin *parent, const TFld *fk) {
        // A linked record read through its read view may be one the user
        // may not read: the row stays, the link's columns show empty.
        const QString table = DB->DataTable(j->Obj->Table());
        // A join is also written left whenever OrderLeadsJoins holds, or when DataTable maps the
        // table to another name.
        const bool left = j->Left || allLeft || table != j->Obj->Table();
        ALines << QStringLiteral("  %1join %2 %3 on %3.%4 = %5.%6")
                      .arg(left ? QStringLiteral("left ") : QString(), table, alias(j), pkColumn(j->Obj), alias(parent),
                           fk->Field());
    };
    // Link joins come in creation order. A parent is always created before its child, so each
    // parent alias is defined before it is referenced.
    for (size_t i = 1; i < JoinList.size(); ++i)
        fkJoin(JoinList[i].get(), JoinList[i]->Join, JoinList[i]->JoinFld);
    // Access joins follow the link joins. UUA and USR refer to T0, and UGA refers to USR, which
    // was pushed before it.
    for (const auto &ja : JoinAccList) {
        const TJoinAcc &j = *ja;
        switch (j.Role) {
        case TJoinAcc::TRole::UOA:
            // The user and object ids are written into the text as numbers, not as parameters. The
            // UOA table name is not passed through DataTable.
            ALines << QStringLiteral("  %1join %2 %3 on %3.%4 = %5 and %3.%6 = %7")
                          .arg(allLeft ? QStringLiteral("left ") : QString(), j.Obj->Table(), alias(&j),
                               j.FKFld1->Field(), QString::number(j.Value1), j.FKFld2->Field(),
                               QString::number(j.Value2));
            break;
        case TJoinAcc::TRole::UUA:
        case TJoinAcc::TRole::UGA:
            ALines << QStringLiteral("  left join %1 %2 on %2.%3 = %4.%5 and %2.%6 = %7.%8")
                          .arg(j.Obj->Table(), alias(&j), j.FKFld1->Field(), alias(j.Join1), pkColumn(j.Join1->Obj),
                               j.FKFld2->Field(), alias(j.Join2), j.Join2Fld->Field());
            break;
        // USR goes through fkJoin, so it follows the same left-join rules as the link joins.
        case TJoinAcc::TRole::USR: fkJoin(&j, j.Join1, j.FKFld1); break;
        }
    }
}

void TSQL::AddSQLWhere(QStringList &ALines, bool AWithSearch) const
{
    // Search and the not-null keys for all-left joins apply only with AWithSearch, which the
    // select and totals pass; update and delete pass false.
    const bool search = AWithSearch && HasSearch();
    const std::vector<const TJoin *> inner =
        AWithSearch && OrderLeadsJoins() ? InnerJoins() : std::vector<const TJoin *>();
    // Nothing to restrict, so no where clause at all.
    if (FilterList.Count() == 0 && !search && inner.empty())
        return;
    ALines << QStringLiteral("where");
    bool first = true;
    for (const TFilter *f : FilterList) {
        if (!first)
            ALines << QStringLiteral("and");
        first = false;
        if (!f->RootFilterTree)
            RaiseExceptionPosFmt(QStringLiteral("TSQL.AddSQLWhere: Фильтр \"%s\" не содержит условий."), {f->Capt()});
        AddSQLFilterTree(ALines, f->RootFilterTree.get(), QStringLiteral("  "));
    }
    // Each inner join written as left gets "key is not null", which drops the same rows an inner
    // join would.
    for (const TJoin *j : inner) {
        if (!first)
            ALines << QStringLiteral("and");
        first = false;
        ALines << QStringLiteral("  %1.%2 is not null").arg(alias(j), pkColumn(j->Obj));
    }
    if (search) {
        if (!first)
            ALines << QStringLiteral("and");
        AddSQLSearch(ALines);
    }
}

// Any of the search columns contains the text. Containing ignores case by
// the character set's rules (Cyrillic included, whatever the column's
// collation) and has no pattern characters; the text comes as a parameter.
// Left to itself the server would type the parameter as the column, and a
// text longer than the column would fail as too long instead of finding
// nothing: it is cast to the longest text a column can hold. A longer text
// is contained in no column.
void TSQL::AddSQLSearch(QStringList &ALines) const
{
    ALines << QStringLiteral("  (");
    // toUcs4 counts code points, so a pair of UTF-16 surrogates counts as one character; 8192
    // characters give "1 = 0". An empty column list gives "1 = 0" too.
    if (m_searchSQLFldIndexes.empty() || m_searchText.toUcs4().size() > kSearchMaxChars) {
        ALines << QStringLiteral("    1 = 0");
    } else {
        // One named parameter serves every search column.
        const QString param =
            QStringLiteral("cast(:%1 as varchar(%2) character set UTF8)").arg(SearchParamName).arg(kSearchMaxChars);
        bool first = true;
        for (const int i : m_searchSQLFldIndexes) {
            if (!first)
                ALines << QStringLiteral("  or");
            first = false;
            const TSQLFld &f = *SQLFldList[size_t(i)];
            ALines << QStringLiteral("    %1.%2 containing %3").arg(alias(f.Join), f.Fld->Field(), param);
        }
    }
    ALines << QStringLiteral("  )");
}

// The key follows the column in the same direction, and both are written
// bare: an index on (column, key) - and a descending one for the other way -
// then gives the order without reading and sorting every row, so that the
// first screen of a large table comes at once. Empty values therefore sit
// where the server puts them: nulls first when ascending, last when
// descending, an empty text before every other text.
void TSQL::AddSQLOrder(QStringList &ALines) const
{
    if (m_orderSQLFldIndex < 0)
        return;
    const TSQLFld &f = *SQLFldList[size_t(m_orderSQLFldIndex)];
    const QString dir = m_orderDescending ? QStringLiteral(" desc") : QString();
    // The base table's key, in the same direction, breaks ties between equal values.
    const QString key = alias(JoinList[0].get()) + QLatin1Char('.') + pkColumn(m_obj);
    ALines << QStringLiteral("order by");
    // Ordering by the base key itself writes it once.
    if (f.Join == JoinList[0].get() && f.Fld == m_obj->PKFld) {
        ALines << QStringLiteral("  ") + key + dir;
        return;
    }
    // For example, descending by a linked name gives "T1.NAME desc," then "T0.ID desc".
    ALines << QStringLiteral("  %1.%2%3,").arg(alias(f.Join), f.Fld->Field(), dir);
    ALines << QStringLiteral("  ") + key + dir;
}

// Writes one condition node, recursing into and/or children with two more spaces of indent per
// level.
void TSQL::AddSQLFilterTree(QStringList &ALines, const TFilterTree *ANode, const QString &AIndent) const
{
    const TFilterTreeType type = ANode->FilterTreeType();
    const bool no = ANode->No();
    // Needs a field and a JoinIndex set by PrepareFilterTree.
    auto column = [&] {
        if (!ANode->Fld())
            RaiseExceptionPos(QStringLiteral("TSQL.AddSQLFilterTree: У узла дерева условий не указано поле."));
        return QStringLiteral("T%1.%2").arg(VarToIntNotNull(ANode->JoinIndex)).arg(ANode->Fld()->Field());
    };
    switch (type) {
    case fttAnd:
    case fttOr: {
        ALines << AIndent + QLatin1Char('(');
        bool first = true;
        for (const auto &c : ANode->FilterTreeList) {
            if (!first)
                ALines << AIndent + (type == fttAnd ? QStringLiteral("and") : QStringLiteral("or"));
            first = false;
            AddSQLFilterTree(ALines, c.get(), AIndent + QStringLiteral("  "));
        }
        ALines << AIndent + QLatin1Char(')');
        return;
    }
    // Equality is written only for the field types listed; any other type raises. No turns "="
    // into "<>". The parameter is named by its number, so ParamIndex 3 gives ":3".
    case fttEqual: {
        const TFldType ft = ANode->Fld() ? ANode->Fld()->FldType() : ftNone;
        switch (ft) {
        case ftPK:
        case ftString:
        case ftFK:
        case ftInt:
        case ftBoolean:
        case ftNum182:
        case ftNum183:
        case ftNum184:
        case ftDate: break;
        default:
            RaiseExceptionPosFmt(QStringLiteral("TSQL.AddSQLFilterTree: Нет обработки типа поля \"%s\"."),
                                 {DB->FldTypeToCapt(ft)});
        }
        ALines << AIndent
                      + QStringLiteral("%1 %2 :%3")
                            .arg(column(), no ? QStringLiteral("<>") : QStringLiteral("="))
                            .arg(VarToIntNotNull(ANode->ParamIndex));
        return;
    }
    // Takes no parameter; No turns "is null" into "is not null".
    case fttEmpty:
        ALines << AIndent + QStringLiteral("%1 is %2null").arg(column(), no ? QStringLiteral("not ") : QString());
        return;
    case fttContaining:
        ALines << AIndent
                      + QStringLiteral("%1 %2containing :%3")
                            .arg(column(), no ? QStringLiteral("not ") : QString())
                            .arg(VarToIntNotNull(ANode->ParamIndex));
        return;
    case fttGreater:
    case fttLess:
    case fttBetween:
    case fttIn:
    case fttExist: return;
    default: break;
    }
    // Any type not handled above raises.
    RaiseExceptionPosFmt(QStringLiteral("TSQL.AddSQLFilterTree: Неизвестный тип узла дерева условий \"%s\"."),
                         {DB->FilterTreeTypeToCapt(type)});
}

QString TSQL::GetSelectSQL()
{
    checkObj();
    // The access condition is always the last filter, added once however
    // often the text is asked for.
    if (AccFilter->RootFilterTree && !JoinAccList.empty()
        && std::find(FilterList.begin(), FilterList.end(), AccFilter.get()) == FilterList.end())
        FilterList.Add(AccFilter.get());
    // The parts go in the order select, from, join, where, order by.
    QStringList L;
    AddSQLSelect(L);
    AddSQLFrom(L);
    AddSQLJoin(L);
    AddSQLWhere(L, true);
    AddSQLOrder(L);
    return joinLines(L);
}

// Each sum column is checked to be in range and numeric: an integer, or a type for which
// DecimalsOf gives 0 or more.
QString TSQL::GetTotalsSQL(const std::vector<int> &ASumSQLFldIndexes)
{
    checkObj();
    for (const int i : ASumSQLFldIndexes) {
        checkedSQLFld(i, "GetTotalsSQL");
        const TFldType t = SQLFldList[size_t(i)]->Fld->FldType();
        if (t != ftInt && DecimalsOf(t) < 0)
            RaiseExceptionPosFmt(QStringLiteral("TSQL.GetTotalsSQL: Поле \"%s\" не числовое."),
                                 {SQLFldList[size_t(i)]->Fld->Capt()});
    }
    GetSelectSQL();  // puts the access condition among the filters
    QStringList L;
    L << QStringLiteral("select");
    // A comma follows count(*) only when sums come after it.
    L << QStringLiteral("  count(*)") + (ASumSQLFldIndexes.empty() ? QString() : QStringLiteral(","));
    for (size_t k = 0; k < ASumSQLFldIndexes.size(); ++k) {
        const TSQLFld &f = *SQLFldList[size_t(ASumSQLFldIndexes[k])];
        L << QStringLiteral("  sum(%1.%2)%3")
                 .arg(alias(f.Join), f.Fld->Field(),
                      k + 1 < ASumSQLFldIndexes.size() ? QStringLiteral(",") : QString());
    }
    // Same tables, joins and conditions as the select, search included, with no order.
    AddSQLFrom(L);
    AddSQLJoin(L);
    AddSQLWhere(L, true);
    return joinLines(L);
}

// Each select column is written by its bare field name, whatever join it came through. Parameters
// are named after the fields, e.g. ":NAME", unlike the numbered filter parameters.
QString TSQL::GetInsertSQL()
{
    checkObj();
    QStringList L;
    L << QStringLiteral("insert into") << QStringLiteral("  ") + DB->DataTable(m_obj->Table()) << QStringLiteral("(");
    const size_t n = SQLFldList.size();
    for (size_t i = 0; i < n; ++i)
        L << QStringLiteral("  %1 /* %2 */%3")
                 .arg(SQLFldList[i]->Fld->Field(), SQLCommentText(SQLFldList[i]->Fld->Capt()),
                      i + 1 < n ? QStringLiteral(",") : QString());
    L << QStringLiteral(") values (");
    for (size_t i = 0; i < n; ++i)
        L << QStringLiteral("  :%1 /* %2 */%3")
                 .arg(SQLFldList[i]->Fld->Field(), SQLCommentText(SQLFldList[i]->Fld->Capt()),
                      i + 1 < n ? QStringLiteral(",") : QString());
    L << QStringLiteral(")");
    return joinLines(L);
}

// Each column is set from the parameter named after its field. The where clause holds the added
// filters without search; AccFilter is among them only if GetSelectSQL was called earlier.
QString TSQL::GetUpdateSQL()
{
    checkObj();
    QStringList L;
    L << QStringLiteral("update")
      << QStringLiteral("  %1 %2").arg(DB->DataTable(m_obj->Table()), alias(JoinList[0].get()))
      << QStringLiteral("set");
    const size_t n = SQLFldList.size();
    for (size_t i = 0; i < n; ++i) {
        const QString field = SQLFldList[i]->Fld->Field();
        L << QStringLiteral("  %1.%2 = :%2 /* %3 */%4")
                 .arg(alias(JoinList[0].get()), field, SQLCommentText(SQLFldList[i]->Fld->Capt()),
                      i + 1 < n ? QStringLiteral(",") : QString());
    }
    AddSQLWhere(L, false);
    return joinLines(L);
}

QString TSQL::GetDeleteSQL()
{
    checkObj();
    QStringList L;
    // The where clause is built as in GetUpdateSQL, with the filters and without search.
    L << QStringLiteral("delete");
    AddSQLFrom(L);
    AddSQLWhere(L, false);
    return joinLines(L);
}

// Walks every filter tree in FilterList and gives each node that has a field, and whose type is
// not fttEmpty, its Value under its parameter number. The search parameter gets the trimmed text
// SetSearch kept.
void TSQL::SetParams(TIBSQL &AIBSQL) const
{
    std::function<void(const TFilterTree *)> walk = [&](const TFilterTree *n) {
        if (n->Fld() && n->FilterTreeType() != fttEmpty) {
            const QString name = QString::number(VarToIntNotNull(n->ParamIndex));
            // Node types without an SQL form write no parameter.
            if (AIBSQL.HasParam(name))
                AIBSQL.SetParam(name, n->Value());
        }
        for (const auto &c : n->FilterTreeList)
            walk(c.get());
    };
    for (const TFilter *f : FilterList)
        if (f->RootFilterTree)
            walk(f->RootFilterTree.get());
    if (HasSearch() && AIBSQL.HasParam(SearchParamName))
        AIBSQL.SetParam(SearchParamName, m_searchText);
}
