/*
 * Builds and applies the database's own guards on business tables: four triggers per table that
 * call VMX_DECIDE or VMX_DECIDE_META, read views that filter rows through VMX_READS and VMX_SEES,
 * and the grants that the desk role and the triggers need. readGuardTables joins the engine's
 * system tables with the catalogue (OBJ, FLD, FLDTYPE, DEP) into one TGuardTable per physical
 * table, with the chain of masters above its rows. staleGuards and staleViews compare what exists
 * with the text built here and return only the statements that differ. refreshGuards runs those on
 * the session's IBSQLC through ExecGuardStatement. Refreshing and guarding a new table do nothing
 * while the VMX_FREE function is absent.
 */
#include "tableguard.h"

#include "dbguard.h"
#include "tdb.h"

#include <QCryptographicHash>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

namespace {

// Raises a positioned error for a name that fails IsValidIdentifier; the builders below call it on
// each name before splicing it into statement text.
void checkName(const QString &AName)
{
    if (!IsValidIdentifier(AName))
        RaiseExceptionPosFmt(QStringLiteral("TDB.GuardTable: Недопустимое имя \"%s\"."), {AName});
}

// VMX$<table>$<suffix>; a long table name is cut and a hash of the whole
// name keeps the trigger names apart.
QString triggerName(const QString &ATable, const QString &ASuffix)
{
    const QString plain = QStringLiteral("VMX$") + ATable + QLatin1Char('$') + ASuffix;
    // Example: table ORDERS with suffix AI gives VMX$ORDERS$AI, 13 characters, which is kept as it
    // is.
    if (plain.size() <= 31)
        return plain;
    // Past 31 characters the table part keeps 31-4-1-8-1-len(suffix) characters (15 for AI),
    // followed by "$", 8 upper-case hex digits of the name's SHA-1 and "$AI": 4+15+1+8+1+2 = 31.
    // Two long names that share their first 15 characters still differ in the hash.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(ATable.toUtf8(), QCryptographicHash::Sha1).toHex().left(8).toUpper());
    return QStringLiteral("VMX$") + ATable.left(31 - 4 - 1 - 8 - 1 - ASuffix.size()) + QLatin1Char('$') + hash
           + QLatin1Char('$') + ASuffix;
}

const QStringList &suffixes()
{
    // The order pairs with kinds[] in GuardTriggerStatements: AI is after insert, BU before
    // update, AU after update and BD before delete. names[k] is matched to kinds[k] by index, so
    // the two lists must change together.
    static const QStringList s = {QStringLiteral("AI"), QStringLiteral("BU"), QStringLiteral("AU"),
                                  QStringLiteral("BD")};
    return s;
}

}  // namespace

void ExecGuardStatement(TDB &ADB, const QString &AText)
{
    TIBSQL &q = *ADB.IBSQLC;
    // Trigger text contains ":f", ":o" and ":mN" in its select ... into lines; with the check off
    // these are not taken as statement parameters.
    q.ParamCheck = false;
    try {
        q.SetText(AText);
        q.ExecQuery();
    } catch (...) {
        // Restored before the rethrow too, so the shared IBSQLC is not left with the check off
        // after a failed statement.
        q.ParamCheck = true;
        throw;
    }
    q.ParamCheck = true;
}

QStringList GuardTriggerNames(const QString &ATable)
{
    // Each of the four names is built from the same checked table name, in the order of
    // suffixes().
    checkName(ATable);
    QStringList r;
    for (const QString &s : suffixes())
        r << triggerName(ATable, s);
    return r;
}

