// The created database against its own catalogue: every described table,
// column, link and tree must be real and well formed, and every real
// table, column and foreign key must be described.

#include "config/schemacheck.h"
#include "db/password.h"
#include "dbtestutil.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <QFile>

#include <map>
#include <set>

namespace {

// Str trims because the catalogue's CHAR columns come back padded. Int turns an empty or null
// value into 0, so null flags and counts compare as numbers.
QString Str(const Variant &v) { return v.toString().trimmed(); }
int Int(const Variant &v) { return v.isEmptyOrNull() ? 0 : int(v.toInt()); }

// The whole suite shares one copy of the template database and one session, made once in
// SetUpTestSuite. Anything a test leaves in that database or session is therefore seen by the
// tests after it. The delete test further down, which removes rows, uses its own copy instead.
class CatalogueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        path = new QString(CopyTemplateDatabase());
        db = OpenSession(*path).release();
    }
    static void TearDownTestSuite()
    {
        delete db;
        QFile::remove(*path);
        delete path;
    }

    // Both are owned here and freed in TearDownTestSuite: the session first, then the file it was
    // opened on.
    static inline QString *path = nullptr;
    static inline TDB *db = nullptr;

    // Column name -> domain (or type description) of a table.
    static std::map<QString, QString> Columns(const QString &table)
    {
        // Maps each column of the table to its domain name. When the domain is a system-generated
        // one (its name starts with RDB$), the map holds a description instead: "varchar(length)
        // csN" for field type 37, and "other" for anything else. For example, a column declared as
        // varchar(50) in character set 4 without a domain maps to "varchar(50) cs4". A table that
        // does not exist gives an empty map.
        std::map<QString, QString> cols;
        for (const VariantList &r :
             Rows(*db,
                  "select trim(RF.RDB$FIELD_NAME), trim(RF.RDB$FIELD_SOURCE), F.RDB$FIELD_TYPE, "
                  "F.RDB$CHARACTER_LENGTH, F.RDB$CHARACTER_SET_ID "
                  "from RDB$RELATION_FIELDS RF join RDB$FIELDS F on F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                  "where RF.RDB$RELATION_NAME = :T",
                  {{"T", table}})) {
            QString type = Str(r[1]);
            if (type.startsWith("RDB$"))
                type = Int(r[2]) == 37 ? QString("varchar(%1) cs%2").arg(Int(r[3])).arg(Int(r[4])) : "other";
            cols[Str(r[0])] = type;
        }
        return cols;
    }

    // Turns a catalogue type identifier into what Columns reports for a column of that type.
    // String and ObjTempl columns use FLD_SIZE as their varchar length, and the other types map to
    // their domain. For an unknown identifier the text "no column for X" is returned, which can
    // never match an entry of Columns, so the EXPECT_EQ fails and names the type.
    static QString ExpectedType(const QString &typeSId, int size)
    {
        static const std::map<QString, QString> domains = {
            {"PK", "PK"},         {"FK", "FK"},         {"Integ", "INTEG"},   {"Boolean", "BOOL"},
            {"Num182", "NUM182"}, {"Num183", "NUM183"}, {"Num184", "NUM184"}, {"Date", "DATEONLY"}};
        if (typeSId == "String" || typeSId == "ObjTempl")
            return QString("varchar(%1) cs4").arg(size);  // 4 = UTF8
        auto it = domains.find(typeSId);
        return it == domains.end() ? QString("no column for ") + typeSId : it->second;
    }
};

