/*
 * Builds text snapshots of a database as line lists and compares two of them. The snapshots cover
 * its schema read from the system tables, its catalogue rows, every user table's rows and its
 * sequence values. Each query goes through Select, which starts a fresh transaction so it reads
 * what is committed at that moment. Formula trees are printed as nested expressions by Formulas,
 * so the dumps skip their raw tree tables. LineDifferences compares two snapshots as multisets of
 * lines, so line order never matters.
 */
#include "dbsnapshot.h"

#include "db/dbguard.h"
#include "db/refcodes.h"

#include <QSet>

#include <functional>
#include <map>
#include <memory>

namespace {

// Rows of a select on a transaction of its own (what is committed now).
QList<VariantList> Select(TDB &ADB, const QString &ASql)
{
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLS());
    // Any work still open on the shared transaction is committed here, not rolled back, before the
    // new transaction starts.
    if (ADB.ibtrs->InTransaction())
        ADB.ibtrs->Commit();
    ADB.ibtrs->StartTransaction();
    q->SetText(ASql);
    return FetchAllRows(*q);
}

QString Text(const Variant &AValue)
{
    // Null prints as "<null>", so it never matches an empty string. The C locale keeps numbers the
    // same on every machine, and simplified() folds runs of whitespace, so "a\n  b" compares as "a
    // b".
    return AValue.isNull() ? QStringLiteral("<null>") : AValue.toString(QLocale::c()).simplified();
}

QString Join(const VariantList &ARow, int AFrom = 0)
{
    QStringList parts;
    for (int i = AFrom; i < ARow.size(); ++i)
        parts << Text(ARow[i]);
    return parts.join(QStringLiteral(" | "));
}

QStringList Columns(TDB &ADB, const QString &ATable)
{
    QStringList cols;
    // Columns are listed by name, not by position, so two databases whose columns were added in a
    // different order still give the same lines.
    for (const VariantList &r :
         Select(ADB, QStringLiteral("select trim(RDB$FIELD_NAME) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = "
                                    "'%1' order by 1")
                         .arg(ATable)))
        cols << r[0].toString();
    return cols;
}

QStringList UserTables(TDB &ADB)
{
    QStringList t;
    // Only non-system tables; views are left out because they have view BLR.
    for (const VariantList &r :
         Select(ADB, QStringLiteral("select trim(RDB$RELATION_NAME) from RDB$RELATIONS where "
                                    "coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$VIEW_BLR is null order by 1")))
        t << r[0].toString();
    return t;
}

// Every row of ATable, its columns by name (without ASkip), ordered by its
// key column when it has one.
void TableRows(TDB &ADB, const QString &ATable, const QStringList &ASkip, QStringList &AOut)
{
    QStringList cols = Columns(ADB, ATable);
    for (const QString &s : ASkip)
        cols.removeAll(s);
    // When every column is skipped, the table gives no lines at all, not even its header line.
    if (cols.isEmpty())
        return;
    const QString key = ATable + QStringLiteral("_ID");
    // For table USR the order column is USR_ID when it exists. Otherwise rows are ordered by the
    // first column in name order.
    const QString order = cols.contains(key) ? key : QStringLiteral("1");
    const QList<VariantList> rows = Select(
        ADB, QStringLiteral("select %1 from %2 order by %3").arg(cols.join(QStringLiteral(", ")), ATable, order));
    // The header line holds the column list and the row count, so an added column or a lost row
    // shows in a diff even when the row lines are unchanged.
    AOut << QStringLiteral("%1 (%2): %3 rows").arg(ATable, cols.join(QStringLiteral(", "))).arg(rows.size());
    for (const VariantList &r : rows)
        AOut << ATable + QStringLiteral(": ") + Join(r);
}