namespace {

// Insert (1) judges the new row. Update (2) and delete (3) judge the old one, so an update is
// decided by the owner and master the row had before it.
QString rowOf(int AAction) { return AAction == 1 ? QStringLiteral("NEW") : QStringLiteral("OLD"); }

// The owner of a row for the decision: its owner column, or none.
QString ownerOf(const TGuardObj &AObj, const QString &ARow)
{
    // Without an owner column the literal null goes to VMX_DECIDE in place of a column reference.
    return AObj.Owner.isEmpty() ? QStringLiteral("null") : ARow + QLatin1Char('.') + AObj.Owner;
}

QString decideMeta(const TGuardObj &AObj, int AAction)
{
    // An object id of 0 is passed as null; Tree is passed as 1 or 0.
    return FormatStr(QStringLiteral("execute procedure VMX_DECIDE_META(%s, %d, %d);"),
                     {AObj.Obj ? QString::number(AObj.Obj) : QStringLiteral("null"), AObj.Tree ? 1 : 0, AAction});
}

// The masters of a row, nearest first: each must let the current user
// change its lines (action 4). AFirst is the row's own link value.
void masterChain(QStringList &AOut, const TGuardTable &ATable, const QString &AFirst, const QString &AIndent)
{
    // Emits nested blocks. m0 takes the row's link, and each level reads master i by mi and stores
    // its own link in m(i+1). Two masters give: m0 = NEW.LINK; if (m0 is not null) begin ...
    // select ... into :f, :o, :m1; if (f = 1) VMX_DECIDE(obj, 4, :o); if (m1 is not null) begin
    // ... end end.
    if (ATable.Masters.empty())
        return;
    AOut << AIndent + QStringLiteral("m0 = ") + AFirst + QLatin1Char(';');
    QString indent = AIndent;
    for (size_t i = 0; i < ATable.Masters.size(); ++i) {
        const TGuardObj &m = ATable.Masters[i];
        const QString cur = QStringLiteral("m%1").arg(i), next = QStringLiteral("m%1").arg(i + 1);
        AOut << indent + FormatStr(QStringLiteral("if (%s is not null) then"), {cur})
             << indent + QStringLiteral("begin");
        indent += QStringLiteral("  ");
        // A meta master is decided by object alone and fills no next variable. readGuardTables
        // stops its walk after a meta master, so such a master is always the last one.
        if (m.Meta) {
            AOut << indent + decideMeta(m, 4);
        } else {
            // The last master fetches a typed null instead of its link: readGuardTables has
            // cleared that link, and an empty name must not enter the select.
            const bool more = i + 1 < ATable.Masters.size();
            // f is reset before each select. When the master row is missing, the select sets
            // nothing, f stays 0 and VMX_DECIDE is skipped for that master.
            AOut << indent + QStringLiteral("f = 0;");
            AOut << indent
                        + FormatStr(QStringLiteral("select 1, %s, %s from %s where %s = :%s into :f, :o, :%s;"),
                                    {m.Owner.isEmpty() ? QStringLiteral("cast(null as integer)") : m.Owner,
                                     more ? m.Link : QStringLiteral("cast(null as integer)"), m.Table, m.PK, cur,
                                     next});
            // Not found: the next master stays null, as every variable
            // starts.
            AOut << indent + QStringLiteral("if (f = 1) then");
            AOut << indent + FormatStr(QStringLiteral("  execute procedure VMX_DECIDE(%d, 4, :o);"), {m.Obj});
        }
    }
    // One "end" for each "begin" opened above, so the indentation comes back to AIndent.
    for (size_t i = 0; i < ATable.Masters.size(); ++i) {
        indent.chop(2);
        AOut << indent + QStringLiteral("end");
    }
}

QString statement(const QString &AName, const QString &ATable, const char *AWhen, const QStringList &ABody, bool AChain,
                  size_t AMasters)
{
    // CREATE OR ALTER lets the same statement both create a missing trigger and replace a stale
    // one.
    QStringList lines = {FormatStr(QStringLiteral("CREATE OR ALTER trigger %s for %s"), {AName, ATable}),
                         QStringLiteral("active %1 position 32000").arg(QString::fromLatin1(AWhen)),
                         QStringLiteral("AS")};
    // masterChain writes into m0 through m(N), where N is the number of masters (the last select
    // fills m(N)), so N+1 variables are declared.
    if (AChain) {
        lines << QStringLiteral("declare f smallint;") << QStringLiteral("declare o integer;");
        for (size_t i = 0; i <= AMasters; ++i)
            lines << QStringLiteral("declare m%1 integer;").arg(i);
    }
    lines << QStringLiteral("begin") << ABody << QStringLiteral("end");
    // The "\r\n" separator matters: bodyOf and viewBodyOf look for "\r\nAS\r\n" when they compare
    // this text with the engine's stored source.
    return lines.join(QStringLiteral("\r\n"));
}

}  // namespace