TEST_F(CatalogueTest, EveryObjectIsATableAndEveryColumnIsDescribed)
{
    // Every OBJ row must name a real table. Each of its FLD rows must be a valid, unique
    // identifier. A virtual field must have no column, and a stored field must have a column of
    // the expected type. The table must have exactly one key field, named <table>_ID. Every real
    // column needs a FLD row, and the key needs both its generator and its primary key constraint.
    const QList<VariantList> objs = Rows(*db, "select OBJ_ID, OBJ_TABLE from OBJ");
    ASSERT_GT(objs.size(), 30);
    std::set<QString> described;
    for (const VariantList &o : objs) {
        const QString table = Str(o[1]);
        described.insert(table);
        SCOPED_TRACE(table.toStdString());
        const auto cols = Columns(table);
        ASSERT_FALSE(cols.empty()) << "no such table";
        std::set<QString> seen;
        const QList<VariantList> flds =
            Rows(*db,
                 "select F.FLD_FIELD, T.FLDTYPE_SID, F.FLD_SIZE, F.FLD_VIRT, F.FLD_NOTNULL "
                 "from FLD F join FLDTYPE T on T.FLDTYPE_ID = F.FLDTYPE_ID where F.OBJ_ID = :O",
                 {{"O", o[0]}});
        int pk = 0;
        for (const VariantList &f : flds) {
            const QString field = Str(f[0]);
            const QString type = Str(f[1]);
            SCOPED_TRACE(field.toStdString());
            EXPECT_TRUE(IsValidIdentifier(field));
            EXPECT_TRUE(seen.insert(field).second) << "described twice";
            // Virtual fields are skipped before the key is counted, so a virtual field of type PK
            // does not count towards the single key.
            if (Int(f[3])) {
                EXPECT_EQ(cols.count(field), 0u) << "a virtual field has a column";
                continue;
            }
            // The comparison adds 1 for each stored field of type PK.
            pk += type == "PK";
            ASSERT_EQ(cols.count(field), 1u) << "described column is missing";
            EXPECT_EQ(cols.at(field), ExpectedType(type, Int(f[2])));
        }
        EXPECT_EQ(pk, 1) << "exactly one key field";
        // The name set holds virtual fields too, so this checks only that some FLD row is named
        // after the table.
        EXPECT_TRUE(seen.count(table + "_ID")) << "key column named after the table";
        for (const auto &[col, type] : cols) {
            // The password hash is kept out of the catalogue on purpose.
            if (table == "USR" && col == "USR_PWHASH")
                continue;
            EXPECT_TRUE(seen.count(col)) << "column " << col.toStdString() << " has no FLD row";
        }
        // The key has its sequence and its primary key constraint.
        EXPECT_EQ(Int(Scalar(*db, "select count(*) from RDB$GENERATORS where RDB$GENERATOR_NAME = :G",
                             {{"G", table + "_ID"}})),
                  1);
        // The constraint name must follow the pattern PK_<table>_ID. For DEAL, for instance, the
        // generator must be DEAL_ID and the constraint PK_DEAL_ID.
        EXPECT_EQ(Int(Scalar(*db,
                             "select count(*) from RDB$RELATION_CONSTRAINTS where RDB$RELATION_NAME = :T "
                             "and RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' and RDB$CONSTRAINT_NAME = :N",
                             {{"T", table}, {"N", "PK_" + table + "_ID"}})),
                  1);
    }
    // No user table of the database is left undescribed, but for the
    // version row and the sum triggers' marks, which are the program's own.
    for (const VariantList &r :
         Rows(*db, "select trim(RDB$RELATION_NAME) from RDB$RELATIONS where coalesce(RDB$SYSTEM_FLAG, 0) = 0 "
                   "and RDB$VIEW_BLR is null and RDB$RELATION_NAME not in ('DBVER', 'VMX_SYSUPD')"))
        EXPECT_TRUE(described.count(Str(r[0]))) << Str(r[0]).toStdString() << " has no OBJ row";
}

// The general check that the configurator's tests use agrees with the
// created database as a whole; the cases above add the demo's own naming.
TEST_F(CatalogueTest, TheGeneralCheckFindsNoMismatch)
{
    // Each entry is one mismatch described as text; they are joined one per line into the failure
    // message.
    const QStringList mismatches = CatalogueSchemaMismatches(*db);
    EXPECT_TRUE(mismatches.isEmpty()) << mismatches.join(QLatin1Char('\n')).toStdString();
}

TEST_F(CatalogueTest, EveryLinkIsARealForeignKeyAndBack)
{
    // Every foreign key of the database, by constraint name.
    struct TFk {
        QString Child, Column, Parent, ParentColumn, DeleteRule, UpdateRule;
    };
    // The map is keyed by constraint name. Joining the child's and the parent's index segments
    // supplies the column names on both sides, and the rules come from RDB$REF_CONSTRAINTS.
    std::map<QString, TFk> fks;
    for (const VariantList &r :
         Rows(*db,
              "select trim(C.RDB$CONSTRAINT_NAME), trim(C.RDB$RELATION_NAME), trim(S.RDB$FIELD_NAME), "
              "trim(P.RDB$RELATION_NAME), trim(PS.RDB$FIELD_NAME), trim(R.RDB$DELETE_RULE), trim(R.RDB$UPDATE_RULE) "
              "from RDB$RELATION_CONSTRAINTS C "
              "join RDB$REF_CONSTRAINTS R on R.RDB$CONSTRAINT_NAME = C.RDB$CONSTRAINT_NAME "
              "join RDB$RELATION_CONSTRAINTS P on P.RDB$CONSTRAINT_NAME = R.RDB$CONST_NAME_UQ "
              "join RDB$INDEX_SEGMENTS S on S.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
              "join RDB$INDEX_SEGMENTS PS on PS.RDB$INDEX_NAME = P.RDB$INDEX_NAME "
              "where C.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY'"))
        fks[Str(r[0])] = {Str(r[1]), Str(r[2]), Str(r[3]), Str(r[4]), Str(r[5]), Str(r[6])};

    // Gives one row per catalogue link: the child table, the link field, the parent table, the SQL
    // text of the link's delete rule, the field's virtual flag and its type identifier.
    const QList<VariantList> deps =
        Rows(*db, "select CO.OBJ_TABLE, F.FLD_FIELD, PO.OBJ_TABLE, R.FKRULE_SQL, F.FLD_VIRT, T.FLDTYPE_SID "
                  "from DEP D join FLD F on F.FLD_ID = D.FLD_ID join OBJ CO on CO.OBJ_ID = F.OBJ_ID "
                  "join OBJ PO on PO.OBJ_ID = D.OBJ_ID join FKRULE R on R.FKRULE_ID = D.FKRULE_ID "
                  "join FLDTYPE T on T.FLDTYPE_ID = F.FLDTYPE_ID");
    ASSERT_GT(deps.size(), 40);
    std::set<QString> matched;
    for (const VariantList &d : deps) {
        // The foreign key must be named FK_<child table>_<link field>. For example, a DEALPROD
        // link field DEAL_ID maps to FK_DEALPROD_DEAL_ID.
        const QString name = "FK_" + Str(d[0]) + "_" + Str(d[1]);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(Int(d[4]), 0) << "a link on a virtual field";
        EXPECT_EQ(Str(d[5]), "FK");
        auto it = fks.find(name);
        ASSERT_NE(it, fks.end()) << "no foreign key for the link";
        EXPECT_EQ(it->second.Child, Str(d[0]));
        EXPECT_EQ(it->second.Column, Str(d[1]));
        EXPECT_EQ(it->second.Parent, Str(d[2]));
        // The referenced column is the parent's key, which the first catalogue test requires to be
        // named <parent>_ID.
        EXPECT_EQ(it->second.ParentColumn, Str(d[2]) + "_ID");
        // The rule text kept in FKRULE_SQL must equal the server's delete rule word for word after
        // trimming. The update rule is CASCADE for every link.
        EXPECT_EQ(it->second.DeleteRule, Str(d[3]));
        EXPECT_EQ(it->second.UpdateRule, "CASCADE");
        // A second DEP row that maps to the same constraint name fails here. The loop below then
        // fails for every foreign key that no DEP row matched, so the check runs in both
        // directions.
        EXPECT_TRUE(matched.insert(name).second) << "two links for one key";
    }
    for (const auto &[name, fk] : fks)
        EXPECT_TRUE(matched.count(name)) << name.toStdString() << " has no DEP row";

    // Every stored link field has exactly one link; virtual ones have none.
    for (const VariantList &r : Rows(
             *db, "select O.OBJ_TABLE, F.FLD_FIELD, F.FLD_VIRT, (select count(*) from DEP D where D.FLD_ID = F.FLD_ID) "
                  "from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID join FLDTYPE T on T.FLDTYPE_ID = F.FLDTYPE_ID "
                  "where T.FLDTYPE_SID = 'FK'"))
        EXPECT_EQ(Int(r[3]), Int(r[2]) ? 0 : 1) << Str(r[0]).toStdString() << "." << Str(r[1]).toStdString();
}