// Each field's formula as an expression of function identifiers, column
// paths and numbers, from its tree rows in nested-set order.
void Formulas(TDB &ADB, QStringList &AOut)
{
    const QList<VariantList> nodes = Select(
        ADB, QStringLiteral("select F.FLD_ID, O.OBJ_TABLE || '.' || F.FLD_FIELD, T.FRMLTREE_ID, T.FRMLTREE_LFT, "
                            "T.FRMLTREE_RGT, FF.FRMLFUNC_SID, T.FRMLTREE_VALUE, T.FRMLTREE_HASPATH, "
                            "(select list(PF.FLD_FIELD, '>') from FRMLTRPT P join FLD PF on PF.FLD_ID = P.FLD_ID where "
                            "P.FRMLTREE_ID = T.FRMLTREE_ID), VF.FLD_FIELD "
                            "from FRMLTREE T join FLD F on F.FLD_ID = T.FLD_ID join OBJ O on O.OBJ_ID = F.OBJ_ID "
                            "left join FRMLFUNC FF on FF.FRMLFUNC_ID = T.FRMLFUNC_ID "
                            "left join FLD VF on VF.FLD_ID = T.FLD_ID_VALUE "
                            "order by F.FLD_ID, T.FRMLTREE_LFT"));
    // Keyed by FLD_ID. Since std::map iterates in key order, the output lines come out in field-id
    // order.
    std::map<int, QString> byField;
    std::map<int, QString> names;
    // One field's nodes, in left-bound order: the text is built by
    // closing each node when the next one lies outside it.
    struct TOpen {
        int Rgt;
        bool First;
    };
    // Each field keeps its own stack of function nodes that are still open, holding their right
    // bounds.
    std::map<int, std::vector<TOpen>> stacks;
    for (const VariantList &n : nodes) {
        const int fld = int(n[0].toInt());
        names[fld] = n[1].toString();
        QString &text = byField[fld];
        std::vector<TOpen> &stack = stacks[fld];
        const int lft = int(n[3].toInt()), rgt = int(n[4].toInt());
        // A node whose left bound lies past the top open node's right bound is outside that node,
        // so the node is closed. Example: with F at (1,6) open, a node at (7,8) closes F first.
        while (!stack.empty() && lft > stack.back().Rgt) {
            text += QLatin1Char(')');
            stack.pop_back();
        }
        // Arguments after the first in an open function are separated by commas.
        if (!stack.empty()) {
            if (!stack.back().First)
                text += QStringLiteral(", ");
            stack.back().First = false;
        }
        // Trace for F(1,6) with children at (2,3) constant 5 and (4,5) path A to B: "F(" is
        // pushed, then "5" is added with no comma, then ", A>B". The loop below adds ")", giving
        // "F(5, A>B)".
        if (!n[5].isNull()) {
            text += n[5].toString() + QLatin1Char('(');
            stack.push_back({rgt, true});
        } else if (!n[9].isNull()) {
            // The path fields arrive already joined with '>', and one more '>' joins them to the
            // value field.
            const QString path = n[8].isNull() ? QString() : n[8].toString() + QLatin1Char('>');
            text += path + n[9].toString();
        } else {
            // A node that is neither a function nor a field is written as its literal value.
            text += Text(n[6]);
        }
    }
    // Functions still open after a field's last node are closed here, one ')' each.
    for (auto &[fld, stack] : stacks)
        for (size_t i = 0; i < stack.size(); ++i)
            byField[fld] += QLatin1Char(')');
    for (const auto &[fld, text] : byField)
        AOut << QStringLiteral("formula %1 (FLD %2) = %3").arg(names[fld]).arg(fld).arg(text);
}

}  // namespace