QStringList GuardTriggerStatements(const TGuardTable &ATable)
{
    const TGuardObj &t = ATable.Row;
    checkName(t.Table);
    checkName(t.PK);
    // Owner and Link may be empty (no owner column, no master); only names that are present are
    // checked.
    for (const QString &n : QStringList{t.Owner, t.Link} + t.Sums)
        if (!n.isEmpty())
            checkName(n);
    for (const TGuardObj &m : ATable.Masters)
        for (const QString &n : {m.Table, m.PK, m.Owner, m.Link})
            if (!n.isEmpty())
                checkName(n);
    const QStringList names = GuardTriggerNames(t.Table);
    // A meta table is never checked against masters, even when masters were listed.
    const bool chain = !t.Meta && !ATable.Masters.empty();
    // Matches only rows that VMX_MARKED reports as 0, the rows not marked as changed by the
    // database in its own name.
    const QString marked = QStringLiteral("VMX_MARKED('%1', %2.%3) = 0");
    QStringList r;
    // Actions of the decision: 1 add, 2 change, 3 delete, 4 change a line
    // of the master.
    const struct {
        const char *When;
        int Action;
    } kinds[] = {{"after insert", 1}, {"before update", 2}, {"after update", 5}, {"before delete", 3}};
    for (int k = 0; k < 4; ++k) {
        const int act = kinds[k].Action;
        QStringList body;
        // On a meta table, updates are decided only for unmarked rows, and inserts and deletes
        // whenever VMX_FREE() is 0. The after-update trigger gets an empty body.
        if (t.Meta) {
            // Administrators only (or whoever may change the groups); the
            // rows the database changes in its own name are marked.
            if (act == 2)
                body << QStringLiteral("  if (VMX_FREE() = 0 and ") + marked.arg(t.Table, QStringLiteral("OLD"), t.PK)
                            + QStringLiteral(") then")
                     << QStringLiteral("    ") + decideMeta(t, act);
            else if (act != 5)
                body << QStringLiteral("  if (VMX_FREE() = 0) then") << QStringLiteral("    ") + decideMeta(t, act);
        } else if (act == 5) {
            // A line moved to another master: the new master is checked
            // too; the old one was checked before the update.
            if (chain) {
                // Runs only when the link actually changed on an unmarked row. The old master was
                // already checked by the before-update trigger through OLD.
                body << FormatStr(QStringLiteral("  if (VMX_FREE() = 0 and NEW.%s is distinct from OLD.%s and "),
                                  {t.Link, t.Link})
                            + marked.arg(t.Table, QStringLiteral("NEW"), t.PK) + QStringLiteral(") then")
                     << QStringLiteral("  begin");
                masterChain(body, ATable, QStringLiteral("NEW.") + t.Link, QStringLiteral("    "));
                body << QStringLiteral("  end");
            }
        } else {
            const QString row = rowOf(act);
            QString cond = QStringLiteral("VMX_FREE() = 0");
            // Example with columns A and B: "VMX_FREE() = 0 and VMX_MARKED('T', OLD.ID) = 0 and
            // (NEW.A is distinct from OLD.A or NEW.B is distinct from OLD.B)".
            if (act == 2)
                cond += QStringLiteral(" and ") + marked.arg(t.Table, row, t.PK);
            // An update that changes nothing is free: a desk locks a row it
            // reads through a view so (the engine locks no row of a view).
            if (act == 2 && !ATable.Columns.isEmpty()) {
                QStringList changed;
                for (const QString &c : ATable.Columns) {
                    checkName(c);
                    changed << FormatStr(QStringLiteral("NEW.%s is distinct from OLD.%s"), {c, c});
                }
                cond += QStringLiteral(" and (%1)").arg(changed.join(QStringLiteral(" or ")));
            }
            body << QStringLiteral("  if (%1) then").arg(cond) << QStringLiteral("  begin");
            // When the row's master is already gone, the delete comes from that master's own
            // deletion, and the trigger exits before any decision or master check.
            if (act == 3 && chain) {
                // A line deleted by its master's cascade goes with it.
                const TGuardObj &m = ATable.Masters.front();
                body << FormatStr(QStringLiteral("    if (OLD.%s is not null and not exists(select 1 from %s where %s "
                                                 "= OLD.%s)) then"),
                                  {t.Link, m.Table, m.PK, t.Link})
                     << QStringLiteral("      exit;");
            }
            // The row's own decision comes first, before the sums and the masters.
            body << FormatStr(QStringLiteral("    execute procedure VMX_DECIDE(%d, %d, %s);"),
                              {t.Obj, act, ownerOf(t, row)});
            // Sums are the database's own: a new row starts at nothing, and
            // only the sum triggers (marked) change them.
            if (!t.Sums.isEmpty() && act != 3) {
                // Insert: a sum that starts at anything but 0. Update: any change of a sum. Either
                // sends the statement to VMX_DECIDE_SUMS; deletes are not checked.
                QStringList changed;
                for (const QString &c : t.Sums)
                    changed << (act == 1 ? FormatStr(QStringLiteral("coalesce(NEW.%s, 0) <> 0"), {c})
                                         : FormatStr(QStringLiteral("NEW.%s is distinct from OLD.%s"), {c, c}));
                body << QStringLiteral("    if (%1) then").arg(changed.join(QStringLiteral(" or ")))
                     << QStringLiteral("      execute procedure VMX_DECIDE_SUMS;");
            }
            // For update this walks the masters of OLD, the ones the row leaves; the after-update
            // trigger walks those of NEW.
            if (chain)
                masterChain(body, ATable, row + QLatin1Char('.') + t.Link, QStringLiteral("    "));
            body << QStringLiteral("  end");
        }
        r << statement(names[k], t.Table, kinds[k].When, body, chain, ATable.Masters.size());
    }
    return r;
}

// A bare table with only its key: no owner, sums, columns or masters. Every unmarked update is
// then decided, and there is no master chain.
QStringList GuardTriggerStatements(const QString &ATable, const QString &APKField)
{
    TGuardTable t;
    t.Row.Table = ATable;
    t.Row.PK = APKField;
    return GuardTriggerStatements(t);
}

// The first statement always grants the four table rights to the desk role. The sequence grant is
// added only when ASequence is given; GuardNewTable passes the key column there, which also names
// the table's sequence.
QStringList DeskGrantStatements(const QString &ATable, const QString &ASequence)
{
    checkName(ATable);
    QStringList r = {FormatStr(QStringLiteral("grant select, insert, update, delete on %s to role %s"),
                               {ATable, QString::fromLatin1(DeskRoleName)})};
    if (!ASequence.isEmpty()) {
        checkName(ASequence);
        r << FormatStr(QStringLiteral("grant usage on sequence %s to role %s"),
                       {ASequence, QString::fromLatin1(DeskRoleName)});
    }
    return r;
}

