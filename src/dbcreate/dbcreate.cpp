/*
 * Builds a new database from the parsed catalogue description and fills it in a fixed order.
 * CreateVelmarixDatabase checks the name and the description, then creates the database: a local
 * one under a temporary name beside the target, or one on a server, where a database left half
 * built is dropped and made again. TBuilder::Run then runs a sequence of committed transactions.
 * TRowWriter inserts each row with a key drawn from the table's generator and keeps prepared
 * statements by their text. TBuilder records the ids it writes for tables, fields, links, layouts
 * and keyed rows, and later steps look those ids up, so the order of calls in Run must be kept. On
 * failure the database is dropped; a local file takes the target name only through a rename that
 * refuses to replace an existing file.
 */
#include "dbcreate.h"

#include "enginerights/enginerights.h"

#include "catsource.h"
#include "db/dbguard.h"
#include "db/dbversion.h"
#include "db/password.h"
#include "db/schema.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <unistd.h>

// Statements are kept by their exact SQL text, so repeated inserts into one table with the same
// column list reuse one prepared statement. The writer keeps ownership, and the caller only holds
// a reference.
TIBSQL &TRowWriter::Stmt(const QString &AText)
{
    auto &p = m_stmts[AText];
    if (!p) {
        p.reset(m_db.CreateIBSQLC());
        p->SetText(AText);
    }
    return *p;
}

// A generator name cannot be a parameter, so it is pasted into the SQL text and checked as an
// identifier first. gen_id(X, 1) advances the generator and returns the new value in one query;
// for table CURR this reads generator CURR_ID.
int TRowWriter::NextId(const QString &ATable)
{
    // The sequence of a table is named like its key column.
    const QString seq = ATable + QStringLiteral("_ID");
    if (!IsValidIdentifier(seq))
        RaiseExceptionPosFmt(QStringLiteral("Недопустимое имя \"%s\"."), {seq});
    TIBSQL &q = Stmt(QStringLiteral("select gen_id(%1, 1) from RDB$DATABASE").arg(seq));
    q.ExecQuery();
    const int id = q.Fields(0).AsInteger();
    q.Close();
    return id;
}

// The id is drawn before the statement runs and is returned so callers can record it. The key
// column comes first, then the columns in the order given, e.g. "insert into CURR (CURR_ID,
// CURR_SID) values (:CURR_ID, :CURR_SID)". Names go into the text and are checked; values are
// passed only as parameters.
int TRowWriter::Insert(const QString &ATable, const TValues &AValues)
{
    if (!IsValidIdentifier(ATable))
        RaiseExceptionPosFmt(QStringLiteral("Недопустимое имя \"%s\"."), {ATable});
    const int id = NextId(ATable);
    const QString key = ATable + QStringLiteral("_ID");
    QStringList cols{key}, params{QStringLiteral(":") + key};
    for (const auto &v : AValues) {
        if (!IsValidIdentifier(v.first))
            RaiseExceptionPosFmt(QStringLiteral("Недопустимое имя \"%s\"."), {v.first});
        cols << v.first;
        params << QStringLiteral(":") + v.first;
    }
    TIBSQL &q = Stmt(QStringLiteral("insert into %1 (%2) values (%3)")
                         .arg(ATable, cols.join(QStringLiteral(", ")), params.join(QStringLiteral(", "))));
    q.SetParam(key, id);
    for (const auto &v : AValues)
        q.SetParam(v.first, v.second);
    q.ExecQuery();
    return id;
}

// Builds the FLD catalogue row of one field. Flags are stored as 0/1. FLD_HASFRML follows whether
// a parsed formula tree exists, not whether FormulaText is set. An empty SId is stored as null.
TValues CatalogueFieldRow(const TSrcField &AField, const Variant &AObjId, const Variant &AFldTypeId)
{
    const auto b = [](bool AValue) { return Variant(AValue ? 1 : 0); };
    return {{QStringLiteral("OBJ_ID"), AObjId},
            {QStringLiteral("FLD_FIELD"), AField.Field},
            {QStringLiteral("FLDTYPE_ID"), AFldTypeId},
            {QStringLiteral("FLD_SIZE"), AField.Size},
            {QStringLiteral("FLD_NOTNULL"), b(AField.NotNull)},
            {QStringLiteral("FLD_CAPT"), AField.Capt},
            {QStringLiteral("FLD_VIRT"), b(AField.Virt)},
            {QStringLiteral("FLD_SYS"), b(AField.Sys)},
            {QStringLiteral("FLD_HASFRML"), b(AField.Formula != nullptr)},
            {QStringLiteral("FLD_DEF0"), b(AField.Def0)},
            {QStringLiteral("FLD_ROADDACC"), b(AField.RoAdd)},
            {QStringLiteral("FLD_ROEDTACC"), b(AField.RoEdt)},
            {QStringLiteral("FLD_SID"), AField.SId.isEmpty() ? Variant::null() : Variant(AField.SId)},
            {QStringLiteral("FLD_META"), b(AField.Meta)},
            {QStringLiteral("FLD_ACC"), b(AField.Acc)}};
}

namespace {

// A node of a stored nested-set tree before it is written.
struct TTreeNode {
    // Column/value pairs written in this order. For layout column nodes, FLD_ID is the first pair
    // until InsertTbl prepends TBL_ID.
    TValues Values;
    std::vector<TTreeNode> Kids;
    // Extra rows that belong to the node (path steps), written after it.
    std::vector<int> PathFldIds;
    // Nested-set bounds, filled by NumberTree just before the node is written.
    int Lft = 0, Rgt = 0;
};

// Gives Lft on the way down and Rgt on the way back, so a node's descendants lie strictly between
// its bounds. Example with a root and two leaves, starting at 1: root Lft 1, first leaf 2..3,
// second leaf 4..5, root Rgt 6. The counter ends one past the last bound.
void NumberTree(TTreeNode &n, int &counter)
{
    n.Lft = counter++;
    for (TTreeNode &k : n.Kids)
        NumberTree(k, counter);
    n.Rgt = counter++;
}

// Scans the reference code identifiers of table ACC for the SId. An unknown SId raises an error,
// so no value is returned for it.
TAcc AccBySId(const QString &ASId)
{
    for (const TRefCodeIdent &i : RefCodeIdents())
        if (QLatin1String(i.Table) == QLatin1String("ACC") && QLatin1String(i.SId) == ASId)
            return TAcc(i.Value);
    RaiseExceptionPosFmt(QStringLiteral("Неизвестный уровень доступа \"%s\"."), {ASId});
}

// Carries one build. It holds references to the database, the source and the options, which must
// outlive it. Run is its only entry point and calls the steps in the order their id lookups need.
class TBuilder {
public:
    TBuilder(TDB &db, const TCatalogSource &src, const TCreateDbOptions &opt) : m_db(db), m_src(src), m_opt(opt) {}

