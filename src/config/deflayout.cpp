#include "deflayout.h"

#include "catalogue/catusers.h"
#include "db/dbguard.h"
#include "db/refcodes.h"
#include "db/tdb.h"

#include <QList>
#include <QPair>

#include <map>
#include <memory>
#include <vector>

namespace {

using TParams = QList<QPair<QString, Variant>>;

// A column of a layout before it is written.
struct TColumn {
    int FldId = 0;
    std::vector<TColumn> Kids;
};

// Template columns nest no deeper under a link column than the database
// creation lets them.
constexpr int kMaxLinkDepth = 3;

// Where the database creation places a card's controls: one row each, the
// label at the left, the control beside it.
constexpr int kCtrlLeft = 160;
constexpr int kCtrlFirstTop = 8;
constexpr int kCtrlRowHeight = 22;
constexpr int kCtrlWidth = 240;
constexpr int kDateWidth = 104;
constexpr int kLabelLeft = 8;
constexpr int kLabelDown = 3;
constexpr int kCardBottom = 8;
constexpr int kCardWidth = 416;
constexpr int kDetailHeight = 240;

int countColumns(const TColumn &AColumn)
{
    int n = 1;
    for (const TColumn &k : AColumn.Kids)
        n += countColumns(k);
    return n;
}

// The statements of one call, on the session's write transaction, each text
// prepared once.
class TStatements {
public:
    explicit TStatements(TDB &ADB) : m_db(ADB) {}

    // Every row of a select.
    std::vector<VariantList> Rows(const QString &AText, const TParams &AParams)
    {
        TIBSQL &q = prepared(AText, AParams);
        TCursorGuard open(q);
        std::vector<VariantList> rows;
        for (q.ExecQuery(); !q.Eof(); q.Next())
            rows.push_back(q.Row());
        return rows;
    }
    // The first row of a select; empty when there is none.
    VariantList First(const QString &AText, const TParams &AParams)
    {
        TIBSQL &q = prepared(AText, AParams);
        TCursorGuard open(q);
        q.ExecQuery();
        return q.Eof() ? VariantList() : q.Row();
    }
    void Exec(const QString &AText, const TParams &AParams) { prepared(AText, AParams).ExecQuery(); }
    // The next key of a catalogue table, from its sequence.
    int NextId(const QString &ATable)
    {
        const QString seq = ATable + QStringLiteral("_ID");
        if (!IsValidIdentifier(seq))
            RaiseExceptionPosFmt(QStringLiteral("Недопустимое имя \"%s\"."), {seq});
        return VarToIntNotNull(First(QStringLiteral("select gen_id(%1, 1) from RDB$DATABASE").arg(seq), {}).value(0));
    }

private:
    TIBSQL &prepared(const QString &AText, const TParams &AParams)
    {
        auto &p = m_stmts[AText];
        if (!p) {
            p.reset(m_db.CreateIBSQLC());
            p->SetText(AText);
        }
        for (const auto &v : AParams)
            p->SetParam(v.first, v.second);
        return *p;
    }

    TDB &m_db;
    std::map<QString, std::unique_ptr<TIBSQL>> m_stmts;
};

int toInt(const Variant &AValue) { return AValue.isEmptyOrNull() ? 0 : VarToIntNotNull(AValue); }
bool toBool(const Variant &AValue) { return toInt(AValue) != 0; }

// Builds a link column's template columns the way the database creation
// does: the referenced object's value template, its paths as nested columns,
// a link at the end of a path expanded in turn, down to kMaxLinkDepth.
class TColumnBuilder {
public:
    TColumnBuilder(TDB &ADB, TStatements &AStmts) : m_db(ADB), m_stmts(AStmts) {}

    struct TFldInfo {
        TFldType Type = ftNone;
        bool Virt = false;
        int RefObjId = 0;  // the object a link points at
        QString Capt;
    };

    // What the layout needs to know of a field, read once.
    const TFldInfo &info(int AFldId)
    {
        auto it = m_flds.find(AFldId);
        if (it != m_flds.end())
            return it->second;
        const VariantList r = m_stmts.First(
            QStringLiteral("select F.FLDTYPE_ID, F.FLD_VIRT, F.FLD_CAPT, "
                           "(select first 1 L.OBJ_ID from DEP L where L.FLD_ID = F.FLD_ID order by L.DEP_ID) "
                           "from FLD F where F.FLD_ID = :FLD_ID"),
            {{QStringLiteral("FLD_ID"), AFldId}});
        if (r.isEmpty())
            RaiseExceptionPosFmt(QStringLiteral("Поле с кодом %d не найдено в каталоге."), {AFldId});
        TFldInfo f;
        f.Type = m_db.CodeToFldType(r[0]);
        f.Virt = toBool(r[1]);
        f.Capt = r[2].toString();
        f.RefObjId = toInt(r[3]);
        if (f.Type == ftFK && !f.Virt && !f.RefObjId)
            RaiseExceptionPosFmt(QStringLiteral("Для поля ссылки \"%s\" не найдена связь с объектом."), {f.Capt});
        return m_flds[AFldId] = f;
    }