// Checks that the rows of one tree, ordered by left bound, form one
// contiguous nested set rooted at 1.
void CheckNestedSet(const QString &what, const QList<VariantList> &rows)
{
    // The rows must come ordered by left bound, as every caller below selects them.
    SCOPED_TRACE(what.toStdString());
    ASSERT_FALSE(rows.isEmpty());
    const int n = rows.size();
    // Each left and right bound must be distinct across the tree. Together with the two checks at
    // the end, this makes the bounds exactly 1..2n. The first left is 1 and the smallest, rights
    // exceed lefts, and 2n distinct values with a maximum of 2n leave no gap.
    std::set<int> bounds;
    // The stack holds the right bounds of the nodes enclosing the current one, innermost last.
    // Popping those that end before l leaves the current node's parent on top.
    std::vector<int> stack;  // right bounds of the open nodes
    for (int i = 0; i < n; ++i) {
        const int l = Int(rows[i][0]), r = Int(rows[i][1]);
        ASSERT_LT(l, r);
        EXPECT_TRUE(bounds.insert(l).second && bounds.insert(r).second) << "bound used twice";
        while (!stack.empty() && stack.back() < l)
            stack.pop_back();
        if (i == 0) {
            EXPECT_EQ(l, 1);
        } else {
            // An empty stack after the first row means no open node encloses this one, which would
            // make it a second root.
            ASSERT_FALSE(stack.empty()) << "a second root at " << l;
        }
        if (!stack.empty()) {
            // A child must end before its parent does; otherwise the two intervals overlap instead
            // of nesting.
            EXPECT_LT(r, stack.back()) << "node " << l << "-" << r << " overlaps its parent";
        }
        stack.push_back(r);
        // Reading rule: first child of the previous node or next sibling of a node.
        if (i > 0) {
            const int prevL = Int(rows[i - 1][0]);
            // A node in left-bound order is either the first child of the node just before it (l
            // equals that node's left + 1) or the next sibling of some earlier node (l equals that
            // node's right + 1). For example, with rows 1-6, 2-3 and 4-5: 2 fits as the first
            // child of 1-6, and 4 fits as the sibling after 2-3.
            bool fits = l == prevL + 1;
            for (int j = 0; j < i && !fits; ++j)
                fits = Int(rows[j][1]) + 1 == l;
            EXPECT_TRUE(fits) << "row " << l << "-" << r << " fits nowhere";
        }
    }
    // For the example tree 1-6, 2-3, 4-5: n = 3, and the bounds {1..6} number 6 with a maximum of
    // 6.
    EXPECT_EQ(int(bounds.size()), 2 * n);
    EXPECT_EQ(*bounds.rbegin(), 2 * n);
}