    void Run();

private:
    TDB &m_db;
    const TCatalogSource &m_src;
    const TCreateDbOptions &m_opt;

    // Filled first in InsertCatalogue; almost every later step reads it.
    std::map<QString, int> m_objId;      // table -> OBJ_ID
    // Key "TABLE.FIELD". Hidden fields get no entry, so FldId raises for them.
    std::map<QString, int> m_fldId;      // TABLE.FIELD -> FLD_ID
    // Only stored (non-virtual) link fields get a DEP row and an entry here.
    std::map<QString, int> m_depId;      // TABLE.FIELD of the link column -> DEP_ID
    // Filled in InsertLayouts before any card is written, because InsertCard sizes the card by it.
    std::map<QString, int> m_detBookOf;  // table -> DETBOOK_ID
    // Filled by InsertTbl only when a layout has both a TBL_SID and an OBJ_ID. Detail and link
    // layouts have a null OBJ_ID, so they never land here. InsertFilters finds a filter's layout
    // through this map.
    std::map<QString, int> m_namedTbl;   // TABLE/SID -> TBL_ID (object layouts)
    // Rows with a Key, filled as InsertRows inserts them. InsertGrants looks a grant's Login up
    // here.
    std::map<QString, int> m_rowId;      // row key -> id
    // Declared after m_db, so m_db is already bound when the writer is built from it; members are
    // initialised in declaration order.
    TRowWriter m_writer{m_db};

    // Logging is optional; nothing happens when no callback is set.
    void Log(const QString &s)
    {
        if (m_opt.Log)
            m_opt.Log(s);
    }
    TIBSQL &Stmt(const QString &text) { return m_writer.Stmt(text); }
    // DDL runs through a fresh statement each time and is never cached, unlike the inserts.
    void Exec(const QString &text)
    {
        std::unique_ptr<TIBSQL> q(m_db.CreateIBSQLC());
        q->SetText(text);
        q->ExecQuery();
    }
    int Insert(const QString &table, const TValues &values) { return m_writer.Insert(table, values); }

    static Variant B(bool b) { return Variant(b ? 1 : 0); }
    // Optional identifiers are stored as null rather than as an empty string.
    static Variant S(const QString &s) { return s.isEmpty() ? Variant::null() : Variant(s); }

    TSrcObject *Obj(const QString &t) const { return m_src.ObjectByTable(t); }
    // Every field with its object: first those there from the first
    // version, in the order of the source, then each later version's. A
    // database upgraded to a version appends that version's fields to its
    // catalogue, so a new database numbers them alike.
    std::vector<std::pair<TSrcObject *, TSrcField *>> FieldsByVersion() const
    {
        std::vector<std::pair<TSrcObject *, TSrcField *>> all;
        for (const auto &o : m_src.Objects)
            for (const auto &f : o->Fields)
                all.emplace_back(o.get(), f.get());
        // stable_sort keeps source order within one version. Example: fields A (since 0), B (since
        // 2) and C (since 0) come out as A, C, B.
        std::stable_sort(all.begin(), all.end(),
                         [](const auto &a, const auto &b) { return a.second->Since < b.second->Since; });
        return all;
    }
    // Raises when the field has no catalogue row, e.g. a hidden field or a misspelt step of a
    // column path.
    int FldId(const QString &table, const QString &field) const
    {
        auto it = m_fldId.find(table + QLatin1Char('.') + field);
        if (it == m_fldId.end())
            RaiseExceptionPosFmt(QStringLiteral("Поле %s.%s не найдено в каталоге."), {table, field});
        return it->second;
    }