QStringList SumTriggerGrantStatements(const QString &AField)
{
    checkName(AField);
    QStringList r;
    // The three sum triggers of AField are named AField_AI, AField_AD and AField_AU; each gets
    // select, insert and delete on SysUpdateTable.
    for (const char *s : {"_AI", "_AD", "_AU"})
        r << FormatStr(QStringLiteral("grant select, insert, delete on %s to trigger %s"),
                       {QString::fromLatin1(SysUpdateTable), AField + QLatin1String(s)});
    return r;
}

namespace {

// Expects a count(*) select and is true when its first column is above 0. It runs on the session's
// main transaction, not on ATr.
bool exists(TDB &ADB, const QString &ASelect)
{
    TIBSQL q(ADB.ibdb.get(), ADB.ibtrc.get());
    q.SetText(ASelect);
    q.ExecQuery();
    const bool has = q.Fields(0).AsInteger() > 0;
    q.Close();
    return has;
}

QList<VariantList> selectRows(TDB &ADB, TIBTransaction &ATr, const QString &ASelect)
{
    TIBSQL q(ADB.ibdb.get(), &ATr);
    q.SetText(ASelect);
    return FetchAllRows(q);
}

// Catalogue names are trimmed and upper-cased so they compare equal to the trimmed names the
// system tables give.
QString upperName(const Variant &AValue) { return AValue.toString().trimmed().toUpper(); }

// The first value per key, in the order of the rows.
template <typename T> void firstOf(QHash<int, T> &AMap, int AKey, const T &AValue)
{
    // The selects order their rows by id, so each key keeps the value from its lowest-id row and
    // later duplicates are ignored.
    if (!AMap.contains(AKey))
        AMap.insert(AKey, AValue);
}

// A trigger's text from "AS" on, spaces folded, as the engine keeps it.
QString bodyOf(const QString &AStatement)
{
    const qsizetype at = AStatement.indexOf(QStringLiteral("\r\nAS\r\n"));
    // The +2 keeps "AS" itself, since the engine's trigger source starts there. Folding whitespace
    // on both sides means only real text differences count as stale.
    return at < 0 ? QString() : AStatement.mid(at + 2).simplified();
}

std::vector<TGuardTable> readGuardTables(TDB &ADB, TIBTransaction &ATr, const QString &AGoingTable,
                                         const QString &AGoingColumn)
{
    auto select = [&](const QString &ASelect) { return selectRows(ADB, ATr, ASelect); };
    // The physical tables, their one-column keys and columns.
    QMap<QString, QString> keys;
    for (const VariantList &t :
         select(QStringLiteral("select trim(R.RDB$RELATION_NAME), (select first 1 trim(S.RDB$FIELD_NAME) from "
                               "RDB$RELATION_CONSTRAINTS C join RDB$INDEX_SEGMENTS S on S.RDB$INDEX_NAME = "
                               "C.RDB$INDEX_NAME where C.RDB$RELATION_NAME = R.RDB$RELATION_NAME and "
                               "C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' and (select count(*) from RDB$INDEX_SEGMENTS "
                               "S2 where S2.RDB$INDEX_NAME = C.RDB$INDEX_NAME) = 1) from RDB$RELATIONS R where "
                               "coalesce(R.RDB$SYSTEM_FLAG, 0) = 0 and R.RDB$VIEW_BLR is null and "
                               "R.RDB$RELATION_TYPE in (0, 1)")))
        if (t[0].toString() != AGoingTable || !AGoingColumn.isEmpty())
            keys.insert(t[0].toString(), t[1].toString());
    QSet<QString> columns;
    QHash<QString, QStringList> columnsOf;
    for (const VariantList &c : select(QStringLiteral("select trim(F.RDB$RELATION_NAME), trim(F.RDB$FIELD_NAME) "
                                                      "from RDB$RELATION_FIELDS F join RDB$RELATIONS R on "
                                                      "R.RDB$RELATION_NAME = F.RDB$RELATION_NAME where "
                                                      "coalesce(R.RDB$SYSTEM_FLAG, 0) = 0 and R.RDB$VIEW_BLR is "
                                                      "null order by F.RDB$RELATION_NAME, F.RDB$FIELD_POSITION"))) {
        const QString table = c[0].toString(), column = c[1].toString();
        // Skipping the going column makes every later has() check fail for it, so owner, sums, key
        // and link all drop a reference to it.
        if (table == AGoingTable && column == AGoingColumn)
            continue;
        columns.insert(table + QLatin1Char('.') + column);
        columnsOf[table] << column;
    }
    // A column counts only on a table in keys and only while the column exists, so catalogue
    // fields that point at missing columns are ignored.
    auto has = [&](const QString &ATable, const QString &AColumn) {
        return keys.contains(ATable) && columns.contains(ATable + QLatin1Char('.') + AColumn);
    };

    // The catalogue: the first object of a table, its key, owner and main
    // link.
    QHash<int, TGuardObj> objs;
    QHash<QString, int> objOfTable;
    for (const VariantList &o : select(QStringLiteral("select OBJ_ID, OBJ_TABLE, coalesce(OBJ_META, 0), "
                                                      "coalesce(OBJ_TREE, 0) from OBJ order by OBJ_ID"))) {
        TGuardObj g;
        g.Obj = o[0].toInt();
        g.Table = upperName(o[1]);
        g.Meta = o[2].toInt() == 1;
        g.Tree = o[3].toInt() == 1;
        // The first object of a table by OBJ_ID represents it; later objects on the same table are
        // skipped.
        if (g.Table.isEmpty() || objOfTable.contains(g.Table))
            continue;
        objOfTable.insert(g.Table, g.Obj);
        objs.insert(g.Obj, g);
    }
    QHash<int, QString> pks, owners;
    QHash<int, std::pair<QString, int>> links;
    for (const VariantList &f : select(QStringLiteral("select F.OBJ_ID, F.FLD_FIELD from FLD F join FLDTYPE T on "
                                                      "T.FLDTYPE_ID = F.FLDTYPE_ID where T.FLDTYPE_SID = 'PK' "
                                                      "order by F.FLD_ID")))
        firstOf(pks, f[0].toInt(), upperName(f[1]));
    for (const VariantList &f :
         select(QStringLiteral("select OBJ_ID, FLD_FIELD from FLD where FLD_ACC = 1 order by FLD_ID")))
        firstOf(owners, f[0].toInt(), upperName(f[1]));
    QHash<int, QStringList> sums;
    for (const VariantList &f : select(QStringLiteral("select OBJ_ID, FLD_FIELD from FLD where DEP_ID_AGR is not null "
                                                      "and coalesce(FLD_VIRT, 0) = 0 order by FLD_ID")))
        sums[f[0].toInt()] << upperName(f[1]);
    // DEP_MAIN = 1 marks the main link: the link field of the object and the object it points to.
    for (const VariantList &d : select(QStringLiteral("select F.OBJ_ID, F.FLD_FIELD, D.OBJ_ID from DEP D join FLD "
                                                      "F on F.FLD_ID = D.FLD_ID where D.DEP_MAIN = 1 order by "
                                                      "D.DEP_ID")))
        firstOf(links, d[0].toInt(), std::make_pair(upperName(d[1]), int(d[2].toInt())));
    for (auto it = objs.begin(); it != objs.end(); ++it) {
        TGuardObj &g = it.value();
        // The catalogue's key field is used when its column exists; otherwise the engine's
        // one-column primary key is used.
        g.PK = pks.value(g.Obj);
        if (g.PK.isEmpty() || !has(g.Table, g.PK))
            g.PK = keys.value(g.Table);
        for (const QString &c : sums.value(g.Obj))
            if (has(g.Table, c))
                g.Sums << c;
        const QString owner = owners.value(g.Obj);
        if (!owner.isEmpty() && has(g.Table, owner))
            g.Owner = owner;
        const auto link = links.value(g.Obj);
        // A link is kept only when its column exists and its target object sits on a physical
        // table.
        if (!link.first.isEmpty() && has(g.Table, link.first) && objs.contains(link.second)) {
            const TGuardObj &m = objs[link.second];
            if (keys.contains(m.Table))
                g.Link = link.first;
        }
    }

    std::vector<TGuardTable> r;
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        const QString &table = it.key();
        // Skips DBVER, SysUpdateTable, tables without a one-column key, and names that
        // IsValidIdentifier would reject later, so no statement built from this list can raise.
        if (table == QLatin1String("DBVER") || table == QLatin1String(SysUpdateTable) || it.value().isEmpty()
            || !IsValidIdentifier(table) || !IsValidIdentifier(it.value()))
            continue;
        TGuardTable t;
        t.Row.Table = table;
        t.Row.PK = it.value();
        // Columns are read from the engine, not the catalogue. They feed the no-change test on
        // update and the read view's column list.
        t.Columns = columnsOf.value(table);
        if (objOfTable.contains(table)) {
            // A table with a catalogue object takes its id, flags, owner, sums and link. A table
            // without one keeps only its name and key.
            t.Row = objs[objOfTable[table]];
            if (t.Row.PK.isEmpty())
                continue;
            // Up the main links, each master once.
            QSet<int> seen{t.Row.Obj};
            TGuardObj cur = t.Row;
            // Example: LINE links to ORDER, and ORDER to CUSTOMER, which has no link, giving
            // Masters [ORDER, CUSTOMER]. The walk stops at a meta master, an empty link, a
            // repeated object, a master without a usable key, or at 16 masters.
            while (!cur.Meta && !cur.Link.isEmpty() && t.Masters.size() < 16) {
                const int next = links.value(cur.Obj).second;
                const TGuardObj m = objs.value(next);
                if (seen.contains(next) || m.PK.isEmpty() || !has(m.Table, m.PK))
                    break;
                seen.insert(next);
                t.Masters.push_back(m);
                cur = m;
            }
            // A link to a master the chain leaves out is no link here.
            if (t.Masters.empty())
                t.Row.Link.clear();
            else
                t.Masters.back().Link.clear();
        }
        r.push_back(std::move(t));
    }
    return r;
}

