/*
 * Checks whether the catalogue rows can be used, and turns each problem into one line of text.
 * TRowChecker::Run first loads the catalogue afresh through the connection's own transaction and
 * collects what the load leaves out. It then opens a read-only snapshot transaction and runs SQL
 * checks inside it: stored nested-set trees, link fields against their DEP rows, controls and
 * detail tabs that point at another object, code rows against the program's code identifiers,
 * single-column unique indexes the program needs, and repeated rights rows. All lines go into one
 * list, with repeats dropped, in the order the checks run.
 */
#include "catcheck.h"

#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/refcodes.h"
#include "db/tdb.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

// Empty or null reads as 0, so a row with a missing id or bound still yields a number instead of
// failing the check.
int num(const Variant &AValue) { return AValue.isEmptyOrNull() ? 0 : int(AValue.toInt()); }
QString str(const Variant &AValue)
{
    // Text is read in the C locale and trimmed, so padded CHAR values, such as the names in the
    // RDB$ system tables, match the plain names they are compared with.
    return AValue.isEmptyOrNull() ? QString() : AValue.toString(QLocale::c()).trimmed();
}

// One row of a stored tree.
struct TNode {
    // The row's id and its left and right nested-set bounds.
    int Id = 0, Lft = 0, Rgt = 0;
};

// Whether the rows (by ascending left bound) make one tree the way the
// program reads them: the first row is the root; a row whose left bound is
// the last row's left bound + 1 is its first child, one whose left bound is
// the right bound + 1 of the last row or of one of its ancestors is the
// next sibling of that node; a child lies inside its parent. Returns the id
// of the first row that fits nowhere, 0 when all fit.
int firstMisplaced(std::vector<TNode> ARows)
{
    // Sorting by left bound gives the nested-set walk order. Rows that share a left bound keep
    // their query order, and the later one then fails to fit. Example: (1,10), (2,5), (3,4), (6,9)
    // places (2,5) under the root and (3,4) under (2,5). For (6,9), (3,4) is popped without a
    // match; then (2,5) is popped and 6 = 5 + 1 with 9 < 10, so (6,9) becomes the root's next
    // child.
    std::stable_sort(ARows.begin(), ARows.end(), [](const TNode &a, const TNode &b) { return a.Lft < b.Lft; });
    std::vector<TNode> path;  // the last row placed and its ancestors, root first
    for (const TNode &n : ARows) {
        // A row with an empty or reversed range, such as (4,4), fails at once, whatever its place.
        if (n.Lft >= n.Rgt)
            return n.Id;
        // The first row after sorting becomes the root without a check of its bounds.
        if (path.empty()) {
            path.push_back(n);
            continue;
        }
        bool placed = false;
        // A first child starts right after its parent's left bound and must end before the
        // parent's right bound.
        if (n.Lft == path.back().Lft + 1 && n.Rgt < path.back().Rgt) {
            path.push_back(n);
            placed = true;
        } else {
            // Only rows above the root are popped, so the root stays in place. A second top-level
            // row, which would be a sibling of the root, therefore never fits, and neither does a
            // row that leaves a gap in the bounds.
            while (path.size() > 1) {
                const TNode last = path.back();
                path.pop_back();
                // The candidate must follow the popped node directly and end inside the node now
                // on top, which becomes its parent.
                if (n.Lft == last.Rgt + 1 && n.Rgt < path.back().Rgt) {
                    path.push_back(n);
                    placed = true;
                    break;
                }
            }
        }
        if (!placed)
            return n.Id;
    }
    // An empty group also yields 0.
    return 0;
}

// Holds its own transaction on the checked connection's database. Every query of the checks runs
// in it, so all checks see the same snapshot.
class TRowChecker {
public:
    explicit TRowChecker(TDB &ADB) : m_db(ADB), m_tr(ADB.ibdb.get())
    {
        m_tr.Params = {QStringLiteral("read"), QStringLiteral("concurrency")};
    }