    // Adds the path from step AStep on under ANode, sharing the columns
    // it has already; ADepth is how deep the step's column lies, 0 right under
    // the root.
    void AddPath(TColumn &ANode, const std::vector<int> &APath, size_t AStep, int ADepth)
    {
        const int fld = APath[AStep];
        TColumn *child = nullptr;
        for (TColumn &k : ANode.Kids)
            if (k.FldId == fld)
                child = &k;
        if (!child) {
            ANode.Kids.push_back(TColumn{fld, {}});
            child = &ANode.Kids.back();
        }
        if (AStep + 1 < APath.size()) {
            AddPath(*child, APath, AStep + 1, ADepth + 1);
            return;
        }
        const TFldInfo &f = info(fld);
        if (f.Type == ftFK && !f.Virt && ADepth < kMaxLinkDepth)
            for (const std::vector<int> &p : valueTemplate(f.RefObjId))
                AddPath(*child, p, 0, ADepth + 1);
    }

private:
    // The paths of an object's value template, each ending with the field
    // shown, in their order.
    const std::vector<std::vector<int>> &valueTemplate(int AObjId)
    {
        auto it = m_templates.find(AObjId);
        if (it != m_templates.end())
            return it->second;
        std::vector<std::vector<int>> paths;
        for (const VariantList &v :
             m_stmts.Rows(QStringLiteral("select OBJVALUE_ID, FLD_ID from OBJVALUE where OBJ_ID = :OBJ_ID "
                                         "order by OBJVALUE_ID"),
                          {{QStringLiteral("OBJ_ID"), AObjId}})) {
            std::vector<int> path;
            for (const VariantList &s :
                 m_stmts.Rows(QStringLiteral("select FLD_ID from OBJVALPT where OBJVALUE_ID = :OBJVALUE_ID "
                                             "order by OBJVALPT_ID"),
                              {{QStringLiteral("OBJVALUE_ID"), v[0]}}))
                path.push_back(toInt(s[0]));
            path.push_back(toInt(v[1]));
            paths.push_back(path);
        }
        return m_templates[AObjId] = paths;
    }

    TDB &m_db;
    TStatements &m_stmts;
    std::map<int, TFldInfo> m_flds;
    std::map<int, std::vector<std::vector<int>>> m_templates;
};

// Makes room for AWidth bounds at position APos of one stored tree: what
// lies at or after it moves on, the nodes around it grow.
void openGap(TStatements &AStmts, const QString &ATree, const QString &AOwner, int AOwnerId, int APos, int AWidth)
{
    AStmts.Exec(QStringLiteral("update %1 set %1_LFT = iif(%1_LFT >= :POS, %1_LFT + :W, %1_LFT), "
                               "%1_RGT = %1_RGT + :W where %2 = :OWNER and %1_RGT >= :POS")
                    .arg(ATree, AOwner),
                {{QStringLiteral("POS"), APos}, {QStringLiteral("W"), AWidth}, {QStringLiteral("OWNER"), AOwnerId}});
}

// Removes the node ALft..ARgt with its subtree from one stored tree and
// closes the gap it leaves.
void cutNode(TStatements &AStmts, const QString &ATree, const QString &AOwner, int AOwnerId, int ALft, int ARgt)
{
    const TParams owner{{QStringLiteral("OWNER"), AOwnerId}};
    AStmts.Exec(QStringLiteral("delete from %1 where %2 = :OWNER and %1_LFT >= :L and %1_RGT <= :R").arg(ATree, AOwner),
                owner + TParams{{QStringLiteral("L"), ALft}, {QStringLiteral("R"), ARgt}});
    AStmts.Exec(QStringLiteral("update %1 set %1_LFT = iif(%1_LFT > :R, %1_LFT - :W, %1_LFT), "
                               "%1_RGT = %1_RGT - :W where %2 = :OWNER and %1_RGT > :R")
                    .arg(ATree, AOwner),
                owner + TParams{{QStringLiteral("R"), ARgt}, {QStringLiteral("W"), ARgt - ALft + 1}});
}

// The right bound of a tree's root: where a new last child of the root goes.
int rootRgt(TStatements &AStmts, const QString &ATree, const QString &AOwner, int AOwnerId, const QString &AWhat)
{
    const VariantList r = AStmts.First(
        QStringLiteral("select first 1 %1_RGT from %1 where %2 = :OWNER order by %1_LFT").arg(ATree, AOwner),
        {{QStringLiteral("OWNER"), AOwnerId}});
    if (r.isEmpty())
        RaiseExceptionPosFmt(QStringLiteral("У %s нет корня дерева."), {AWhat});
    return toInt(r[0]);
}

void insertColumns(TStatements &AStmts, int ATblId, const TColumn &AColumn, int &ACounter)
{
    const int id = AStmts.NextId(QStringLiteral("TBLTREE"));
    const int lft = ACounter++;
    // The bounds are known only after the children, so the row is written
    // first with its size worked out in advance.
    const int rgt = lft + 2 * countColumns(AColumn) - 1;
    AStmts.Exec(QStringLiteral("insert into TBLTREE (TBLTREE_ID, TBL_ID, FLD_ID, TBLTREE_LFT, TBLTREE_RGT) "
                               "values (:TBLTREE_ID, :TBL_ID, :FLD_ID, :LFT, :RGT)"),
                {{QStringLiteral("TBLTREE_ID"), id},
                 {QStringLiteral("TBL_ID"), ATblId},
                 {QStringLiteral("FLD_ID"), AColumn.FldId},
                 {QStringLiteral("LFT"), lft},
                 {QStringLiteral("RGT"), rgt}});
    for (const TColumn &k : AColumn.Kids)
        insertColumns(AStmts, ATblId, k, ACounter);
    ACounter = rgt + 1;
}

}  // namespace