// What is to be written again: a trigger's or view's name and the
// statements that make it right.
struct TStale {
    QString Name;
    QStringList Statements;
    // The kind tells StaleGuards' callers what the name refers to; entries default to a guard
    // trigger.
    TStaleGuard::TKind Kind = TStaleGuard::Trigger;
};

// The view's select as the engine keeps it, spaces folded.
QString viewBodyOf(const QString &AStatement)
{
    const qsizetype at = AStatement.indexOf(QStringLiteral("\r\nAS\r\n"));
    // Skips the whole "\r\nAS\r\n" (6 characters) because the engine's view source begins with the
    // select.
    return at < 0 ? QString() : AStatement.mid(at + 6).simplified();
}

QString role() { return QString::fromLatin1(DeskRoleName); }

// The read views the business tables ask for, and the role's rights on
// the tables themselves. A view whose table is no business table (any
// more) goes, and the role gets the table back.
std::vector<TStale> staleViews(TDB &ADB, TIBTransaction &ATr, const std::vector<TGuardTable> &ATables,
                               const QString &AGoingTable, const QHash<QString, QString> &ARewritten)
{
    struct TView {
        QString Name, Source;
    };
    // Keyed by the table each VMX$ view reads. RDB$DATABASE is excluded because each read view
    // also reads it in its VMX_READS subqueries.
    QHash<QString, TView> views;
    for (const VariantList &v :
         selectRows(ADB, ATr,
                    QStringLiteral("select trim(VR.RDB$RELATION_NAME), trim(R.RDB$RELATION_NAME), R.RDB$VIEW_SOURCE "
                                   "from RDB$RELATIONS R join RDB$VIEW_RELATIONS VR on VR.RDB$VIEW_NAME = "
                                   "R.RDB$RELATION_NAME where R.RDB$RELATION_NAME starting with 'VMX$' and "
                                   "R.RDB$VIEW_BLR is not null and VR.RDB$RELATION_NAME <> 'RDB$DATABASE'")))
        views.insert(v[0].toString(), {v[1].toString(), v[2].toString().simplified()});
    QSet<QString> granted;
    for (const VariantList &g :
         selectRows(ADB, ATr,
                    FormatStr(QStringLiteral("select distinct trim(RDB$RELATION_NAME) from RDB$USER_PRIVILEGES where "
                                             "RDB$USER = '%s' and RDB$PRIVILEGE in ('S', 'I', 'U', 'D')"),
                              {role()})))
        granted.insert(g[0].toString());
    const QString rights = QStringLiteral("select, insert, update, delete");
    std::vector<TStale> r;
    QSet<QString> business, tables;
    for (const TGuardTable &t : ATables) {
        tables.insert(t.Row.Table);
        // A business table is one that asks for a read view and has columns. Other tables keep
        // whatever direct rights they have.
        if (!t.HasReadView() || t.Columns.isEmpty())
            continue;
        business.insert(t.Row.Table);
        const QString name = ReadViewName(t.Row.Table);
        const QString statement = ReadViewStatement(t);
        const auto at = views.constFind(t.Row.Table);
        // A missing view is created, then the table is granted to it and the view is granted to
        // the desk role. An existing view whose source differs is only rewritten, keeping its
        // grants.
        if (at == views.constEnd())
            r.push_back(
                {name,
                 {statement, FormatStr(QStringLiteral("grant %s on %s to view %s"), {rights, t.Row.Table, name}),
                  FormatStr(QStringLiteral("grant %s on %s to role %s"), {rights, name, role()})},
                 TStaleGuard::View});
        else if (at->Source != viewBodyOf(statement))
            r.push_back({name, {statement}, TStaleGuard::View});
        // The desk role loses its direct rights on a business table and reads it only through the
        // view.
        if (granted.contains(t.Row.Table))
            r.push_back({t.Row.Table,
                         {FormatStr(QStringLiteral("revoke %s on %s from role %s"), {rights, t.Row.Table, role()})},
                         TStaleGuard::TableRights});
    }
    // A trigger acts with the rights of whoever writes, and a desk has none
    // on a business table itself: each trigger gets the business tables its
    // text names (the masters a guard reads, the row a sum keeps, the lines
    // a cascade deletes).
    QSet<QString> triggerRights;
    // Collects "TRIGGER.TABLE" pairs that already hold all four rights (S, I, U, D), so that no
    // grant is repeated.
    for (const VariantList &g : selectRows(ADB, ATr,
                                           QStringLiteral("select trim(RDB$USER) || '.' || trim(RDB$RELATION_NAME) "
                                                          "from RDB$USER_PRIVILEGES where RDB$USER_TYPE = 2 and "
                                                          "RDB$PRIVILEGE in ('S', 'I', 'U', 'D') group by 1 having "
                                                          "count(distinct RDB$PRIVILEGE) = 4")))
        triggerRights.insert(g[0].toString());
    static const QRegularExpression word(QStringLiteral("[A-Z_][A-Z0-9_$]*"));
    for (const VariantList &t : selectRows(ADB, ATr,
                                           QStringLiteral("select trim(RDB$TRIGGER_NAME), RDB$TRIGGER_SOURCE from "
                                                          "RDB$TRIGGERS where coalesce(RDB$SYSTEM_FLAG, 0) = 0 and "
                                                          "RDB$TRIGGER_SOURCE is not null"))) {
        const QString trigger = t[0].toString();
        if (!IsValidIdentifier(trigger))
            continue;
        QSet<QString> named;
        // A guard written again in this refresh names what its new text does.
        const QString source = ARewritten.value(trigger, t[1].toString());
        // Source is upper-cased and cut into words; a business table's name appearing as any word
        // counts as a use of that table.
        for (auto m = word.globalMatch(source.toUpper()); m.hasNext();)
            named.insert(m.next().captured());
        QStringList grants;
        for (const QString &table : std::as_const(business))
            if (named.contains(table) && !triggerRights.contains(trigger + QLatin1Char('.') + table))
                grants << FormatStr(QStringLiteral("grant %s on %s to trigger %s"), {rights, table, trigger});
        if (!grants.isEmpty()) {
            // Sorted so the same rights always give the same statements in the same order.
            grants.sort();
            r.push_back({trigger, grants, TStaleGuard::TriggerRights});
        }
    }
    for (auto it = views.constBegin(); it != views.constEnd(); ++it) {
        // The view of a table that is no longer a business table (or that goes) is dropped.
        if (business.contains(it.key()) || !IsValidIdentifier(it->Name))
            continue;
        TStale s{it->Name, {QStringLiteral("drop view ") + it->Name}, TStaleGuard::GoneView};
        // A table that still exists gets the desk role's direct rights back; a going table gets
        // none, since it is about to be dropped.
        if (tables.contains(it.key()) && it.key() != AGoingTable)
            s.Statements << DeskGrantStatements(it.key(), QString());
        r.push_back(std::move(s));
    }
    return r;
}