    QStringList Run()
    {
        // Runs before the snapshot starts, because the load uses the connection's ordinary
        // transaction and not this one.
        runLoader();
        m_tr.StartTransaction();
        checkTrees();
        checkLinkFields();
        checkLayoutFields();
        checkCodes();
        checkUniqueIndexes();
        checkRights();
        m_tr.Commit();
        return m_out;
    }

private:
    TDB &m_db;
    TIBTransaction m_tr;
    QStringList m_out;

    // The same line is kept only once, at the place where it first appeared.
    void add(const QString &ALine)
    {
        if (!m_out.contains(ALine))
            m_out << ALine;
    }

    QList<VariantList> rows(const QString &ASql)
    {
        TIBSQL q(m_db.ibdb.get(), &m_tr);
        q.SetText(ASql);
        return FetchAllRows(q);
    }

    // What the catalogue load leaves out, the way the program loads it.
    void runLoader()
    {
        // Points the global session DB at the checked connection for the time of the load. The
        // destructor puts the old pointer back, also when the load throws.
        struct SessionScope {
            TDB *saved;
            ~SessionScope() { DB = saved; }
        } session{DB};
        DB = &m_db;
        // Restores the connection's own catalogue pointer after the temporary load, so the
        // session's catalogue stays as it was.
        struct ListScope {
            TDB &db;
            TObjList *saved;
            ~ListScope() { db.ObjList = saved; }
        } listScope{m_db, m_db.ObjList};
        // Starts the connection's transaction only when none is running, and commits only the one
        // it started.
        const bool started = !m_db.ibtrs->InTransaction();
        if (started)
            m_db.ibtrs->StartTransaction();
        TObjList list;
        try {
            // A load that throws gives one line. The problems the list gathered before the throw
            // are still read below.
            list.Load();
        } catch (const std::exception &e) {
            add(QStringLiteral("Каталог не загружается: ") + ExceptionFullText(e));
        }
        for (const TLoadProblem &p : list.LoadProblems())
            add(p.Line());
        list.Clear();
        if (started)
            m_db.ibtrs->Commit();
    }

    // ---- stored trees -----------------------------------------------------

    void checkTree(const QString &AKind, const QString &ATable, const QString &AGroupColumn, const QString &ASql,
                   const std::function<QString(int)> &AItem)
    {
        // Rows are grouped by their owner id in the first column, and each group is checked as a
        // tree of its own. The map orders the groups by id, and so orders the lines as well.
        std::map<int, std::vector<TNode>> groups;
        for (const VariantList &r : rows(ASql))
            groups[num(r[0])].push_back({num(r[1]), num(r[2]), num(r[3])});
        // At most one line per group, since firstMisplaced stops at the first row that does not
        // fit.
        for (auto &[group, nodes] : groups)
            if (const int bad = firstMisplaced(nodes))
                add(FormatStr(QStringLiteral("%s \"%s\" (%s %s = %d): нарушена структура дерева, строка %s с кодом %d "
                                             "не встаёт в дерево по своим границам."),
                              {AKind, AItem(group), ATable, AGroupColumn, group, ATable, bad}));
    }