// Finds the trees through the catalogue rather than by a fixed list: any object with fields marked
// Lft and Rgt is checked.
TEST_F(CatalogueTest, EveryNestedSetIsWellFormed)
{
    // The trees stored per owner row, and the hierarchies stored per table,
    // found through the catalogue fields marked Lft and Rgt.
    const QList<VariantList> trees = Rows(*db, "select O.OBJ_TABLE, L.FLD_FIELD, R.FLD_FIELD from OBJ O "
                                               "join FLD L on L.OBJ_ID = O.OBJ_ID and L.FLD_SID = 'Lft' "
                                               "join FLD R on R.OBJ_ID = O.OBJ_ID and R.FLD_SID = 'Rgt'");
    // These tables hold one tree per value of the owner column, such as one formula tree per
    // FLD_ID. Any other table found is checked as a single tree.
    const std::map<QString, QString> ownerColumn = {
        {"FRMLTREE", "FLD_ID"}, {"TBLTREE", "TBL_ID"}, {"CTRLTREE", "CARD_ID"}, {"FLTRTREE", "FLTR_ID"}};
    std::set<QString> checked;
    for (const VariantList &t : trees) {
        const QString table = Str(t[0]), lft = Str(t[1]), rgt = Str(t[2]);
        // The table and column names are pasted into the SQL text below, so they must be plain
        // identifiers.
        ASSERT_TRUE(IsValidIdentifier(table) && IsValidIdentifier(lft) && IsValidIdentifier(rgt));
        checked.insert(table);
        auto owner = ownerColumn.find(table);
        if (owner == ownerColumn.end()) {
            // A table without an owner column forms one tree over all its rows.
            CheckNestedSet(table, Rows(*db, QString("select %1, %2 from %3 order by %1").arg(lft, rgt, table)));
            continue;
        }
        // Each owner value's rows are checked as a tree of their own, and the trace names the
        // table, column and value.
        const QList<VariantList> owners = Rows(*db, QString("select distinct %1 from %2").arg(owner->second, table));
        EXPECT_FALSE(owners.isEmpty()) << table.toStdString();
        for (const VariantList &o : owners)
            CheckNestedSet(
                QString("%1 %2=%3").arg(table, owner->second, Str(o[0])),
                Rows(*db,
                     QString("select %1, %2 from %3 where %4 = :K order by %1").arg(lft, rgt, table, owner->second),
                     {{"K", o[0]}}));
    }
    // These six tables must have been reached through their Lft and Rgt marks. This way a missing
    // mark fails here rather than leaving a tree unchecked.
    for (const char *t : {"FRMLTREE", "TBLTREE", "CTRLTREE", "FLTRTREE", "USRGRP", "PRODGRP"})
        EXPECT_TRUE(checked.count(t)) << t;
    // Every hierarchy object has its Name field, and its root has key 1.
    for (const VariantList &r : Rows(*db, "select OBJ_ID, OBJ_TABLE from OBJ where OBJ_TREE = 1")) {
        // Each object with OBJ_TREE = 1 must have exactly one field marked Name.
        EXPECT_EQ(Int(Scalar(*db, "select count(*) from FLD where OBJ_ID = :O and FLD_SID = 'Name'", {{"O", r[0]}})),
                  1);
        const QString t = Str(r[1]);
        // The root is the row with <table>_LFT = 1, and its key <table>_ID must be 1. Both names
        // are built from the object's table name.
        EXPECT_EQ(Int(Scalar(*db, QString("select %1_ID from %1 where %1_LFT = 1").arg(t))), 1) << t.toStdString();
    }
}

// Every known identifier (table, SId, Value) must have exactly one row in its table, found by
// <table>_SID. The row's key must convert to the same value through the session's conversions, in
// both directions where the table has both. Captions or SQL must be non-empty where the table has
// them. Any table other than the five named goes to the access-code conversions.
TEST_F(CatalogueTest, EveryReferenceCodeIdentifierHasARowAndConverts)
{
    for (const TRefCodeIdent &i : RefCodeIdents()) {
        const QString table = i.Table;
        SCOPED_TRACE((table + " " + i.SId).toStdString());
        const QList<VariantList> r =
            Rows(*db, QString("select %1_ID from %1 where %1_SID = :S").arg(table), {{"S", i.SId}});
        // A missing row and a duplicated SId both stop the case here.
        ASSERT_EQ(r.size(), 1);
        const Variant code = r[0][0];
        if (table == "FLDTYPE") {
            EXPECT_EQ(db->FldTypeToCode(TFldType(i.Value)), code);
            EXPECT_EQ(db->CodeToFldType(code), TFldType(i.Value));
            EXPECT_FALSE(db->FldTypeToCapt(TFldType(i.Value)).isEmpty());
        } else if (table == "FKRULE") {
            EXPECT_EQ(db->CodeToFKRule(code), TFKRule(i.Value));
            EXPECT_FALSE(db->FKRuleToSQL(TFKRule(i.Value)).isEmpty());
        } else if (table == "FRMLFUNC") {
            EXPECT_EQ(db->CodeToFormulaFunc(code), TFormulaFunc(i.Value));
            EXPECT_FALSE(db->FormulaFuncToCapt(TFormulaFunc(i.Value)).isEmpty());
        } else if (table == "FLTRTRTP") {
            // Filter tree types are checked from code to value only, and have no caption check.
            EXPECT_EQ(db->CodeToFilterTreeType(code), TFilterTreeType(i.Value));
        } else if (table == "CTRLTRTP") {
            EXPECT_EQ(db->CodeToCtrlTreeType(code), TCtrlType(i.Value));
            EXPECT_FALSE(db->CtrlTreeTypeToCapt(TCtrlType(i.Value)).isEmpty());
        } else {
            EXPECT_EQ(db->CodeToAcc(code), TAcc(i.Value));
            EXPECT_FALSE(db->AccToName(TAcc(i.Value)).isEmpty());
        }
    }
    // Each reference table must hold exactly as many rows as there are known identifiers for it,
    // so it has no rows beyond the known ones.
    for (const QString &t : RefCodeTables()) {
        int known = 0;
        for (const TRefCodeIdent &i : RefCodeIdents())
            known += t == i.Table;
        EXPECT_EQ(Int(Scalar(*db, QString("select count(*) from %1").arg(t))), known) << t.toStdString();
    }
}