// The statements of the guards whose text is not the one the catalogue
// asks for; a table without guards yet is the upgrade's or the new table's
// to guard, with its grants. With AViews, the read views too.
std::vector<TStale> staleGuards(TDB &ADB, TIBTransaction &ATr, const QString &AGoingTable, const QString &AGoingColumn,
                                bool AViews, bool AGuards = true)
{
    QHash<QString, QString> current;
    // The current source of each VMX$ trigger, with whitespace folded to match bodyOf.
    for (const VariantList &t : selectRows(ADB, ATr,
                                           QStringLiteral("select trim(RDB$TRIGGER_NAME), RDB$TRIGGER_SOURCE "
                                                          "from RDB$TRIGGERS where RDB$TRIGGER_NAME starting "
                                                          "with 'VMX$'")))
        current.insert(t[0].toString(), t[1].toString().simplified());
    std::vector<TStale> r;
    QHash<QString, QString> rewritten;
    const std::vector<TGuardTable> tables = readGuardTables(ADB, ATr, AGoingTable, AGoingColumn);
    for (const TGuardTable &t : tables) {
        // With AGuards false only views are compared (RefreshReadViews).
        if (!AGuards)
            break;
        const QStringList names = GuardTriggerNames(t.Row.Table);
        const QStringList statements = GuardTriggerStatements(t);
        for (int i = 0; i < names.size(); ++i) {
            auto at = current.constFind(names[i]);
            // Only guards that exist but differ are rewritten. A table whose guards are missing is
            // left to the upgrade or to GuardNewTable.
            if (at != current.constEnd() && *at != bodyOf(statements[i])) {
                r.push_back({names[i], {statements[i]}});
                rewritten.insert(names[i], statements[i]);
            }
        }
    }
    // Views only where the engine decides on reading (an older database
    // gets the decision with its upgrade).
    if (AViews
        && !selectRows(ADB, ATr, QStringLiteral("select 1 from RDB$FUNCTIONS where RDB$FUNCTION_NAME = 'VMX_READS'"))
                .isEmpty())
        for (TStale &s : staleViews(ADB, ATr, tables, AGoingTable, rewritten))
            r.push_back(std::move(s));
    return r;
}