    void checkTrees()
    {
        // Captions by id, used only to name the owner in the lines. Fields are named as object
        // caption, a dot, and field caption.
        std::map<int, QString> flds, tbls, cards, fltrs;
        for (const VariantList &r : rows(QStringLiteral(
                 "select F.FLD_ID, O.OBJ_CAPT, F.FLD_CAPT from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID")))
            flds[num(r[0])] = str(r[1]) + QLatin1Char('.') + str(r[2]);
        for (const VariantList &r : rows(QStringLiteral("select TBL_ID, TBL_CAPT from TBL")))
            tbls[num(r[0])] = str(r[1]);
        for (const VariantList &r : rows(QStringLiteral("select CARD_ID, CARD_CAPT from CARD")))
            cards[num(r[0])] = str(r[1]);
        for (const VariantList &r : rows(QStringLiteral("select FLTR_ID, FLTR_CAPT from FLTR")))
            fltrs[num(r[0])] = str(r[1]);
        // Builds a lookup that gives empty text for an id not in the map. It holds the map by
        // reference, which is valid here because the maps outlive each checkTree call.
        auto in = [](const std::map<int, QString> &m) {
            return [&m](int id) { return m.count(id) ? m.at(id) : QString(); };
        };
        checkTree(QStringLiteral("Формула поля"), QStringLiteral("FRMLTREE"), QStringLiteral("FLD_ID"),
                  QStringLiteral("select FLD_ID, FRMLTREE_ID, FRMLTREE_LFT, FRMLTREE_RGT from FRMLTREE"), in(flds));
        checkTree(QStringLiteral("Таблица"), QStringLiteral("TBLTREE"), QStringLiteral("TBL_ID"),
                  QStringLiteral("select TBL_ID, TBLTREE_ID, TBLTREE_LFT, TBLTREE_RGT from TBLTREE"), in(tbls));
        checkTree(QStringLiteral("Карточка"), QStringLiteral("CTRLTREE"), QStringLiteral("CARD_ID"),
                  QStringLiteral("select CARD_ID, CTRLTREE_ID, CTRLTREE_LFT, CTRLTREE_RGT from CTRLTREE"), in(cards));
        checkTree(QStringLiteral("Фильтр"), QStringLiteral("FLTRTREE"), QStringLiteral("FLTR_ID"),
                  QStringLiteral("select FLTR_ID, FLTRTREE_ID, FLTRTREE_LFT, FLTRTREE_RGT from FLTRTREE"), in(fltrs));
        // The group hierarchies: one tree per table.
        for (const VariantList &r :
             rows(QStringLiteral("select OBJ_TABLE, OBJ_CAPT from OBJ where OBJ_TREE = 1 order by OBJ_ID"))) {
            // The table name is written into the SQL text, so only names that pass
            // IsValidIdentifier are checked. Other names are skipped without a line.
            const QString table = str(r[0]);
            if (!IsValidIdentifier(table))
                continue;
            const QString caption = str(r[1]);
            // The constant 0 puts the whole table into one group, so each hierarchy table must
            // form a single tree.
            checkTree(QStringLiteral("Иерархия"), table, QStringLiteral("(вся таблица)"),
                      QStringLiteral("select 0, %1_ID, %1_LFT, %1_RGT from %1").arg(table),
                      [caption](int) { return caption; });
        }
    }

    // ---- link fields and links ---------------------------------------------

    void checkLinkFields()
    {
        // Non-virtual fields of the FK type that no DEP row uses.
        for (const VariantList &r :
             rows(QStringLiteral("select F.FLD_ID, O.OBJ_CAPT, F.FLD_CAPT, O.OBJ_TABLE, F.FLD_FIELD from FLD F "
                                 "join OBJ O on O.OBJ_ID = F.OBJ_ID join FLDTYPE T on T.FLDTYPE_ID = F.FLDTYPE_ID "
                                 "where T.FLDTYPE_SID = 'FK' and coalesce(F.FLD_VIRT, 0) = 0 "
                                 "and not exists (select 1 from DEP D where D.FLD_ID = F.FLD_ID) order by F.FLD_ID")))
            add(FormatStr(QStringLiteral("Поле \"%s.%s\" (FLD, код %d, %s.%s): ссылочное поле без связи с объектом."),
                          {str(r[1]), str(r[2]), num(r[0]), str(r[3]), str(r[4])}));
        // DEP rows whose field is not of the FK type.
        for (const VariantList &r : rows(QStringLiteral(
                 "select D.DEP_ID, D.DEP_CAPT, O.OBJ_CAPT, F.FLD_CAPT, T.FLDTYPE_SID from DEP D "
                 "join FLD F on F.FLD_ID = D.FLD_ID join OBJ O on O.OBJ_ID = F.OBJ_ID "
                 "join FLDTYPE T on T.FLDTYPE_ID = F.FLDTYPE_ID where T.FLDTYPE_SID <> 'FK' order by D.DEP_ID")))
            add(FormatStr(QStringLiteral("Связь \"%s\" (DEP, код %d): поле связи \"%s.%s\" не ссылочное (тип %s)."),
                          {str(r[1]), num(r[0]), str(r[2]), str(r[3]), str(r[4])}));
        // FK fields that more than one DEP row uses.
        for (const VariantList &r : rows(QStringLiteral(
                 "select D.FLD_ID, O.OBJ_CAPT, F.FLD_CAPT, count(*) from DEP D join FLD F on F.FLD_ID = D.FLD_ID "
                 "join OBJ O on O.OBJ_ID = F.OBJ_ID group by D.FLD_ID, O.OBJ_CAPT, F.FLD_CAPT having count(*) > 1")))
            add(FormatStr(QStringLiteral("Поле \"%s.%s\" (FLD, код %d): у ссылочного поля %d связей вместо одной."),
                          {str(r[1]), str(r[2]), num(r[0]), num(r[3])}));
    }