// Each row pairs a sum field with its link and its summed field. It gives the field's object, the
// link's parent object, the link field's object, the summed field's object and the child table.
TEST_F(CatalogueTest, SumFieldsFormulasAndTemplatesPointAtRealThings)
{
    // Sum fields: the link is a child link of the field's object, the summed
    // field belongs to the link's child object, and the three triggers exist.
    const QList<VariantList> agr =
        Rows(*db, "select F.FLD_FIELD, F.OBJ_ID, D.OBJ_ID, CF.OBJ_ID, SF.OBJ_ID, CO.OBJ_TABLE "
                  "from FLD F join DEP D on D.DEP_ID = F.DEP_ID_AGR join FLD CF on CF.FLD_ID = D.FLD_ID "
                  "join FLD SF on SF.FLD_ID = F.FLD_ID_AGR join OBJ CO on CO.OBJ_ID = CF.OBJ_ID");
    std::set<QString> agrFields;
    for (const VariantList &a : agr) {
        agrFields.insert(Str(a[0]));
        // The sum field must belong to the link's parent object, and the summed field must belong
        // to the same child object as the link field.
        EXPECT_EQ(a[1], a[2]);
        EXPECT_EQ(a[3], a[4]);
        // The three triggers are named after the sum field and sit on the child table. For
        // DEAL_SUM, for example, they are DEAL_SUM_AI, DEAL_SUM_AD and DEAL_SUM_AU on the link
        // field's table.
        for (const char *suffix : {"_AI", "_AD", "_AU"})
            EXPECT_EQ(Int(Scalar(*db,
                                 "select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME = :N "
                                 "and RDB$RELATION_NAME = :T",
                                 {{"N", Str(a[0]) + suffix}, {"T", Str(a[5])}})),
                      1)
                << Str(a[0]).toStdString() << suffix;
    }
    // Exactly these three fields are sums.
    EXPECT_EQ(agrFields, (std::set<QString>{"DEALPROD_PAID", "DEALPROD_SHPD", "DEAL_SUM"}));
    // A field either has both the link and the summed field of a sum, or neither.
    EXPECT_EQ(Int(Scalar(*db, "select count(*) from FLD where (DEP_ID_AGR is null) <> (FLD_ID_AGR is null)")), 0);

    // Formulas: one root per calculated field; the base-currency amount
    // reaches the deal's currency and date through a path.
    for (const VariantList &f : Rows(*db, "select FLD_ID, FLD_FIELD from FLD where FLD_HASFRML = 1"))
        EXPECT_EQ(
            Int(Scalar(*db, "select count(*) from FRMLTREE where FLD_ID = :F and FRMLTREE_LFT = 1", {{"F", f[0]}})), 1)
            << Str(f[1]).toStdString();
    // The formula of DEALPROD_SUMBASE must have exactly one node that calls Rate.
    EXPECT_EQ(Int(Scalar(*db, "select count(*) from FRMLTREE T join FRMLFUNC F on F.FRMLFUNC_ID = T.FRMLFUNC_ID "
                              "join FLD X on X.FLD_ID = T.FLD_ID "
                              "where F.FRMLFUNC_SID = 'Rate' and X.FLD_FIELD = 'DEALPROD_SUMBASE'")),
              1);
    // Compares totals: the path rows that belong to nodes marked as having a path, against the
    // number of such nodes.
    EXPECT_EQ(Int(Scalar(*db, "select count(*) from FRMLTRPT P join FRMLTREE T on T.FRMLTREE_ID = P.FRMLTREE_ID "
                              "where T.FRMLTREE_HASPATH = 1")),
              Int(Scalar(*db, "select count(*) from FRMLTREE where FRMLTREE_HASPATH = 1")));

    // Templates: as many elements as placeholders, for every object.
    for (const VariantList &o : Rows(*db, "select OBJ_ID, OBJ_TABLE, OBJ_TEMPL from OBJ")) {
        // Counts the %s placeholders in the object's template; each object has at least one, and
        // exactly that many OBJVALUE rows.
        const int placeholders = SubStrCount("%s", Str(o[2]));
        EXPECT_GT(placeholders, 0) << Str(o[1]).toStdString();
        EXPECT_EQ(Int(Scalar(*db, "select count(*) from OBJVALUE where OBJ_ID = :O", {{"O", o[0]}})), placeholders)
            << Str(o[1]).toStdString();
    }
    // A path step is a link field whose referenced object owns the next step.
    for (const VariantList &v :
         Rows(*db, "select OBJVALUE_ID, OBJ_ID, FLD_ID from OBJVALUE where OBJVALUE_HASPATH = 1")) {
        // Walks each path from the template's object. Each step's field must belong to the current
        // object, and the object then becomes the DEP parent of that field. The final value field
        // must belong to the object the walk ends on.
        Variant obj = v[1];
        for (const VariantList &p :
             Rows(*db, "select FLD_ID from OBJVALPT where OBJVALUE_ID = :V order by OBJVALPT_ID", {{"V", v[0]}})) {
            EXPECT_EQ(Scalar(*db, "select OBJ_ID from FLD where FLD_ID = :F", {{"F", p[0]}}), obj);
            obj = Scalar(*db, "select OBJ_ID from DEP where FLD_ID = :F", {{"F", p[0]}});
        }
        EXPECT_EQ(Scalar(*db, "select OBJ_ID from FLD where FLD_ID = :F", {{"F", v[2]}}), obj);
    }
}