int refreshGuards(TDB &ADB, const QString &AGoingTable, const QString &AGoingColumn, bool AViews, bool AGuards = true)
{
    // Without VMX_FREE the guard triggers would call procedures that do not exist, so nothing is
    // refreshed and 0 is returned.
    if (!HasEngineRights(ADB))
        return 0;
    int n = 0;
    // Runs in the session's main transaction, so every statement commits or rolls back with the
    // caller's work. The count is of statements, not of objects.
    for (const TStale &s : staleGuards(ADB, *ADB.ibtrc, AGoingTable, AGoingColumn, AViews, AGuards))
        for (const QString &statement : s.Statements) {
            ExecGuardStatement(ADB, statement);
            ++n;
        }
    return n;
}

}  // namespace

// Nothing going: every physical table and column counts.
std::vector<TGuardTable> ReadGuardTables(TDB &ADB) { return readGuardTables(ADB, *ADB.ibtrc, {}, {}); }

std::vector<TStaleGuard> StaleGuards(TDB &ADB, TIBTransaction &ATr)
{
    std::vector<TStaleGuard> r;
    // Only the kind and name of each stale item are returned; nothing is executed.
    for (const TStale &s : staleGuards(ADB, ATr, {}, {}, true))
        r.push_back({s.Kind, s.Name});
    return r;
}