    // ---- what layouts show ------------------------------------------------------

    void checkLayoutFields()
    {
        // The inner join leaves out controls without a field. IS DISTINCT FROM also reports a
        // control when the card's object is null.
        for (const VariantList &r : rows(QStringLiteral(
                 "select C.CTRLTREE_ID, K.CARD_ID, K.CARD_CAPT, O.OBJ_CAPT, F.FLD_CAPT from CTRLTREE C "
                 "join CARD K on K.CARD_ID = C.CARD_ID join FLD F on F.FLD_ID = C.FLD_ID "
                 "join OBJ O on O.OBJ_ID = F.OBJ_ID where K.OBJ_ID is distinct from F.OBJ_ID order by C.CTRLTREE_ID")))
            add(FormatStr(QStringLiteral("Карточка \"%s\" (CARD, код %d): контрол (CTRLTREE, код %d) показывает поле "
                                         "\"%s.%s\" другого объекта."),
                          {str(r[2]), num(r[1]), num(r[0]), str(r[3]), str(r[4])}));
        // Detail tabs whose link belongs to an object other than that of their detail set.
        for (const VariantList &r :
             rows(QStringLiteral("select X.DETDEP_ID, B.DETBOOK_ID, B.DETBOOK_CAPT, D.DEP_CAPT from DETDEP X "
                                 "join DETBOOK B on B.DETBOOK_ID = X.DETBOOK_ID join DEP D on D.DEP_ID = X.DEP_ID "
                                 "where B.OBJ_ID is distinct from D.OBJ_ID order by X.DETDEP_ID")))
            add(FormatStr(QStringLiteral("Набор деталей \"%s\" (DETBOOK, код %d): вкладка (DETDEP, код %d) по связи "
                                         "\"%s\" другого объекта."),
                          {str(r[2]), num(r[1]), num(r[0]), str(r[3])}));
    }

    // ---- code rows ----------------------------------------------------------