// New deals, payments and shipments start from their fields' formulas
// (today, the user, the base currency), a deal line from its product's
// price; the configurator sees and changes them as any formula.
TEST_F(CatalogueTest, NewRecordsStartFromFormulas)
{
    // Each case gives the root function of a field's formula and the field it names. For example,
    // DEAL.CURR_ID expects a Marked root with one argument, CURR_BASE. DEALPROD.DEALPROD_PRICE
    // expects a root that is itself the field PROD_PRICE.
    const struct {
        const char *table, *field;
        const char *func;   // root function; nullptr: a field reached through a path
        const char *value;  // the field the root or its one argument names
    } cases[] = {
        {"DEAL", "DEAL_DATE", "CurD", nullptr},         {"DEAL", "USR_ID", "CurU", nullptr},
        {"DEAL", "CURR_ID", "Marked", "CURR_BASE"},     {"DEALPAYM", "DEALPAYM_DATE", "CurD", nullptr},
        {"DEALSHIP", "DEALSHIP_DATE", "CurD", nullptr}, {"DEALPROD", "DEALPROD_PRICE", nullptr, "PROD_PRICE"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.table) + "." + k.field);
        const QList<VariantList> nodes =
            Rows(*db,
                 "select F.FRMLFUNC_SID, V.FLD_FIELD, T.FRMLTREE_HASPATH from FRMLTREE T "
                 "join FLD X on X.FLD_ID = T.FLD_ID join OBJ O on O.OBJ_ID = X.OBJ_ID "
                 "left join FRMLFUNC F on F.FRMLFUNC_ID = T.FRMLFUNC_ID left join FLD V on V.FLD_ID = T.FLD_ID_VALUE "
                 "where O.OBJ_TABLE = :T and X.FLD_FIELD = :F order by T.FRMLTREE_LFT",
                 {{"T", QString(k.table)}, {"F", QString(k.field)}});
        ASSERT_FALSE(nodes.isEmpty());
        // The function is joined with a left join, so a node without one trims to an empty string,
        // which matches a case with no function.
        EXPECT_EQ(Str(nodes[0][0]), k.func ? QString(k.func) : QString());
        if (k.value) {
            // With a function, the named field is the root's one argument, the second node by left
            // bound. Without one, the root names it itself. A missing second node gives an empty
            // list, which the next assertion stops on.
            const VariantList &named = k.func ? nodes.value(1) : nodes[0];
            ASSERT_FALSE(named.isEmpty());
            EXPECT_EQ(Str(named[1]), QString(k.value));
            EXPECT_EQ(Int(named[2]), 1);  // through the record's link
        }
        // Two nodes for a function with an argument, one otherwise. That gives 2 for CURR_ID and 1
        // for DEAL_DATE and DEALPROD_PRICE.
        EXPECT_EQ(nodes.size(), k.value && k.func ? 2 : 1);
    }
}

// The root of the product groups lists the products in no other group,
// and is named so.
TEST_F(CatalogueTest, TheProductRootGroupSaysWhatItLists)
{
    // The root is the group with left bound 1, and its key must be 1 as well.
    EXPECT_EQ(Str(Scalar(*db, "select PRODGRP_NAME from PRODGRP where PRODGRP_LFT = 1")), "Товары вне групп");
    EXPECT_EQ(Int(Scalar(*db, "select PRODGRP_ID from PRODGRP where PRODGRP_LFT = 1")), 1);
}