int RefreshGuards(TDB &ADB) { return refreshGuards(ADB, {}, {}, true); }

int RefreshGuardsWithout(TDB &ADB, const QString &ATable, const QString &AColumn)
{
    // Upper-cased so they match the trimmed names the system tables give.
    const QString table = ATable.toUpper(), column = AColumn.toUpper();
    if (column.isEmpty())
        return refreshGuards(ADB, table, {}, true);
    // The engine does not let a column go while a view reads it, even a
    // view changed not to in the same transaction; a dropped view does.
    const int n = refreshGuards(ADB, table, column, false);
    // The view is not rebuilt here; RefreshGuardsAfterDrop, run after the column is gone, finds it
    // missing and creates it again without the column.
    DropReadView(ADB, table);
    return n;
}

int RefreshReadViews(TDB &ADB) { return refreshGuards(ADB, {}, {}, true, false); }

int RefreshGuardsAfterDrop(TDB &ADB, const QString &ATable, const QString &AColumn)
{
    // With views on and the going table or column left out, missing views are created and views of
    // a going table are dropped.
    return refreshGuards(ADB, ATable.toUpper(), AColumn.toUpper(), true);
}

QString ReadViewName(const QString &ATable)
{
    checkName(ATable);
    // Uses the same naming and hashing as the guard triggers, with suffix R, so it also starts
    // with VMX$ and is found by staleViews.
    return triggerName(ATable, QStringLiteral("R"));
}

QString ReadViewStatement(const TGuardTable &ATable)
{
    const TGuardObj &t = ATable.Row;
    checkName(t.Table);
    if (ATable.Columns.isEmpty())
        RaiseExceptionPosFmt(QStringLiteral("TDB.GuardTable: У таблицы \"%s\" нет столбцов."), {t.Table});
    for (const QString &c : ATable.Columns)
        checkName(c);
    // The same list names the view's columns and the selected ones, so the view has the table's
    // columns in the table's order.
    const QString cols = ATable.Columns.join(QStringLiteral(", "));
    // Each call of VMX_READS stands alone in a subquery that reads no row of
    // the table: the engine asks it once per statement, not once per row.
    auto reads = [&](int AKind, int AValue) {
        return FormatStr(QStringLiteral("exists(select 1 from RDB$DATABASE where VMX_READS(%d, %d) = %d)"),
                         {t.Obj, AKind, AValue});
    };
    QString where;
    // Without an owner column, every row depends on one VMX_READS answer. With one, rows whose
    // owner is null need reads(1, 1), and owned rows need reads(2, 1), or reads(2, 2) together
    // with VMX_SEES(obj, owner) = 1.
    if (t.Owner.isEmpty()) {
        where = reads(0, 1);
    } else {
        checkName(t.Owner);
        where = FormatStr(QStringLiteral("(%s is null and %s) or (%s is not null and (%s or (%s and VMX_SEES(%d, %s) = "
                                         "1)))"),
                          {t.Owner, reads(1, 1), t.Owner, reads(2, 1), reads(2, 2), t.Obj, t.Owner});
    }
    // The "\r\nAS\r\n" split is the one viewBodyOf relies on to compare this text with
    // RDB$VIEW_SOURCE.
    return FormatStr(QStringLiteral("CREATE OR ALTER VIEW %s (%s)\r\nAS\r\nselect %s\r\nfrom %s\r\nwhere %s"),
                     {ReadViewName(t.Table), cols, cols, t.Table, where});
}

void DropReadView(TDB &ADB, const QString &ATable)
{
    const QString name = ReadViewName(ATable.toUpper());
    TIBSQL q(ADB.ibdb.get(), ADB.ibtrc.get());
    q.SetText(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = :N"));
    // The view name goes in as a parameter value. It enters statement text only after checkName
    // inside ReadViewName.
    q.SetParam(QStringLiteral("N"), name);
    q.ExecQuery();
    const bool has = q.Fields(0).AsInteger() > 0;
    q.Close();
    // Dropping only a view that exists lets RefreshGuardsWithout call this for tables that have no
    // read view.
    if (has)
        ExecGuardStatement(ADB, QStringLiteral("drop view ") + name);
}

bool HasEngineRights(TDB &ADB)
{
    // VMX_FREE appears in every guard built here, so the guards are only written once it exists.
    return exists(ADB, QStringLiteral("select count(*) from RDB$FUNCTIONS where RDB$FUNCTION_NAME = 'VMX_FREE'"));
}

bool HasEngineRightsBase(TDB &ADB)
{
    // Checks for the table VMX_SYSUPD instead of the VMX_FREE function.
    return exists(ADB, QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'VMX_SYSUPD'"));
}

void GuardNewTable(TDB &ADB, const QString &ATable, const QString &APKField)
{
    if (!HasEngineRights(ADB))
        return;
    // The triggers are created first and then the grants. The key field doubles as the sequence
    // name for the sequence grant.
    for (const QString &s : GuardTriggerStatements(ATable, APKField))
        ExecGuardStatement(ADB, s);
    for (const QString &s : DeskGrantStatements(ATable, APKField))
        ExecGuardStatement(ADB, s);
}