void CreateDefaultLayouts(TDB &ADB, int AObjId, const QString &ACapt)
{
    TStatements stmts(ADB);
    const VariantList obj = stmts.First(
        QStringLiteral("select O.OBJ_CAPT, O.OBJ_CAPT2, "
                       "(select first 1 F.FLD_ID from FLD F where F.OBJ_ID = O.OBJ_ID and F.FLDTYPE_ID = :PK "
                       "order by F.FLD_ID), "
                       "(select count(*) from TBL T where T.OBJ_ID = O.OBJ_ID and T.TBL_DEFAULT = 1) "
                       "+ (select count(*) from CARD C where C.OBJ_ID = O.OBJ_ID and C.CARD_DEFAULT = 1), "
                       "(select count(*) from DETBOOK B where B.OBJ_ID = O.OBJ_ID) "
                       "from OBJ O where O.OBJ_ID = :OBJ_ID"),
        {{QStringLiteral("PK"), ADB.FldTypeToCode(ftPK)}, {QStringLiteral("OBJ_ID"), AObjId}});
    if (obj.isEmpty())
        RaiseExceptionPosFmt(QStringLiteral("Объект с кодом %d не найден в каталоге."), {AObjId});
    const QString capt = obj[0].toString().isEmpty() ? ACapt : obj[0].toString();
    const QString capt2 = obj[1].toString().isEmpty() ? capt : obj[1].toString();
    if (obj[2].isEmptyOrNull())
        RaiseExceptionPosFmt(QStringLiteral("У объекта \"%s\" нет ключевого поля."), {capt});
    if (toInt(obj[3]) > 0)
        RaiseExceptionPosFmt(QStringLiteral("У объекта \"%s\" уже есть таблица или карточка по умолчанию."), {capt});

    const int tbl = stmts.NextId(QStringLiteral("TBL"));
    stmts.Exec(
        QStringLiteral("insert into TBL (TBL_ID, TBL_SID, TBL_CAPT, TBL_DEFAULT, TBL_DEV, OBJ_ID, DEP_ID) "
                       "values (:TBL_ID, 'Main', :TBL_CAPT, 1, 0, :OBJ_ID, null)"),
        {{QStringLiteral("TBL_ID"), tbl}, {QStringLiteral("TBL_CAPT"), capt2}, {QStringLiteral("OBJ_ID"), AObjId}});
    // The root of the column tree is the key, which is not shown.
    int counter = 1;
    insertColumns(stmts, tbl, TColumn{toInt(obj[2]), {}}, counter);

    const int card = stmts.NextId(QStringLiteral("CARD"));
    stmts.Exec(QStringLiteral("insert into CARD (CARD_ID, CARD_SID, CARD_CAPT, CARD_DEFAULT, CARD_DEV, CARD_WIDTH, "
                              "CARD_HEIGHTATR, CARD_HEIGHTDET, OBJ_ID) values (:CARD_ID, 'Main', :CARD_CAPT, 1, 0, "
                              ":WIDTH, :HEIGHTATR, :HEIGHTDET, :OBJ_ID)"),
               {{QStringLiteral("CARD_ID"), card},
                {QStringLiteral("CARD_CAPT"), capt},
                {QStringLiteral("WIDTH"), kCardWidth},
                {QStringLiteral("HEIGHTATR"), kCtrlFirstTop + kCardBottom},
                {QStringLiteral("HEIGHTDET"), toInt(obj[4]) > 0 ? kDetailHeight : 0},
                {QStringLiteral("OBJ_ID"), AObjId}});
    stmts.Exec(QStringLiteral("insert into CTRLTREE (CTRLTREE_ID, CARD_ID, CTRLTRTP_ID, CTRLTREE_LFT, CTRLTREE_RGT) "
                              "values (:CTRLTREE_ID, :CARD_ID, :ROOT, 1, 2)"),
               {{QStringLiteral("CTRLTREE_ID"), stmts.NextId(QStringLiteral("CTRLTREE"))},
                {QStringLiteral("CARD_ID"), card},
                {QStringLiteral("ROOT"), ADB.CtrlTreeTypeToCode(ctRoot)}});
}