TEST_F(CatalogueTest, WindowsFindTheirLayoutsCardsAndLinks)
{
    // A default layout and a default card for every object; a default layout
    // for every detail link; a detail book whose details are child links.
    EXPECT_EQ(Int(Scalar(*db, "select count(*) from OBJ O where not exists (select * from TBL T where T.OBJ_ID = "
                              "O.OBJ_ID and T.TBL_DEFAULT = 1)")),
              0);
    EXPECT_EQ(Int(Scalar(*db, "select count(*) from OBJ O where not exists (select * from CARD C where C.OBJ_ID = "
                              "O.OBJ_ID and C.CARD_DEFAULT = 1)")),
              0);
    // Every detail link needs a default layout of its own, found by DEP_ID.
    EXPECT_EQ(Int(Scalar(*db, "select count(*) from DEP D where D.DEP_DET = 1 and not exists "
                              "(select * from TBL T where T.DEP_ID = D.DEP_ID and T.TBL_DEFAULT = 1)")),
              0);
    // A detail book's links must all come from the book's own object.
    EXPECT_EQ(Int(Scalar(*db, "select count(*) from DETDEP X join DETBOOK B on B.DETBOOK_ID = X.DETBOOK_ID "
                              "join DEP D on D.DEP_ID = X.DEP_ID where D.OBJ_ID <> B.OBJ_ID")),
              0);
    // Every layout column shows a field of the object its heading leads to.
    EXPECT_EQ(Int(Scalar(*db, "select count(*) from TBLTREE where FLD_ID is null")), 0);
    // Card controls bound to fields of the card's own object.
    EXPECT_EQ(Int(Scalar(*db, "select count(*) from CTRLTREE T join CARD C on C.CARD_ID = T.CARD_ID "
                              "join FLD F on F.FLD_ID = T.FLD_ID where F.OBJ_ID <> C.OBJ_ID")),
              0);

    struct TNamed {
        const char *Table, *SId, *Object;
    };
    // Layouts named by identifier: on an object, or on the link whose child is Object.
    for (const TNamed &n : std::vector<TNamed>{{"TBL", "Obj", "OBJ"},
                                               {"TBL", "Fld", "FLD"},
                                               {"TBL", "ChildLink", "DEP"},
                                               {"TBL", "ParentLink", "DEP"},
                                               {"TBL", "Tbl", "TBL"},
                                               {"TBL", "Card", "CARD"},
                                               {"TBL", "DetBook", "DETBOOK"},
                                               {"TBL", "AgrLink", "DEP"},
                                               {"TBL", "AgrFld", "FLD"},
                                               {"CARD", "Obj", "OBJ"},
                                               {"CARD", "Fld", "FLD"},
                                               {"CARD", "Tbl", "TBL"},
                                               {"CARD", "Card", "CARD"},
                                               {"CARD", "ChildObj", "DEP"},
                                               {"CARD", "DetBook", "DETBOOK"},
                                               {"CARD", "Value", "FRMLTREE"}}) {
        SCOPED_TRACE(std::string(n.Table) + " " + n.SId);
        const QString t = n.Table;
        // A layout can also belong to an object through its link: the layout's DEP_ID names a link
        // whose link field lies in that object. Cards have no such case.
        const QString viaLink = t == "TBL" ? " or exists (select * from DEP D join FLD F on F.FLD_ID = D.FLD_ID "
                                             "where D.DEP_ID = X.DEP_ID and F.OBJ_ID = O.OBJ_ID)"
                                           : "";
        // At least one layout or card with this identifier must belong to the named object. For
        // TBL it may also belong through the object's link.
        EXPECT_GE(Int(Scalar(*db,
                             QString("select count(*) from %1 X, OBJ O where O.OBJ_TABLE = :O and X.%1_SID = :S "
                                     "and (X.OBJ_ID = O.OBJ_ID%2)")
                                 .arg(t, viaLink),
                             {{"O", n.Object}, {"S", n.SId}})),
                  1);
    }
    // The text prompt card belongs to no object and has a control "Name".
    EXPECT_EQ(Int(Scalar(*db, "select count(*) from CARD C join CTRLTREE T on T.CARD_ID = C.CARD_ID "
                              "where C.CARD_SID = 'EditStr' and C.OBJ_ID is null and T.CTRLTREE_SID = 'Name'")),
              1);
    // Picker filters with their named conditions.
    EXPECT_EQ(Int(Scalar(*db, "select count(*) from FLTR F join TBL T on T.TBL_ID = F.TBL_ID "
                              "join FLTRTREE N on N.FLTR_ID = F.FLTR_ID "
                              "where F.FLTR_SID = 'AgrFld' and T.TBL_SID = 'AgrFld' and F.FLTR_ALWAYS = 1 "
                              "and N.FLTRTREE_SID in ('Obj', 'Type')")),
              2);

    // The deal links, each from the right parent to the right child table.
    struct TLink {
        const char *SId, *Parent, *Child;
    };
    // Each deal link must exist exactly once as a detail link from the named parent table to the
    // named child table.
    for (const TLink &l : std::vector<TLink>{{"DealProd", "DEAL", "DEALPROD"},
                                             {"DealPaym", "DEAL", "DEALPAYM"},
                                             {"DealShip", "DEAL", "DEALSHIP"},
                                             {"Paym-ProdPaym", "DEALPAYM", "PRODPAYM"},
                                             {"Ship-ProdShip", "DEALSHIP", "PRODSHIP"}})
        EXPECT_EQ(Int(Scalar(*db,
                             "select count(*) from DEP D join OBJ P on P.OBJ_ID = D.OBJ_ID "
                             "join FLD F on F.FLD_ID = D.FLD_ID join OBJ C on C.OBJ_ID = F.OBJ_ID "
                             "where D.DEP_SID = :S and P.OBJ_TABLE = :P and C.OBJ_TABLE = :C and D.DEP_DET = 1",
                             {{"S", l.SId}, {"P", l.Parent}, {"C", l.Child}})),
                  1)
            << l.SId;
}