QStringList SchemaLines(TDB &ADB)
{
    QStringList out;
    for (const VariantList &r :
         Select(ADB, QStringLiteral("select trim(F.RDB$FIELD_NAME), F.RDB$FIELD_TYPE, F.RDB$FIELD_LENGTH, "
                                    "F.RDB$FIELD_SCALE, F.RDB$FIELD_PRECISION, F.RDB$NULL_FLAG, F.RDB$DEFAULT_SOURCE, "
                                    "F.RDB$VALIDATION_SOURCE from RDB$FIELDS F where F.RDB$FIELD_NAME not starting "
                                    "'RDB$' and coalesce(F.RDB$SYSTEM_FLAG, 0) = 0 order by 1")))
        out << QStringLiteral("domain ") + Join(r);
    // Columns on auto-named RDB$ domains get an empty domain name, so only user-named domains are
    // compared by name.
    for (const VariantList &r : Select(
             ADB, QStringLiteral("select trim(RF.RDB$RELATION_NAME) || '.' || trim(RF.RDB$FIELD_NAME), "
                                 "iif(RF.RDB$FIELD_SOURCE starting 'RDB$', '', trim(RF.RDB$FIELD_SOURCE)), "
                                 "F.RDB$FIELD_TYPE, F.RDB$FIELD_LENGTH, F.RDB$FIELD_SCALE, F.RDB$CHARACTER_SET_ID, "
                                 "RF.RDB$COLLATION_ID, RF.RDB$NULL_FLAG, RF.RDB$DEFAULT_SOURCE, F.RDB$COMPUTED_SOURCE "
                                 "from RDB$RELATION_FIELDS RF join RDB$RELATIONS R on R.RDB$RELATION_NAME = "
                                 "RF.RDB$RELATION_NAME join RDB$FIELDS F on F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                                 "where coalesce(R.RDB$SYSTEM_FLAG, 0) = 0 order by 1")))
        out << QStringLiteral("column ") + Join(r);
    // A restored database has zeros where a created one has nulls.
    for (const VariantList &r :
         Select(ADB, QStringLiteral(
                         "select iif(I.RDB$INDEX_NAME starting 'RDB$', '(auto)', trim(I.RDB$INDEX_NAME)), "
                         "trim(I.RDB$RELATION_NAME), coalesce(I.RDB$UNIQUE_FLAG, 0), coalesce(I.RDB$INDEX_TYPE, 0), "
                         "I.RDB$EXPRESSION_SOURCE, coalesce(I.RDB$INDEX_INACTIVE, 0), "
                         "(select list(trim(S.RDB$FIELD_NAME), ',') from RDB$INDEX_SEGMENTS S where "
                         "S.RDB$INDEX_NAME = I.RDB$INDEX_NAME), trim(I.RDB$FOREIGN_KEY) "
                         "from RDB$INDICES I join RDB$RELATIONS R on R.RDB$RELATION_NAME = I.RDB$RELATION_NAME "
                         "where coalesce(R.RDB$SYSTEM_FLAG, 0) = 0 order by 2, 1, 7")))
        out << QStringLiteral("index ") + Join(r);
    // Auto-named constraints (INTEG_) and their auto-named indexes print as "(auto)", like the
    // auto-named indexes above.
    for (const VariantList &r :
         Select(ADB,
                QStringLiteral("select iif(C.RDB$CONSTRAINT_NAME starting 'INTEG_', '(auto)', "
                               "trim(C.RDB$CONSTRAINT_NAME)), trim(C.RDB$RELATION_NAME), trim(C.RDB$CONSTRAINT_TYPE), "
                               "iif(C.RDB$INDEX_NAME starting 'RDB$', '(auto)', trim(C.RDB$INDEX_NAME)), "
                               "trim(RC.RDB$UPDATE_RULE), trim(RC.RDB$DELETE_RULE) "
                               "from RDB$RELATION_CONSTRAINTS C left join RDB$REF_CONSTRAINTS RC on "
                               "RC.RDB$CONSTRAINT_NAME = C.RDB$CONSTRAINT_NAME "
                               "join RDB$RELATIONS R on R.RDB$RELATION_NAME = C.RDB$RELATION_NAME "
                               "where coalesce(R.RDB$SYSTEM_FLAG, 0) = 0 order by 2, 3, 1")))
        out << QStringLiteral("constraint ") + Join(r);
    for (const VariantList &r :
         Select(ADB, QStringLiteral("select trim(RDB$TRIGGER_NAME), trim(RDB$RELATION_NAME), RDB$TRIGGER_TYPE, "
                                    "RDB$TRIGGER_SEQUENCE, RDB$TRIGGER_INACTIVE, RDB$TRIGGER_SOURCE from RDB$TRIGGERS "
                                    "where coalesce(RDB$SYSTEM_FLAG, 0) = 0 order by 1")))
        out << QStringLiteral("trigger ") + Join(r);
    // Only sequence names are listed here; SequenceLines gives their current values.
    for (const VariantList &r : Select(ADB, QStringLiteral("select trim(RDB$GENERATOR_NAME) from RDB$GENERATORS where "
                                                           "coalesce(RDB$SYSTEM_FLAG, 0) = 0 order by 1")))
        out << QStringLiteral("sequence ") + Join(r);
    // Only grants to PUBLIC are listed, with duplicates removed by distinct.
    for (const VariantList &r :
         Select(ADB, QStringLiteral("select distinct trim(P.RDB$USER), trim(P.RDB$RELATION_NAME), P.RDB$PRIVILEGE, "
                                    "P.RDB$OBJECT_TYPE from RDB$USER_PRIVILEGES P where P.RDB$USER = 'PUBLIC' "
                                    "order by 2, 3")))
        out << QStringLiteral("granted ") + Join(r);
    return out;
}

QStringList CatalogueLines(TDB &ADB)
{
    QStringList out;
    QStringList tables;
    for (const VariantList &r :
         Select(ADB, QStringLiteral("select trim(OBJ_TABLE) from OBJ where OBJ_META = 1 order by 1")))
        tables << r[0].toString();
    // Reference code tables are added even when they are not marked OBJ_META; a table in both
    // lists is dumped once.
    for (const QString &t : RefCodeTables())
        if (!tables.contains(t))
            tables << t;
    tables.sort();
    for (const QString &t : tables) {
        if (t == QLatin1String("FRMLTREE") || t == QLatin1String("FRMLTRPT"))
            continue;
        // The password hash column of USR is left out of the catalogue dump.
        TableRows(ADB, t, t == QLatin1String("USR") ? QStringList{QStringLiteral("USR_PWHASH")} : QStringList(), out);
    }
    Formulas(ADB, out);
    return out;
}

QStringList AllRowLines(TDB &ADB)
{
    QStringList out;
    for (const QString &t : UserTables(ADB)) {
        if (t == QLatin1String("FRMLTREE") || t == QLatin1String("FRMLTRPT"))
            continue;
        TableRows(ADB, t, {}, out);
    }
    Formulas(ADB, out);
    return out;
}

QStringList SequenceLines(TDB &ADB)
{
    QStringList out;
    for (const VariantList &r : Select(ADB, QStringLiteral("select trim(RDB$GENERATOR_NAME) from RDB$GENERATORS where "
                                                           "coalesce(RDB$SYSTEM_FLAG, 0) = 0 order by 1"))) {
        const QString name = r[0].toString();
        // The name is put into the SQL text unquoted, so names that fail the identifier check are
        // left out.
        if (!IsValidIdentifier(name))
            continue;
        // gen_id with step 0 reads the current value without changing it.
        const QList<VariantList> v = Select(ADB, QStringLiteral("select gen_id(%1, 0) from RDB$DATABASE").arg(name));
        out << QStringLiteral("sequence %1 = %2").arg(name, Text(v.front().front()));
    }
    return out;
}

QStringList LineDifferences(const QStringList &A, const QStringList &B)
{
    QStringList out;
    // Each line adds one for every time it occurs in A and subtracts one for every time it occurs
    // in B. Example: A = [x, x, y] and B = [x, z] give x:1, y:1, z:-1.
    std::map<QString, int> count;
    for (const QString &a : A)
        ++count[a];
    for (const QString &b : B)
        --count[b];
    // Output is sorted by line text: "- x", "- y", "+ z". A line in A only is marked "-", a line
    // in B only is marked "+", and a line found the same number of times in both is dropped.
    for (const auto &[line, n] : count) {
        if (n > 0)
            out << QStringLiteral("- ") + line;
        else if (n < 0)
            out << QStringLiteral("+ ") + line;
    }
    return out;
}