    void CreateSchema();
    void InsertCodes();
    void CreateKeys();
    void InsertCatalogue();
    void InsertTreeRows(const QString &table, TTreeNode &root);
    void InsertLayouts();
    void AddLayoutPath(TTreeNode &node, TSrcObject *o, const QStringList &path, int depth);
    TTreeNode LayoutRoot(TSrcObject *o);
    void InsertTbl(const TValues &row, TTreeNode &root);
    void InsertCard(TSrcObject *o, const QString &sid, const QString &capt, bool isDefault, const QStringList &ctrls);
    void InsertFilters();
    void InsertRows();
    void InsertGrants();
    TTreeNode FormulaNode(TSrcObject *o, const TSrcField &f, const TSrcTreeNode &n);
    TTreeNode FilterNode(TSrcObject *o, const TSrcTreeNode &n);
    std::vector<int> PathFldIds(TSrcObject *o, const QStringList &path, int &lastFld);
};

void TBuilder::CreateSchema()
{
    // Domains are committed before any table is made, so the table DDL that follows can refer to
    // them.
    for (const TSrcDomain &d : m_src.Domains)
        Exec(QStringLiteral("create domain %1 as %2").arg(d.Name, d.Type));
    m_db.CommitTransaction();
    m_db.StartTransaction();
    for (const auto &o : m_src.Objects) {
        CreateTable(m_db, o->Table, o->PKField());
        for (const auto &f : o->Fields) {
            // The key column is made by CreateTable. Virtual fields are not stored. Sum fields are
            // added in CreateKeys, after every table exists, because their definition names the
            // child table and its link column.
            if (f->Type == ftPK || f->Virt || !f->AgrTable.isEmpty())
                continue;
            CreateField(m_db, o->Table, f->Field, f->NotNull, f->Def0, f->Type, f->Size, QString(), QString(),
                        QString(), QString());
            if (f->Unique)
                Exec(QStringLiteral("create unique index UNQ_%1_%2 on %1 (%2)").arg(o->Table, f->Field));
        }
        // Rates are kept against one base currency. The record's save says so
        // in words; this index holds the rule when two users save at once.
        if (o->Table == QLatin1String("CURR"))
            Exec(QStringLiteral("create unique index UNQ_CURR_BASE on CURR computed by (iif(CURR_BASE = 1, 1, null))"));
    }
}

// Each code row sets <TABLE>_SID plus a caption column. FKRULE rows also carry their SQL text, and
// ACC rows keep the caption in ACC_NAME.
void TBuilder::InsertCodes()
{
    for (const TSrcCode &c : m_src.Codes) {
        TValues v{{c.Table + QStringLiteral("_SID"), c.SId}};
        if (c.Table == QLatin1String("FKRULE")) {
            v.append({QStringLiteral("FKRULE_SQL"), c.SQL});
            v.append({QStringLiteral("FKRULE_CAPT"), c.Capt});
        } else if (c.Table == QLatin1String("ACC")) {
            v.append({QStringLiteral("ACC_NAME"), c.Capt});
        } else {
            v.append({c.Table + QStringLiteral("_CAPT"), c.Capt});
        }
        Insert(c.Table, v);
    }
}

// Foreign keys come after all tables are committed, so every referenced table exists. Each one
// points at the parent's key column, named by PKField.
void TBuilder::CreateKeys()
{
    for (const auto &o : m_src.Objects) {
        for (const auto &f : o->Fields) {
            if (f->Type != ftFK || f->Virt)
                continue;
            TSrcObject *p = Obj(f->Ref);
            CreateFK(m_db, o->Table, p->Table, f->Field, p->PKField(), f->Rule);
            // With DelTr, CreateFKTrigger is called with the parent table first and the child
            // table second.
            if (f->DelTr)
                CreateFKTrigger(m_db, p->Table, o->Table, p->PKField(), f->Field);
        }
    }
    // Second pass: the sum columns are created only once all links are in place.
    for (const auto &o : m_src.Objects)
        for (const auto &f : o->Fields)
            if (!f->AgrTable.isEmpty())
                CreateField(m_db, o->Table, f->Field, f->NotNull, f->Def0, f->Type, f->Size, f->AgrTable, f->AgrField,
                            o->PKField(), f->AgrChildField);
}

// Turns a column path into catalogue ids. Each step except the last must be a link; its FLD_ID is
// collected, and the walk moves to the object it refers to. The last step's id goes to lastFld.
// Example: DEAL with ["CLIENT_ID", "CITY_ID", "CITY_NAME"] returns the ids of DEAL.CLIENT_ID and
// CLIENT.CITY_ID and sets lastFld to the id of CITY.CITY_NAME. A one-element path returns an empty
// vector.
std::vector<int> TBuilder::PathFldIds(TSrcObject *o, const QStringList &path, int &lastFld)
{
    std::vector<int> ids;
    TSrcObject *cur = o;
    for (int i = 0; i < path.size(); ++i) {
        const int id = FldId(cur->Table, path[i]);
        if (i + 1 < path.size()) {
            ids.push_back(id);
            cur = Obj(cur->FieldByName(path[i])->Ref);
        } else {
            lastFld = id;
        }
    }
    return ids;
}

// Turns one parsed formula node and its subtree into rows. Every row of the tree carries the
// FLD_ID of the calculated field itself, so all rows of one formula share it. A node is a function
// (with kids), a column path or a number constant.
TTreeNode TBuilder::FormulaNode(TSrcObject *o, const TSrcField &f, const TSrcTreeNode &n)
{
    TTreeNode t;
    t.Values.append({QStringLiteral("FLD_ID"), FldId(o->Table, f.Field)});
    if (!n.Func.isEmpty()) {
        TFormulaFunc func = ffNone;
        // An unknown function name leaves ffNone; if several entries match, the last one wins.
        for (const TRefCodeIdent &i : RefCodeIdents())
            if (QLatin1String(i.Table) == QLatin1String("FRMLFUNC") && QLatin1String(i.SId) == n.Func)
                func = TFormulaFunc(i.Value);
        t.Values.append({QStringLiteral("FRMLFUNC_ID"), m_db.FormulaFuncToCode(func)});
        for (const TSrcTreeNode &c : n.Children)
            t.Kids.push_back(FormulaNode(o, f, c));
        t.Values.append({QStringLiteral("FRMLTREE_HASPATH"), 0});
    } else if (!n.Path.isEmpty()) {
        // The value column goes to FLD_ID_VALUE, and any link steps before it become path rows.
        // HASPATH is 1 only when there is at least one such step.
        int last = 0;
        t.PathFldIds = PathFldIds(o, n.Path, last);
        t.Values.append({QStringLiteral("FLD_ID_VALUE"), last});
        t.Values.append({QStringLiteral("FRMLTREE_HASPATH"), B(!t.PathFldIds.empty())});
    } else {
        double v = 0;
        // The constant is parsed with the C locale, so "1.5" is read the same on any system
        // locale.
        if (!TryStrToFloat(n.Value, v, QLocale::c()))
            RaiseExceptionPosFmt(QStringLiteral("Недопустимая константа формулы \"%s\"."), {n.Value});
        t.Values.append({QStringLiteral("FRMLTREE_VALUE"), v});
        t.Values.append({QStringLiteral("FRMLTREE_HASPATH"), 0});
    }
    return t;
}

// Turns a filter condition into rows. The filter type comes from the FLTRTRTP codes, with fttNone
// when the name is unknown. A child that is a column path does not become a child row: it supplies
// this node's FLD_ID and path steps. Other children become nested condition nodes.
TTreeNode TBuilder::FilterNode(TSrcObject *o, const TSrcTreeNode &n)
{
    TTreeNode t;
    TFilterTreeType type = fttNone;
    for (const TRefCodeIdent &i : RefCodeIdents())
        if (QLatin1String(i.Table) == QLatin1String("FLTRTRTP") && QLatin1String(i.SId) == n.Func)
            type = TFilterTreeType(i.Value);
    t.Values.append({QStringLiteral("FLTRTRTP_ID"), m_db.FilterTreeTypeToCode(type)});
    // Conditions from the description are never negated.
    t.Values.append({QStringLiteral("FLTRTREE_NOT"), 0});
    t.Values.append({QStringLiteral("FLTRTREE_SID"), S(n.SId)});
    bool hasPath = false;
    for (const TSrcTreeNode &c : n.Children) {
        if (!c.Path.isEmpty()) {
            int last = 0;
            t.PathFldIds = PathFldIds(o, c.Path, last);
            hasPath = !t.PathFldIds.empty();
            t.Values.append({QStringLiteral("FLD_ID"), last});
        } else {
            t.Kids.push_back(FilterNode(o, c));
        }
    }
    t.Values.append({QStringLiteral("FLTRTREE_HASPATH"), B(hasPath)});
    return t;
}

// Writes a numbered tree; path steps of a node go to the table's path
// table (FRMLTRPT, FLTRTRPT).
void TBuilder::InsertTreeRows(const QString &table, TTreeNode &root)
{
    // Numbering starts at 1, so a tree of n nodes takes the bounds 1..2n.
    int counter = 1;
    NumberTree(root, counter);
    // The path table name is the tree table without its last two letters, plus "PT": FRMLTREE
    // gives FRMLTRPT, FLTRTREE gives FLTRTRPT.
    const QString pathTable = table.left(table.size() - 2) + QStringLiteral("PT");  // FRMLTREE -> FRMLTRPT
    // Preorder: a node is inserted before its kids, and its path rows follow right after it,
    // referring to its new id.
    std::function<void(TTreeNode &)> write = [&](TTreeNode &n) {
        TValues v = n.Values;
        v.append({table + QStringLiteral("_LFT"), n.Lft});
        v.append({table + QStringLiteral("_RGT"), n.Rgt});
        const int id = Insert(table, v);
        for (int f : n.PathFldIds)
            Insert(pathTable, {{table + QStringLiteral("_ID"), id}, {QStringLiteral("FLD_ID"), f}});
        for (TTreeNode &k : n.Kids)
            write(k);
    };
    write(root);
}

// The steps run in this order because each needs the ids of the one before. OBJ rows come first,
// then FLD rows in version order. DEP rows need both object and field ids. The sum field links
// need the child's DEP row. Formulas and templates may reach fields of any object.
void TBuilder::InsertCatalogue()
{
    for (const auto &o : m_src.Objects)
        m_objId[o->Table] = Insert(QStringLiteral("OBJ"), {{QStringLiteral("OBJ_TABLE"), o->Table},
                                                           {QStringLiteral("OBJ_CAPT"), o->Capt},
                                                           {QStringLiteral("OBJ_CAPT2"), o->Capt2},
                                                           {QStringLiteral("OBJ_META"), B(o->Meta)},
                                                           {QStringLiteral("OBJ_REF"), B(o->Ref)},
                                                           {QStringLiteral("OBJ_SYS"), B(o->Sys)},
                                                           {QStringLiteral("OBJ_TEMPL"), o->Templ},
                                                           {QStringLiteral("OBJ_HASTREE"), B(o->HasTree)},
                                                           {QStringLiteral("OBJ_TREE"), B(o->Tree)}});
    for (const auto &[o, f] : FieldsByVersion()) {
        if (f->Hidden)
            continue;
        // Hidden fields get no catalogue row.
        m_fldId[o->Table + QLatin1Char('.') + f->Field] =
            Insert(QStringLiteral("FLD"), CatalogueFieldRow(*f, m_objId[o->Table], m_db.FldTypeToCode(f->Type)));
    }
    for (const auto &[o, f] : FieldsByVersion()) {
        if (f->Type != ftFK || f->Virt)
            continue;
        TSrcObject *p = Obj(f->Ref);
        // DEP_CAPT falls back to the child object's second caption when the link has none of its
        // own.
        m_depId[o->Table + QLatin1Char('.') + f->Field] =
            Insert(QStringLiteral("DEP"), {{QStringLiteral("DEP_SID"), S(f->DepSId)},
                                           {QStringLiteral("DEP_CAPT"), f->DepCapt.isEmpty() ? o->Capt2 : f->DepCapt},
                                           {QStringLiteral("OBJ_ID"), m_objId[p->Table]},
                                           {QStringLiteral("FLD_ID"), FldId(o->Table, f->Field)},
                                           {QStringLiteral("FKRULE_ID"), m_db.FKRuleToCode(f->Rule)},
                                           {QStringLiteral("DEP_MAIN"), B(f->Main)},
                                           {QStringLiteral("DEP_DET"), B(f->Det)},
                                           {QStringLiteral("DEP_DELTR"), B(f->DelTr)},
                                           {QStringLiteral("DEP_SYS"), B(f->Sys)}});
    }
    for (const auto &o : m_src.Objects)
        for (const auto &f : o->Fields) {
            if (f->AgrTable.isEmpty())
                continue;
            // A sum field gets DEP_ID_AGR and FLD_ID_AGR. m_depId.at throws when the child's link
            // column has no DEP row.
            TIBSQL &q = Stmt(QStringLiteral("update FLD set DEP_ID_AGR = :DEP_ID_AGR, FLD_ID_AGR = :FLD_ID_AGR "
                                            "where FLD_ID = :FLD_ID"));
            q.SetParam(QStringLiteral("DEP_ID_AGR"), m_depId.at(f->AgrTable + QLatin1Char('.') + f->AgrChildField));
            q.SetParam(QStringLiteral("FLD_ID_AGR"), FldId(f->AgrTable, f->AgrField));
            q.SetParam(QStringLiteral("FLD_ID"), FldId(o->Table, f->Field));
            q.ExecQuery();
        }
    // Formula trees and value templates.
    for (const auto &o : m_src.Objects) {
        for (const auto &f : o->Fields)
            if (f->Formula) {
                TTreeNode root = FormulaNode(o.get(), *f, *f->Formula);
                InsertTreeRows(QStringLiteral("FRMLTREE"), root);
            }
        // Each template element, e.g. "CLIENT_ID>CLIENT_NAME", gives one OBJVALUE row for the
        // final column, plus an OBJVALPT row for each link step.
        for (const QString &s : o->Show) {
            int last = 0;
            const std::vector<int> path = PathFldIds(o.get(), s.split(QLatin1Char('>')), last);
            const int vid =
                Insert(QStringLiteral("OBJVALUE"), {{QStringLiteral("OBJ_ID"), m_objId[o->Table]},
                                                    {QStringLiteral("FLD_ID"), last},
                                                    {QStringLiteral("OBJVALUE_HASPATH"), B(!path.empty())}});
            for (int p : path)
                Insert(QStringLiteral("OBJVALPT"),
                       {{QStringLiteral("OBJVALUE_ID"), vid}, {QStringLiteral("FLD_ID"), p}});
        }
    }
}

// Adds the column path to a layout node; a link column becomes a heading
// over the referenced object's template columns.
void TBuilder::AddLayoutPath(TTreeNode &node, TSrcObject *o, const QStringList &path, int depth)
{
    // path[0] is looked up on o, and its catalogue id identifies the column node.
    TSrcField *f = o->FieldByName(path[0]);
    const int id = FldId(o->Table, f->Field);
    TTreeNode *child = nullptr;
    // An existing kid with the same FLD_ID as its first value is reused, so paths with a shared
    // prefix merge. "CLIENT_ID>NAME" and "CLIENT_ID>PHONE" give one CLIENT_ID heading with two
    // columns under it.
    for (TTreeNode &k : node.Kids)
        if (k.Values.value(0).second == Variant(id))
            child = &k;
    if (!child) {
        node.Kids.push_back(TTreeNode{});
        child = &node.Kids.back();
        child->Values.append({QStringLiteral("FLD_ID"), id});
    }
    if (path.size() > 1) {
        AddLayoutPath(*child, Obj(f->Ref), path.mid(1), depth + 1);
    } else if (f->Type == ftFK && !f->Virt && depth < 3) {
        TSrcObject *r = Obj(f->Ref);
        for (const QString &s : r->Show)
            AddLayoutPath(*child, r, s.split(QLatin1Char('>')), depth + 1);
    }
}

// The layout root stands for the object's key column; column nodes hang below it.
TTreeNode TBuilder::LayoutRoot(TSrcObject *o)
{
    TTreeNode root;
    root.Values.append({QStringLiteral("FLD_ID"), FldId(o->Table, o->PKField())});
    return root;
}

// Writes a layout row and then its column tree.
void TBuilder::InsertTbl(const TValues &row, TTreeNode &root)
{
    const int tbl = Insert(QStringLiteral("TBL"), row);
    // When the layout has both a TBL_SID and an OBJ_ID, the table name is found by matching OBJ_ID
    // against m_objId, and the layout is recorded under "TABLE/SID".
    for (const auto &v : row)
        if (v.first == QLatin1String("TBL_SID") && !v.second.isNull())
            for (const auto &w : row)
                if (w.first == QLatin1String("OBJ_ID") && !w.second.isNull())
                    for (const auto &[t, id] : m_objId)
                        if (w.second == Variant(id))
                            m_namedTbl[t + QLatin1Char('/') + v.second.toString()] = tbl;
    for (TTreeNode &k : root.Kids) {
        // The column tree is stored together with the layout key.
        std::function<void(TTreeNode &)> tag = [&](TTreeNode &n) {
            // TBL_ID goes in front, so FLD_ID becomes the second value of each column node.
            n.Values.prepend({QStringLiteral("TBL_ID"), tbl});
            for (TTreeNode &c : n.Kids)
                tag(c);
        };
        tag(k);
    }
    root.Values.prepend({QStringLiteral("TBL_ID"), tbl});
    // FLD_ID must stay the first value of a column node for AddLayoutPath,
    // which is done by now.
    InsertTreeRows(QStringLiteral("TBLTREE"), root);
}

// Writes a card and its controls. Each control takes a 22-pixel row starting 8 pixels down.
// Example with 3 controls: tops 8, 30 and 52, and CARD_HEIGHTATR 22*3+16 = 82. The detail part is
// 240 pixels high only when the object has a detail book.
void TBuilder::InsertCard(TSrcObject *o, const QString &sid, const QString &capt, bool isDefault,
                          const QStringList &ctrls)
{
    // o is null for a card for no object; such a card has no detail book and a null OBJ_ID.
    const bool hasDet = o && m_detBookOf.count(o->Table);
    const int rows = int(ctrls.size());
    const int card =
        Insert(QStringLiteral("CARD"), {{QStringLiteral("CARD_SID"), S(sid)},
                                        {QStringLiteral("CARD_CAPT"), capt},
                                        {QStringLiteral("CARD_DEFAULT"), B(isDefault)},
                                        {QStringLiteral("CARD_DEV"), 0},
                                        {QStringLiteral("CARD_WIDTH"), 416},
                                        {QStringLiteral("CARD_HEIGHTATR"), 22 * rows + 16},
                                        {QStringLiteral("CARD_HEIGHTDET"), hasDet ? 240 : 0},
                                        {QStringLiteral("OBJ_ID"), o ? Variant(m_objId[o->Table]) : Variant::null()}});
    TTreeNode root;
    root.Values = {{QStringLiteral("CARD_ID"), card}, {QStringLiteral("CTRLTRTP_ID"), m_db.CtrlTreeTypeToCode(ctRoot)}};
    int i = 0;
    for (const QString &c : ctrls) {
        TTreeNode n;
        TCtrlType type;
        Variant fld = Variant::null(), capt2 = Variant::null(), csid = Variant::null();
        bool roAdd = false, roEdt = false;
        // "edit:SID:caption" gives a free text edit with no field; a missing part comes back from
        // p.value as an empty string.
        if (c.startsWith(QLatin1String("edit:"))) {
            const QStringList p = c.split(QLatin1Char(':'));
            type = ctEditStr;
            csid = p.value(1);
            capt2 = p.value(2);
        } else {
            TSrcField *f = o->FieldByName(c);
            type = CtrlTypeOf(f->Type);
            fld = FldId(o->Table, f->Field);
            roAdd = f->RoAdd;
            roEdt = f->RoEdt;
        }
        const int top = 8 + 22 * i;
        // Check boxes get no label position and a null width. Date edits are 104 pixels wide and
        // other controls 240. Labels sit at left 8, 3 pixels below the control's top, and controls
        // start at left 160.
        const bool labelled = type != ctCheckBx;
        const Variant width = type == ctCheckBx ? Variant::null() : Variant(type == ctDateEdit ? 104 : 240);
        n.Values = {{QStringLiteral("CARD_ID"), card},
                    {QStringLiteral("CTRLTRTP_ID"), m_db.CtrlTreeTypeToCode(type)},
                    {QStringLiteral("CTRLTREE_CAPT"), capt2},
                    {QStringLiteral("CTRLTREE_SID"), csid},
                    {QStringLiteral("FLD_ID"), fld},
                    {QStringLiteral("CTRLTREE_CLEFT"), 160},
                    {QStringLiteral("CTRLTREE_CTOP"), top},
                    {QStringLiteral("CTRLTREE_CWIDTH"), width},
                    {QStringLiteral("CTRLTREE_LLEFT"), labelled ? Variant(8) : Variant::null()},
                    {QStringLiteral("CTRLTREE_LTOP"), labelled ? Variant(top + 3) : Variant::null()},
                    {QStringLiteral("CTRLTREE_ROADD"), B(roAdd)},
                    {QStringLiteral("CTRLTREE_ROEDT"), B(roEdt)}};
        root.Kids.push_back(n);
        ++i;
    }
    InsertTreeRows(QStringLiteral("CTRLTREE"), root);
}

void TBuilder::InsertLayouts()
{
    // Detail books first: a card's height depends on whether it has one.
    for (const auto &o : m_src.Objects) {
        // Collects the DEP ids of every stored detail link, in any object, that points at this
        // object.
        std::vector<int> deps;
        for (const auto &c : m_src.Objects)
            for (const auto &f : c->Fields)
                if (f->Type == ftFK && !f->Virt && f->Det && f->Ref == o->Table)
                    deps.push_back(m_depId.at(c->Table + QLatin1Char('.') + f->Field));
        if (deps.empty())
            continue;
        // One default book named "Main" per parent that has detail links. It lists those links
        // through DETDEP rows.
        const int book =
            Insert(QStringLiteral("DETBOOK"), {{QStringLiteral("DETBOOK_SID"), QStringLiteral("Main")},
                                               {QStringLiteral("DETBOOK_CAPT"), QStringLiteral("Детали: ") + o->Capt2},
                                               {QStringLiteral("DETBOOK_DEFAULT"), 1},
                                               {QStringLiteral("DETBOOK_DEV"), 0},
                                               {QStringLiteral("OBJ_ID"), m_objId[o->Table]}});
        m_detBookOf[o->Table] = book;
        for (int d : deps)
            Insert(QStringLiteral("DETDEP"), {{QStringLiteral("DETBOOK_ID"), book}, {QStringLiteral("DEP_ID"), d}});
    }

    // Default columns are every shown stored field. skip leaves out one column; detail layouts use
    // it to drop the link back to the parent.
    auto defaultColumns = [&](TSrcObject *o, const QString &skip) {
        TTreeNode root = LayoutRoot(o);
        for (const auto &f : o->Fields)
            if (f->Type != ftPK && !f->Virt && !f->Meta && !f->Hidden && f->Field != skip)
                AddLayoutPath(root, o, {f->Field}, 0);
        return root;
    };
    for (const auto &o : m_src.Objects) {
        // Default "Main" layout of each object. It has OBJ_ID set, so filters can find it.
        TTreeNode root = defaultColumns(o.get(), QString());
        InsertTbl({{QStringLiteral("TBL_SID"), QStringLiteral("Main")},
                   {QStringLiteral("TBL_CAPT"), o->Capt2},
                   {QStringLiteral("TBL_DEFAULT"), 1},
                   {QStringLiteral("TBL_DEV"), 0},
                   {QStringLiteral("OBJ_ID"), m_objId[o->Table]},
                   {QStringLiteral("DEP_ID"), Variant::null()}},
                  root);
        // Detail tables of the links in which this object is the child.
        for (const auto &f : o->Fields) {
            if (f->Type != ftFK || f->Virt || !f->Det)
                continue;
            // A detail layout is tied to its link through DEP_ID and has a null OBJ_ID, so it is
            // not recorded in m_namedTbl.
            TTreeNode det = defaultColumns(o.get(), f->Field);
            InsertTbl({{QStringLiteral("TBL_SID"), QStringLiteral("Main")},
                       {QStringLiteral("TBL_CAPT"), f->DepCapt.isEmpty() ? o->Capt2 : f->DepCapt},
                       {QStringLiteral("TBL_DEFAULT"), 1},
                       {QStringLiteral("TBL_DEV"), 0},
                       {QStringLiteral("OBJ_ID"), Variant::null()},
                       {QStringLiteral("DEP_ID"), m_depId.at(o->Table + QLatin1Char('.') + f->Field)}},
                      det);
        }
    }
    for (const TSrcTable &t : m_src.Tables) {
        // A link layout takes its columns from the child table and is tied to the DEP row of
        // LinkTable.LinkField. Any other layout belongs to the object On.
        TSrcObject *o = Obj(t.LinkTable.isEmpty() ? t.On : t.LinkTable);
        TTreeNode root = LayoutRoot(o);
        for (const QString &c : t.Cols)
            AddLayoutPath(root, o, c.split(QLatin1Char('>')), 0);
        const bool link = !t.LinkTable.isEmpty();
        InsertTbl({{QStringLiteral("TBL_SID"), t.SId},
                   {QStringLiteral("TBL_CAPT"), t.Capt},
                   {QStringLiteral("TBL_DEFAULT"), 0},
                   {QStringLiteral("TBL_DEV"), B(t.Dev)},
                   {QStringLiteral("OBJ_ID"), link ? Variant::null() : Variant(m_objId[o->Table])},
                   {QStringLiteral("DEP_ID"),
                    link ? Variant(m_depId.at(t.LinkTable + QLatin1Char('.') + t.LinkField)) : Variant::null()}},
                  root);
    }

    // Default card with one control per shown stored field, in source order.
    for (const auto &o : m_src.Objects) {
        QStringList ctrls;
        for (const auto &f : o->Fields)
            if (f->Type != ftPK && !f->Virt && !f->Meta && !f->Hidden)
                ctrls << f->Field;
        InsertCard(o.get(), QStringLiteral("Main"), o->Capt, true, ctrls);
    }
    // Cards from the description; one with an empty On is written for no object.
    for (const TSrcCard &c : m_src.Cards)
        InsertCard(c.On.isEmpty() ? nullptr : Obj(c.On), c.SId, c.Capt, false, c.Ctrls);
}

// Runs after InsertLayouts, because each filter attaches to a named object layout found through
// m_namedTbl.
void TBuilder::InsertFilters()
{
    for (const TSrcFilter &f : m_src.Filters) {
        TSrcObject *o = Obj(f.On);
        auto it = m_namedTbl.find(f.On + QLatin1Char('/') + f.TblSId);
        if (it == m_namedTbl.end())
            RaiseExceptionPosFmt(QStringLiteral("Таблица \"%s\" объекта %s для фильтра не найдена."), {f.TblSId, f.On});
        const int fltr = Insert(QStringLiteral("FLTR"), {{QStringLiteral("FLTR_SID"), f.SId},
                                                         {QStringLiteral("FLTR_CAPT"), f.Capt},
                                                         {QStringLiteral("FLTR_ALWAYS"), 1},
                                                         {QStringLiteral("FLTR_DEV"), 0},
                                                         {QStringLiteral("TBL_ID"), it->second}});
        TTreeNode root = FilterNode(o, *f.Tree);
        // FLTR_ID is prepended to every node of the condition tree before the tree is numbered and
        // written.
        std::function<void(TTreeNode &)> tag = [&](TTreeNode &n) {
            n.Values.prepend({QStringLiteral("FLTR_ID"), fltr});
            for (TTreeNode &k : n.Kids)
                tag(k);
        };
        tag(root);
        InsertTreeRows(QStringLiteral("FLTRTREE"), root);
    }
}

void TBuilder::InsertRows()
{
    // Nested-set bounds of the rows of tree objects, from their parents.
    std::map<QString, std::pair<int, int>> bounds;
    std::map<QString, std::vector<const TSrcRow *>> kids;
    std::map<QString, std::vector<const TSrcRow *>> roots;
    for (const TSrcRow &r : m_src.Rows) {
        // Demo rows are left out here and in the insert pass below alike, so the bounds match the
        // rows actually written.
        if (r.Demo && !m_opt.Demo)
            continue;
        if (!Obj(r.Table)->Tree)
            continue;
        if (r.Parent.isEmpty())
            roots[r.Table].push_back(&r);
        else
            kids[r.Parent].push_back(&r);
    }
    for (auto &[table, rs] : roots) {
        // Each tree table needs exactly one root row among the rows written.
        if (rs.size() != 1)
            RaiseExceptionPosFmt(QStringLiteral("У иерархии %s должен быть один корень."), {table});
        int counter = 1;
        // Same scheme as NumberTree, over row keys. Example: a root with kids A and B gets root
        // (1, 6), A (2, 3), B (4, 5).
        std::function<void(const TSrcRow *)> number = [&](const TSrcRow *r) {
            const int l = counter++;
            for (const TSrcRow *k : kids[r->Key])
                number(k);
            bounds[r->Key] = {l, counter++};
        };
        number(rs.front());
    }

    for (const TSrcRow &r : m_src.Rows) {
        if (r.Demo && !m_opt.Demo)
            continue;
        TSrcObject *o = Obj(r.Table);
        TValues v;
        for (const auto &[col, text] : r.Values) {
            TSrcField *f = o->FieldByName(col);
            Variant val;
            // "@obj:TABLE" stores that table's OBJ_ID. "@key" stores the id of a row already
            // inserted, so a row must come after the rows it refers to.
            if (text.startsWith(QLatin1String("@obj:"))) {
                val = m_objId.at(text.mid(5));
            } else if (text.startsWith(QLatin1Char('@'))) {
                auto it = m_rowId.find(text.mid(1));
                if (it == m_rowId.end())
                    RaiseExceptionPosFmt(QStringLiteral("Строка %d: запись \"%s\" не найдена."), {r.Line, text});
                val = it->second;
            } else {
                // Other text is converted by the column's type: integers for int, boolean and link
                // columns, doubles for numbers, ISO yyyy-MM-dd for dates, and text otherwise.
                switch (f->Type) {
                case ftInt:
                case ftBoolean:
                case ftFK: val = Variant(text.toInt()); break;
                case ftNum182:
                case ftNum183:
                case ftNum184: val = Variant(text.toDouble()); break;
                case ftDate: val = Variant(QDate::fromString(text, Qt::ISODate)); break;
                default: val = Variant(text);
                }
            }
            v.append({col, val});
        }
        // The bound columns of a tree object are found by their SIds "Lft" and "Rgt".
        if (o->Tree) {
            const auto b = bounds.at(r.Key);
            v.append({o->FieldBySId(QStringLiteral("Lft"))->Field, b.first});
            v.append({o->FieldBySId(QStringLiteral("Rgt"))->Field, b.second});
        }
        // A password is stored only as its hash in USR_PWHASH.
        if (!r.Password.isEmpty())
            v.append({QStringLiteral("USR_PWHASH"), HashPassword(r.Password)});
        const int id = Insert(r.Table, v);
        if (!r.Key.isEmpty())
            m_rowId[r.Key] = id;
    }
}

void TBuilder::InsertGrants()
{
    // A later grant for the same user and object replaces an earlier one.
    std::map<std::pair<QString, QString>, const TSrcGrant *> grants;
    // order keeps each user/object pair at its first appearance, while grants keeps the last grant
    // for it. Example: "admin" on * and then on CLIENT writes CLIENT at the position from the *
    // grant, with the settings of the CLIENT grant.
    std::vector<std::pair<QString, QString>> order;
    for (const TSrcGrant &g : m_src.Grants) {
        if (g.Demo && !m_opt.Demo)
            continue;
        for (const auto &o : m_src.Objects) {
            if (g.Table == QLatin1String("*") ? o->Meta : o->Table != g.Table)
                continue;
            const auto key = std::make_pair(g.Login, o->Table);
            if (!grants.count(key))
                order.push_back(key);
            grants[key] = &g;
        }
    }
    // An empty access identifier is stored as null.
    auto acc = [&](const QString &sid) { return sid.isEmpty() ? Variant::null() : m_db.AccToCode(AccBySId(sid)); };
    for (const auto &key : order) {
        const TSrcGrant &g = *grants[key];
        // The login must be the key of a row inserted by InsertRows.
        if (!m_rowId.count(g.Login))
            RaiseExceptionPosFmt(QStringLiteral("Строка %d: пользователь \"%s\" не найден."), {g.Line, g.Login});
        const int uoa = Insert(QStringLiteral("UOA"), {{QStringLiteral("USR_ID"), m_rowId[g.Login]},
                                                       {QStringLiteral("OBJ_ID"), m_objId.at(key.second)},
                                                       {QStringLiteral("NOOWNACC_ID"), acc(g.NoOwn)},
                                                       {QStringLiteral("OWNACC_ID"), acc(g.Own)},
                                                       {QStringLiteral("UOA_ADD"), B(g.Add)},
                                                       {QStringLiteral("UOA_TREE"), B(g.Tree)}});
        // Group and user exceptions refer to row keys; m_rowId.at throws for an unknown key.
        for (const auto &[grp, a] : g.Grp)
            Insert(QStringLiteral("UGA"), {{QStringLiteral("UOA_ID"), uoa},
                                           {QStringLiteral("USRGRP_ID"), m_rowId.at(grp)},
                                           {QStringLiteral("ACC_ID"), acc(a)}});
        for (const auto &[usr, a] : g.Usr)
            Insert(QStringLiteral("UUA"), {{QStringLiteral("UOA_ID"), uoa},
                                           {QStringLiteral("USR_ID"), m_rowId.at(usr)},
                                           {QStringLiteral("ACC_ID"), acc(a)}});
    }
}

void TBuilder::Run()
{
    // First the version row, not ready: a creation stopped on the way leaves
    // a database that says so.
    m_db.StartTransaction();
    // Per the comment above, the version row written here says not ready; it is only marked ready
    // once every later step has committed.
    CreateDbVersionTable(*m_db.ibdb, *m_db.ibtrc, kDbVersion);
    CreateEngineRightsBase(m_db);
    m_db.CommitTransaction();

    m_db.StartTransaction();
    Log(QStringLiteral("Таблицы и поля..."));
    CreateSchema();
    // The rows written later depend on these tables and fields being committed first.
    m_db.CommitTransaction();  // rows go into tables only after their DDL is committed

    m_db.StartTransaction();
    InsertCodes();
    m_db.CommitTransaction();

    m_db.StartTransaction();
    Log(QStringLiteral("Внешние ключи и триггеры..."));
    CreateKeys();
    m_db.CommitTransaction();

    m_db.StartTransaction();
    Log(QStringLiteral("Каталог..."));
    // These five steps share one transaction and must keep this order. Layouts need field and link
    // ids, filters need the named layouts, rows need object ids, and grants need row ids.
    InsertCatalogue();
    InsertLayouts();
    InsertFilters();
    InsertRows();
    InsertGrants();
    m_db.CommitTransaction();
    // Releases the cached insert statements before the fill steps, which do not use the writer.
    m_writer.Clear();

    if (m_opt.Demo) {
        m_db.StartTransaction();
        Log(QStringLiteral("Демонстрационные данные..."));
        const int n = FillDemoDeals(m_db);
        m_db.CommitTransaction();
        Log(QStringLiteral("Записано строк: %1").arg(n));
    }
    if (m_opt.BulkRows > 0) {
        m_db.StartTransaction();
        Log(QStringLiteral("Клиенты для нагрузочных тестов: %1...").arg(m_opt.BulkRows));
        FillBulkClients(m_db, m_opt.BulkRows);
        m_db.CommitTransaction();
    }

    // The guards come last: the rows above are the creator's own.
    m_db.StartTransaction();
    Log(QStringLiteral("Права на сервере..."));
    InstallEngineRights(m_db);
    m_db.CommitTransaction();

    m_db.StartTransaction();
    // The last step: only a database that got this far reads as ready, which is what isHalfBuilt
    // checks.
    WriteDbVersion(*m_db.ibdb, *m_db.ibtrc, kDbVersion, true);
    m_db.CommitTransaction();
}

// Adds lc_ctype=UTF8 unless a parameter already starts with lc_ctype= (in any case), in which case
// the caller's setting stands.
QStringList WithCharset(QStringList params)
{
    bool has = false;
    for (const QString &p : params)
        has = has || p.startsWith(QLatin1String("lc_ctype="), Qt::CaseInsensitive);
    if (!has)
        params << QStringLiteral("lc_ctype=UTF8");
    return params;
}

}  // namespace