    void checkCodes()
    {
        // Compares both ways per code table. Example: the program knows the codes A and B, and the
        // table stores B and C. C gives a line as unknown to the program, and A gives a line as a
        // missing row.
        for (const QString &table : RefCodeTables()) {
            std::set<QString> known;
            for (const TRefCodeIdent &i : RefCodeIdents())
                if (table == QLatin1String(i.Table))
                    known.insert(QString::fromLatin1(i.SId));
            std::set<QString> stored;
            for (const VariantList &r :
                 rows(QStringLiteral("select %1_ID, %1_SID from %1 order by %1_ID").arg(table))) {
                const QString sid = str(r[1]);
                stored.insert(sid);
                if (!known.count(sid))
                    add(FormatStr(QStringLiteral("Код \"%s\" (%s, код %d): программе неизвестен."),
                                  {sid, table, num(r[0])}));
            }
            for (const QString &sid : known)
                if (!stored.count(sid))
                    add(FormatStr(QStringLiteral("Код \"%s\" (%s): строки нет в таблице кодов."), {sid, table}));
        }
        // Formula nodes whose function is not in the table of functions.
        for (const VariantList &r :
             rows(QStringLiteral("select T.FRMLTREE_ID, T.FRMLFUNC_ID, O.OBJ_CAPT, F.FLD_CAPT from FRMLTREE T "
                                 "join FLD F on F.FLD_ID = T.FLD_ID join OBJ O on O.OBJ_ID = F.OBJ_ID "
                                 "where T.FRMLFUNC_ID is not null "
                                 "and not exists (select 1 from FRMLFUNC X where X.FRMLFUNC_ID = T.FRMLFUNC_ID)")))
            add(FormatStr(QStringLiteral("Формула поля \"%s.%s\" (FRMLTREE, код %d): неизвестная функция с кодом %d."),
                          {str(r[2]), str(r[3]), num(r[0]), num(r[1])}));
    }

    // ---- unique indexes ------------------------------------------------------

    void checkUniqueIndexes()
    {
        // Single-column unique indexes (and unique or primary key
        // constraints, which have one) by table and column.
        std::set<std::pair<QString, QString>> unique;
        // Grouping per index and keeping count(*) = 1 leaves one segment per index, so min() is
        // that single column. Inactive indexes and expression indexes are not counted.
        for (const VariantList &r :
             rows(QStringLiteral("select I.RDB$RELATION_NAME, min(S.RDB$FIELD_NAME) from RDB$INDICES I "
                                 "join RDB$INDEX_SEGMENTS S on S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
                                 "where I.RDB$UNIQUE_FLAG = 1 and coalesce(I.RDB$INDEX_INACTIVE, 0) = 0 "
                                 "and I.RDB$EXPRESSION_BLR is null "
                                 "group by I.RDB$INDEX_NAME, I.RDB$RELATION_NAME having count(*) = 1")))
            unique.insert({str(r[0]), str(r[1])});
        // The columns the program counts on being unique: object table names, user logins, and the
        // SID column of every code table.
        std::vector<std::pair<QString, QString>> needed = {{QStringLiteral("OBJ"), QStringLiteral("OBJ_TABLE")},
                                                           {QStringLiteral("USR"), QStringLiteral("USR_LOGIN")}};
        for (const QString &table : RefCodeTables())
            needed.emplace_back(table, table + QStringLiteral("_SID"));
        for (const auto &[table, column] : needed)
            if (!unique.count({table, column}))
                add(FormatStr(QStringLiteral("Таблица %s: нет уникального индекса по столбцу %s, на который "
                                             "рассчитывает программа (повторы в нём делают данные неоднозначными)."),
                              {table, column}));
    }

    // ---- rights ---------------------------------------------------------------

    void checkRights()
    {
        // One line for each user and object pair that has more than one UOA row, with the number
        // of rows.
        for (const VariantList &r : rows(QStringLiteral(
                 "select A.USR_ID, U.USR_LOGIN, A.OBJ_ID, O.OBJ_CAPT, count(*), min(A.UOA_ID) from UOA A "
                 "join USR U on U.USR_ID = A.USR_ID join OBJ O on O.OBJ_ID = A.OBJ_ID "
                 "group by A.USR_ID, U.USR_LOGIN, A.OBJ_ID, O.OBJ_CAPT having count(*) > 1")))
            add(FormatStr(QStringLiteral("Права пользователя \"%s\" на объект \"%s\" (UOA, USR_ID = %d, OBJ_ID = %d): "
                                         "%d записи вместо одной."),
                          {str(r[1]), str(r[3]), num(r[0]), num(r[2]), num(r[4])}));
    }
};

}  // namespace

// The checker and its transaction live only for this call.
QStringList CatalogueRowProblems(TDB &ADB)
{
    TRowChecker checker(ADB);
    return checker.Run();
}