// Uses its own copy because it deletes catalogue rows, which would spoil the suite's shared
// database.
TEST(CatalogueDelete, DeletingAnObjectTakesItsCatalogueRowsAlong)
{
    const QString copy = CopyTemplateDatabase();
    std::unique_ptr<TDB> own = OpenSession(copy);
    TDB *db = own.get();
    // Holds the OBJ_ID of DEALSHIP; the object must exist before it is deleted.
    const Variant deal = Scalar(*db, "select OBJ_ID from OBJ where OBJ_TABLE = 'DEALSHIP'");
    ASSERT_FALSE(deal.isEmptyOrNull());
    ExecWrite(*db, {"delete from OBJ where OBJ_TABLE = 'DEALSHIP'"});
    for (const char *q :
         {"select count(*) from FLD where OBJ_ID = :O", "select count(*) from DEP where OBJ_ID = :O",
          "select count(*) from OBJVALUE where OBJ_ID = :O", "select count(*) from TBL where OBJ_ID = :O",
          "select count(*) from CARD where OBJ_ID = :O", "select count(*) from UOA where OBJ_ID = :O"})
        EXPECT_EQ(Int(Scalar(*db, q, {{"O", deal}})), 0) << q;
    // The link from the shipments to their products went with the fields.
    EXPECT_EQ(Int(Scalar(*db, "select count(*) from DEP where DEP_SID in ('Ship-ProdShip', 'DealShip')")), 0);
    // The session ends before its copy is removed.
    own.reset();
    QFile::remove(copy);
}

// The demo has four users. Only admin has the admin flag, and every password hash accepts
// "velmarix" and rejects a near miss.
TEST_F(CatalogueTest, UsersGroupsAndRights)
{
    const QList<VariantList> users = Rows(*db, "select USR_LOGIN, USR_ADMIN, USR_PWHASH from USR order by USR_ID");
    ASSERT_EQ(users.size(), 4);
    for (const VariantList &u : users) {
        SCOPED_TRACE(Str(u[0]).toStdString());
        EXPECT_EQ(Int(u[1]), Str(u[0]) == "admin" ? 1 : 0);
        EXPECT_TRUE(VerifyPassword("velmarix", Str(u[2])));
        EXPECT_FALSE(VerifyPassword("velmarix2", Str(u[2])));
    }
    // The login runs on the session the whole suite shares, and must pick up the user's full name
    // and non-admin flag.
    db->Login("petrova", "velmarix");
    EXPECT_EQ(db->CurrentUserName, "Петрова Анна Сергеевна");
    EXPECT_FALSE(db->CurrentUserAdmin);

    // Deals carry their owner; rights on them use the owner rules.
    EXPECT_EQ(Scalar(*db, "select F.FLD_FIELD from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID "
                          "where O.OBJ_TABLE = 'DEAL' and F.FLD_ACC = 1"),
              Variant("USR_ID"));
    // Lists the users whose owner access to DEAL is Detail, sorted by login. For each it counts
    // the group grants and user grants on that right.
    const QList<VariantList> detail =
        Rows(*db, "select U.USR_LOGIN, (select count(*) from UGA G where G.UOA_ID = A.UOA_ID), "
                  "(select count(*) from UUA X where X.UOA_ID = A.UOA_ID) "
                  "from UOA A join USR U on U.USR_ID = A.USR_ID join OBJ O on O.OBJ_ID = A.OBJ_ID "
                  "join ACC C on C.ACC_ID = A.OWNACC_ID where O.OBJ_TABLE = 'DEAL' and C.ACC_SID = 'Detail' "
                  "order by U.USR_LOGIN");
    // Two such users. The first by login is ivanov, with one group grant and one user grant.
    ASSERT_EQ(detail.size(), 2);
    EXPECT_EQ(Str(detail[0][0]), "ivanov");
    EXPECT_EQ(Int(detail[0][1]), 1);
    EXPECT_EQ(Int(detail[0][2]), 1);
    // The administrator may do everything with every business object.
    EXPECT_EQ(Int(Scalar(*db, "select count(*) from OBJ O where O.OBJ_META = 0 and not exists (select * from UOA A "
                              "join USR U on U.USR_ID = A.USR_ID where U.USR_LOGIN = 'admin' and A.OBJ_ID = O.OBJ_ID "
                              "and A.UOA_ADD = 1)")),
              0);
    // Deals of several owners and some without one.
    EXPECT_GE(Int(Scalar(*db, "select count(distinct USR_ID) from DEAL")), 2);
    // At least one deal has no owner, so rights must handle a null USR_ID.
    EXPECT_GE(Int(Scalar(*db, "select count(*) from DEAL where USR_ID is null")), 1);
}

}  // namespace