void AddFieldToDefaultLayouts(TDB &ADB, int AObjId, int AFldId)
{
    TStatements stmts(ADB);
    const VariantList fld = stmts.First(QStringLiteral("select OBJ_ID, FLD_META, FLD_ROADDACC, FLD_ROEDTACC, FLD_CAPT "
                                                       "from FLD where FLD_ID = :FLD_ID"),
                                        {{QStringLiteral("FLD_ID"), AFldId}});
    if (fld.isEmpty())
        RaiseExceptionPosFmt(QStringLiteral("Поле с кодом %d не найдено в каталоге."), {AFldId});
    if (toInt(fld[0]) != AObjId)
        RaiseExceptionPosFmt(QStringLiteral("Поле \"%s\" не принадлежит объекту с кодом %d."), {fld[4], AObjId});
    TColumnBuilder builder(ADB, stmts);
    const auto &info = builder.info(AFldId);
    // As at the database creation: the key, virtual and metadata fields are
    // not shown.
    if (info.Type == ftPK || info.Virt || toBool(fld[1]))
        return;

    TColumn column;
    builder.AddPath(column, {AFldId}, 0, 0);
    const TColumn &col = column.Kids.front();
    const int width = 2 * countColumns(col);
    // The object's own default layouts, and the default layouts of the links
    // in which it is the child, except the link of this very field.
    for (const VariantList &t :
         stmts.Rows(QStringLiteral("select T.TBL_ID, T.TBL_CAPT from TBL T where T.TBL_DEFAULT = 1 "
                                   "and (T.OBJ_ID = :OBJ_ID or T.DEP_ID in (select L.DEP_ID from DEP L "
                                   "join FLD F on F.FLD_ID = L.FLD_ID where F.OBJ_ID = :OBJ_ID "
                                   "and F.FLD_ID <> :FLD_ID)) order by T.TBL_ID"),
                    {{QStringLiteral("OBJ_ID"), AObjId}, {QStringLiteral("FLD_ID"), AFldId}})) {
        const int tbl = toInt(t[0]);
        const QString what = QStringLiteral("таблицы \"%1\"").arg(t[1].toString());
        int pos = rootRgt(stmts, QStringLiteral("TBLTREE"), QStringLiteral("TBL_ID"), tbl, what);
        openGap(stmts, QStringLiteral("TBLTREE"), QStringLiteral("TBL_ID"), tbl, pos, width);
        insertColumns(stmts, tbl, col, pos);
    }

    const TCtrlType type = CtrlTypeOf(info.Type);
    const bool labelled = type != ctCheckBx;
    const Variant ctrlWidth =
        type == ctCheckBx ? Variant::null() : Variant(type == ctDateEdit ? kDateWidth : kCtrlWidth);
    for (const VariantList &c :
         stmts.Rows(QStringLiteral("select C.CARD_ID, C.CARD_CAPT, "
                                   "(select max(T.CTRLTREE_CTOP) from CTRLTREE T where T.CARD_ID = C.CARD_ID "
                                   "and (select count(*) from CTRLTREE P where P.CARD_ID = T.CARD_ID "
                                   "and P.CTRLTREE_LFT < T.CTRLTREE_LFT and P.CTRLTREE_RGT > T.CTRLTREE_RGT) = 1) "
                                   "from CARD C where C.CARD_DEFAULT = 1 and C.OBJ_ID = :OBJ_ID order by C.CARD_ID"),
                    {{QStringLiteral("OBJ_ID"), AObjId}})) {
        const int card = toInt(c[0]);
        const QString what = QStringLiteral("карточки \"%1\"").arg(c[1].toString());
        // The next row below the controls under the root.
        const int top = c[2].isEmptyOrNull() ? kCtrlFirstTop : toInt(c[2]) + kCtrlRowHeight;
        const int pos = rootRgt(stmts, QStringLiteral("CTRLTREE"), QStringLiteral("CARD_ID"), card, what);
        openGap(stmts, QStringLiteral("CTRLTREE"), QStringLiteral("CARD_ID"), card, pos, 2);
        stmts.Exec(QStringLiteral("insert into CTRLTREE (CTRLTREE_ID, CARD_ID, CTRLTRTP_ID, FLD_ID, CTRLTREE_LFT, "
                                  "CTRLTREE_RGT, CTRLTREE_CLEFT, CTRLTREE_CTOP, CTRLTREE_CWIDTH, CTRLTREE_LLEFT, "
                                  "CTRLTREE_LTOP, CTRLTREE_ROADD, CTRLTREE_ROEDT) values (:CTRLTREE_ID, :CARD_ID, "
                                  ":TYPE, :FLD_ID, :LFT, :RGT, :CLEFT, :CTOP, :CWIDTH, :LLEFT, :LTOP, :ROADD, :ROEDT)"),
                   {{QStringLiteral("CTRLTREE_ID"), stmts.NextId(QStringLiteral("CTRLTREE"))},
                    {QStringLiteral("CARD_ID"), card},
                    {QStringLiteral("TYPE"), ADB.CtrlTreeTypeToCode(type)},
                    {QStringLiteral("FLD_ID"), AFldId},
                    {QStringLiteral("LFT"), pos},
                    {QStringLiteral("RGT"), pos + 1},
                    {QStringLiteral("CLEFT"), kCtrlLeft},
                    {QStringLiteral("CTOP"), top},
                    {QStringLiteral("CWIDTH"), ctrlWidth},
                    {QStringLiteral("LLEFT"), labelled ? Variant(kLabelLeft) : Variant::null()},
                    {QStringLiteral("LTOP"), labelled ? Variant(top + kLabelDown) : Variant::null()},
                    {QStringLiteral("ROADD"), toBool(fld[2]) ? 1 : 0},
                    {QStringLiteral("ROEDT"), toBool(fld[3]) ? 1 : 0}});
        // The card grows to show the new row; a taller card stays as it is.
        stmts.Exec(QStringLiteral(
                       "update CARD set CARD_HEIGHTATR = maxvalue(coalesce(CARD_HEIGHTATR, 0), cast(:H as integer)) "
                       "where CARD_ID = :CARD_ID"),
                   {{QStringLiteral("H"), top + kCtrlRowHeight + kCardBottom}, {QStringLiteral("CARD_ID"), card}});
    }
}