namespace {

// Whether the open database is one whose creation stopped on the way: its
// version row says not ready, or it holds no table of its own at all.
bool isHalfBuilt(TDB &ADB)
{
    // Reads the version and the count of non-system tables in a transaction of its own.
    ADB.StartTransaction();
    const TDbVersion v = ReadDbVersion(*ADB.ibdb, *ADB.ibtrc);
    TIBSQL q(ADB.ibdb.get(), ADB.ibtrc.get());
    q.SetText(QStringLiteral("select count(*) from RDB$RELATIONS where coalesce(RDB$SYSTEM_FLAG, 0) = 0"));
    q.ExecQuery();
    const int tables = q.Fields(0).AsInteger();
    q.Close();
    ADB.CommitTransaction();
    return !v.Ready || tables == 0;
}

// Creates the server's database ANAME; one whose creation stopped half way
// is dropped and created again.
void createOnServer(TDB &ADB, const TCreateDbOptions &AOptions)
{
    // Usually the database does not exist yet and is simply created.
    try {
        ADB.ibdb->CreateDatabase(QStringLiteral("UTF8"));
        return;
    } catch (const EIBError &e) {
        // A file that exists; one the server has open is "in use".
        if (!e.ServerText().contains(QString::fromLocal8Bit(std::strerror(EEXIST)), Qt::CaseInsensitive)
            && e.kind() != EIBError::Kind::ObjectInUse)
            throw;
    }
    bool halfBuilt = false;
    // If the existing database cannot be opened or read, it counts as not half built, so it is
    // left alone and the user gets an error.
    try {
        ADB.ibdb->Open();
        halfBuilt = isHalfBuilt(ADB);
    } catch (const EIBError &) {
        halfBuilt = false;
    }
    if (!halfBuilt) {
        if (ADB.ibdb->Connected())
            ADB.ibdb->Close();
        RaiseExceptionPosFmt(
            QStringLiteral("База данных \"%s\" уже существует. База данных не создана, существующая не "
                           "изменена."),
            {AOptions.DatabaseName});
    }
    if (AOptions.Log)
        AOptions.Log(QStringLiteral("База данных %1 уже существует, но её создание не было закончено (прервано); она "
                                    "удаляется и создаётся заново.")
                         .arg(AOptions.DatabaseName));
    try {
        // Only a database judged half built is ever dropped.
        ADB.ibdb->DropDatabase();
    } catch (const EIBError &e) {
        // The killed creation's connection: the server ends it once its
        // last statement has run.
        if (e.kind() != EIBError::Kind::ObjectInUse && !e.ServerText().contains(QLatin1String("in use")))
            throw;
        if (ADB.ibdb->Connected())
            ADB.ibdb->Close();
        RaiseExceptionPosFmt(QStringLiteral("База данных \"%s\" не достроена, но ещё используется: сервер ещё не "
                                            "закончил прерванное создание. Повторите create-db немного позже."),
                             {AOptions.DatabaseName});
    }
    // Created afresh under the same name.
    ADB.ibdb->CreateDatabase(QStringLiteral("UTF8"));
}

}  // namespace