void RemoveFieldFromDefaultLayouts(TDB &ADB, int AFldId)
{
    TStatements stmts(ADB);
    const TParams id{{QStringLiteral("FLD_ID"), AFldId}};
    // One node at a time: each cut moves the bounds of the rest.
    for (;;) {
        const VariantList c = stmts.First(QStringLiteral("select first 1 C.TBL_ID, C.TBLTREE_LFT, C.TBLTREE_RGT "
                                                         "from TBLTREE C join TBL B on B.TBL_ID = C.TBL_ID "
                                                         "where C.FLD_ID = :FLD_ID and ")
                                              + OwnDefaultColumnCond(QStringLiteral("C"), QStringLiteral("B")),
                                          id);
        if (c.isEmpty())
            break;
        cutNode(stmts, QStringLiteral("TBLTREE"), QStringLiteral("TBL_ID"), toInt(c[0]), toInt(c[1]), toInt(c[2]));
    }
    for (;;) {
        const VariantList c = stmts.First(QStringLiteral("select first 1 T.CARD_ID, T.CTRLTREE_LFT, T.CTRLTREE_RGT "
                                                         "from CTRLTREE T join CARD C on C.CARD_ID = T.CARD_ID "
                                                         "where T.FLD_ID = :FLD_ID and ")
                                              + OwnDefaultControlCond(QStringLiteral("T"), QStringLiteral("C")),
                                          id);
        if (c.isEmpty())
            break;
        cutNode(stmts, QStringLiteral("CTRLTREE"), QStringLiteral("CARD_ID"), toInt(c[0]), toInt(c[1]), toInt(c[2]));
    }
}