// Example: "/data/x.fdb" with "creating" and pid 1234 gives "/data/x.fdb.creating-1234". The pid
// keeps the names of concurrent runs apart.
QString NameBeside(const QString &APath, const QString &AWhat)
{
    return APath + QLatin1Char('.') + AWhat + QLatin1Char('-') + QString::number(::getpid());
}

// Returns an empty string on success, or else the system's error text. With AReplace, std::rename
// replaces an existing target.
QString RenameFile(const QString &AFrom, const QString &ATo, bool AReplace)
{
    const QByteArray from = QFile::encodeName(AFrom), to = QFile::encodeName(ATo);
    if (AReplace) {
        if (std::rename(from.constData(), to.constData()) == 0)
            return {};
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    // RENAME_NOREPLACE fails with EEXIST when the target exists. EINVAL or ENOSYS mean this rename
    // is not supported here, and the code falls back to link.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return QString::fromLocal8Bit(std::strerror(errno));
    // A file system without the no-replace rename: a hard link fails as
    // well when the name is taken.
    if (::link(from.constData(), to.constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::unlink(from.constData());
    return {};
}

// Checks come first, so the refusals create no file: an empty name, an existing local file, or a
// negative row count.
void CreateVelmarixDatabase(const TCreateDbOptions &AOptions)
{
    const QString &name = AOptions.DatabaseName;
    if (name.trimmed().isEmpty())
        RaiseExceptionPos(QStringLiteral("Не указан файл базы данных."));
    const bool server = IsServerDatabaseName(name);
    if (!server && QFileInfo::exists(name))
        RaiseExceptionPosFmt(QStringLiteral("Файл \"%s\" уже существует. База данных не создана, файл не изменён."),
                             {name});
    if (AOptions.BulkRows < 0)
        RaiseExceptionPos(QStringLiteral("Число строк не может быть отрицательным."));

    // The description is checked before anything is created.
    const TCatalogSource src = ParseCatalogSource(QString::fromUtf8(CatalogSourceText()));

    // A local database is built beside its target and takes its name when done.
    const QString building = server ? name : NameBeside(name, QStringLiteral("creating"));
    // Clears a temporary file with this process's name left over from an earlier run.
    if (!server)
        QFile::remove(building);
    TDB db;
    db.ibdb->DatabaseName = building;
    db.ibdb->Params = WithCharset(AOptions.Params);
    if (server)
        createOnServer(db, AOptions);
    else
        db.ibdb->CreateDatabase(QStringLiteral("UTF8"));
    try {
        // This second transaction stays open over the whole build and is committed only after Run
        // returns.
        db.ibtrs->StartTransaction();
        TBuilder(db, src, AOptions).Run();
        db.ibtrs->Commit();
    } catch (...) {
        // Leave nothing half made behind.
        try {
            if (db.ibtrc->InTransaction())
                db.ibtrc->Rollback();
            if (db.ibtrs->InTransaction())
                db.ibtrs->Rollback();
            // Errors while cleaning up are swallowed, so the original exception is the one
            // rethrown.
            db.ibdb->DropDatabase();
        } catch (...) {
        }
        throw;
    }
    // The connection is closed before the file is renamed.
    db.ibdb->Close();
    if (!server) {
        // A rename that will not replace: if the target name appeared during the build, the built
        // file is removed and the existing one stays.
        const QString failed = RenameFile(building, name, false);
        if (!failed.isEmpty()) {
            QFile::remove(building);
            RaiseExceptionPosFmt(QStringLiteral("База данных не создана: не удалось дать файлу имя \"%s\".\n%s"),
                                 {name, failed});
        }
    }
}
