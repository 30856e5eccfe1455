/*
 * Compares the catalogue (OBJ, FLD and DEP rows) with the engine's system tables and returns one
 * message per mismatch. TChecker reads everything in one read-only concurrency transaction: first
 * the catalogue maps, then the schema maps. It then runs the rules in a fixed order. checkKeys,
 * checkLinks, checkSums and checkGuards record the sequences and triggers they account for in the
 * m_explained sets, so checkSequencesAndTriggers has to run last to report the ones left over. An
 * empty list means the catalogue and schema agree.
 */
#include "schemacheck.h"

#include "db/dbguard.h"
#include "db/refcodes.h"
#include "db/schema.h"
#include "db/tableguard.h"
#include "fldtypes.h"

#include <map>
#include <set>
#include <vector>

namespace {

// ---- what the catalogue says ----------------------------------------------

struct TCatObj {
    // The OBJ_ID, also the key of m_objs.
    int Id = 0;
    QString Table;
    // HasTree marks an object that is grouped by a hierarchy; Tree marks an object that serves as
    // the group object of one.
    bool HasTree = false, Tree = false;
    std::vector<int> Flds;  // FLD_ID of its fields, in id order
};

struct TCatFld {
    // FLD_ID, its owning OBJ_ID and FLD_SIZE; a null value reads as 0.
    int Id = 0, ObjId = 0, Size = 0;
    // TypeSId and TypeCapt come from FLDTYPE and are empty when the type row is missing; SId is
    // FLD_SID, for example Lft on a group object.
    QString Field, TypeSId, TypeCapt, SId;
    // Mapped from TypeSId through the FLDTYPE reference codes; ftNone when no code matches.
    TFldType Type = ftNone;
    bool NotNull = false, Virt = false, Def0 = false;
    // Kept as Variants so that null can be told apart from a value; checkSums tests both for null.
    Variant DepIdAgr, FldIdAgr;
};

struct TCatDep {
    int Id = 0, ParentObjId = 0, FldId = 0;
    // The delete rule's SQL text, uppercased so it compares directly with the engine's rule.
    QString RuleSQL;
    // DEP_DELTR: the link asks for a before-delete trigger on the parent table.
    bool DelTr = false;
};

// ---- what the schema holds --------------------------------------------------

struct TColumn {
    QString Type;  // the domain, or the type written out for a column of its own type
    bool NotNull = false;
    QString Default;  // the default value's text, empty for none
};

struct TTable {
    // Keyed by the column name as the engine stores it.
    std::map<QString, TColumn> Columns;
    // Key columns in segment order; empty when the table has no primary key.
    QStringList PrimaryKey;
};

struct TForeignKey {
    // Both rules uppercased for comparison with the catalogue's rule text and with CASCADE.
    QString Table, RefTable, DeleteRule, UpdateRule;
    // Filled one segment per row, in position order, by two separate queries.
    QStringList Columns, RefColumns;
};

struct TTrigger {
    QString Table;
    // The engine's trigger type number, compared with the constants below.
    int Type = 0;
    // False when RDB$TRIGGER_INACTIVE is set.
    bool Active = true;
};

// Trigger types as the engine numbers them.
constexpr int BeforeDelete = 5;
constexpr int AfterInsert = 2;
constexpr int AfterUpdate = 4;
constexpr int AfterDelete = 6;

// The column kept out of the catalogue on purpose: the password hash.
bool undescribedOnPurpose(const QString &ATable, const QString &AColumn)
{
    // That one table and column pair is exempt from the undescribed-column report.
    return ATable == QLatin1String("USR") && AColumn == QLatin1String("USR_PWHASH");
}

// Null becomes an empty string; the C locale keeps numbers free of locale separators in the
// messages.
QString str(const Variant &AValue) { return AValue.isEmptyOrNull() ? QString() : AValue.toString(QLocale::c()); }
QString trimmed(const Variant &AValue) { return str(AValue).trimmed(); }
// Null becomes 0, so flag() reads a null flag as false.
int num(const Variant &AValue) { return AValue.isEmptyOrNull() ? 0 : int(AValue.toInt()); }
bool flag(const Variant &AValue) { return num(AValue) != 0; }

TFldType fldTypeBySId(const QString &ASId)
{
    // A linear search of the reference codes, limited to the FLDTYPE table.
    for (const TRefCodeIdent &i : RefCodeIdents())
        if (QLatin1String(i.Table) == QLatin1String("FLDTYPE") && QLatin1String(i.SId) == ASId)
            return TFldType(i.Value);
    return ftNone;
}

// The text of a column type the way the messages show it.
QString typeText(int AType, int AScale, int APrecision, int ALength, const QString &ACharset, const QString &ACollation)
{
    // Example: charset UTF8 with collation UNICODE_CI adds " UTF8 UNICODE_CI"; nothing is added
    // when both are empty.
    const QString chars = (ACharset.isEmpty() ? QString() : QLatin1Char(' ') + ACharset)
                          + (ACollation.isEmpty() ? QString() : QLatin1Char(' ') + ACollation);
    // A negative scale on one of the integer storage types is written as numeric. Example: type 8
    // with scale -2 and precision 18 gives numeric(18, 2).
    if (AScale < 0 && (AType == 7 || AType == 8 || AType == 16))
        return FormatStr(QStringLiteral("numeric(%s, %s)"), {APrecision, -AScale});
    switch (AType) {
    case 7: return QStringLiteral("smallint");
    case 8: return QStringLiteral("integer");
    case 16: return QStringLiteral("bigint");
    case 10: return QStringLiteral("float");
    case 27: return QStringLiteral("double precision");
    case 12: return QStringLiteral("date");
    case 13: return QStringLiteral("time");
    case 35: return QStringLiteral("timestamp");
    case 23: return QStringLiteral("boolean");
    case 14: return FormatStr(QStringLiteral("char(%s)"), {ALength}) + chars;
    case 37: return FormatStr(QStringLiteral("varchar(%s)"), {ALength}) + chars;
    case 261: return QStringLiteral("blob");
    // Any type not in the list is shown by its number.
    default: return FormatStr(QStringLiteral("тип %s"), {AType});
    }
}

// What the configurator (CreateField, CreateTable) makes for a field of
// that type; empty for a type that has no column.
QString expectedType(TFldType AType, int ASize)
{
    // The domain each stored field type's column uses, compared directly with the column's domain
    // name.
    switch (AType) {
    case ftPK: return QStringLiteral("PK");
    case ftFK: return QStringLiteral("FK");
    case ftInt: return QStringLiteral("INTEG");
    case ftBoolean: return QStringLiteral("BOOL");
    case ftNum182: return QStringLiteral("NUM182");
    case ftNum183: return QStringLiteral("NUM183");
    case ftNum184: return QStringLiteral("NUM184");
    case ftDate: return QStringLiteral("DATEONLY");
    case ftString:
    // A string type has no domain here: the expected text matches typeText's output for a varchar
    // column. Example: size 50 gives varchar(50) UTF8 UNICODE_CI.
    case ftObjTempl: return FormatStr(QStringLiteral("varchar(%s) UTF8 UNICODE_CI"), {ASize});
    // An empty result means the type has no column; checkColumns then reports the field as one
    // that can only be virtual.
    default: return QString();
    }
}

// "default 0" as the engine keeps it -> "0".
QString defaultValue(const QString &ASource)
{
    // Example: "DEFAULT 0" gives "0"; the prefix test ignores case and mid(7) drops the seven
    // letters of default.
    QString s = ASource.trimmed();
    if (s.startsWith(QLatin1String("default"), Qt::CaseInsensitive))
        s = s.mid(7).trimmed();
    return s;
}

class TChecker {
public:
    // The transaction belongs to the checker; Run starts it and commits it.
    explicit TChecker(TDB &ADB) : m_db(ADB), m_tr(ADB.ibdb.get())
    {
        // One snapshot: every read below sees the same committed state.
        m_tr.Params = {QStringLiteral("read"), QStringLiteral("concurrency")};
    }

    QStringList Run()
    {
        // The transaction is started before the reads, so all of them share the snapshot set up in
        // the constructor.
        m_tr.StartTransaction();
        readCatalogue();
        readSchema();
        // Reading fills the maps the rules use, so readCatalogue and readSchema come first. The
        // explaining rules must run before checkSequencesAndTriggers.
        checkNames();
        checkTables();
        checkColumns();
        checkKeys();
        checkLinks();
        checkSums();
        checkTrees();
        checkGuards();
        checkSequencesAndTriggers();
        m_tr.Commit();
        return m_out;
    }

private:
    TDB &m_db;
    TIBTransaction m_tr;
    // The messages, in the order the rules add them.
    QStringList m_out;

    std::map<int, TCatObj> m_objs;
    std::map<int, TCatFld> m_flds;
    std::map<int, TCatDep> m_deps;

    // Includes tables that have no columns; readSchema creates an entry for every user relation.
    std::map<QString, TTable> m_tables;  // user tables by name
    // Kept apart so that checkTables can say what a missing object's table really is.
    std::set<QString> m_views, m_systemRelations;
    std::map<QString, TForeignKey> m_fks;
    std::set<QString> m_generators;
    std::map<QString, TTrigger> m_triggers;  // user triggers of tables
    // Triggers and sequences that the catalogue accounts for.
    std::set<QString> m_explainedTriggers, m_explainedGenerators;

    void add(const QString &ALine) { m_out << ALine; }

    // Each query runs inside the checker's transaction and returns every row at once.
    QList<VariantList> rows(const QString &ASql)
    {
        TIBSQL q(m_db.ibdb.get(), &m_tr);
        q.SetText(ASql);
        return FetchAllRows(q);
    }

    // ---- reading ----------------------------------------------------------

    void readCatalogue()
    {
        // Each object is keyed by id, with its table name kept as written in the catalogue.
        for (const VariantList &r : rows(QStringLiteral("select OBJ_ID, OBJ_TABLE, OBJ_HASTREE, OBJ_TREE from OBJ"))) {
            TCatObj o;
            o.Id = num(r[0]);
            o.Table = str(r[1]);
            o.HasTree = flag(r[2]);
            o.Tree = flag(r[3]);
            m_objs[o.Id] = o;
        }
        // The left join keeps fields whose type row is missing; they get an empty SId and ftNone.
        // Ordering by id fills each object's Flds in id order.
        for (const VariantList &r :
             rows(QStringLiteral("select F.FLD_ID, F.OBJ_ID, F.FLD_FIELD, T.FLDTYPE_SID, T.FLDTYPE_CAPT, F.FLD_SIZE, "
                                 "F.FLD_NOTNULL, F.FLD_VIRT, F.FLD_DEF0, F.DEP_ID_AGR, F.FLD_ID_AGR, F.FLD_SID "
                                 "from FLD F left join FLDTYPE T on T.FLDTYPE_ID = F.FLDTYPE_ID order by F.FLD_ID"))) {
            TCatFld f;
            f.Id = num(r[0]);
            f.ObjId = num(r[1]);
            f.Field = str(r[2]);
            f.TypeSId = trimmed(r[3]);
            f.TypeCapt = trimmed(r[4]);
            f.Type = fldTypeBySId(f.TypeSId);
            f.Size = num(r[5]);
            f.NotNull = flag(r[6]);
            f.Virt = flag(r[7]);
            f.Def0 = flag(r[8]);
            f.DepIdAgr = r[9];
            f.FldIdAgr = r[10];
            f.SId = trimmed(r[11]);
            m_flds[f.Id] = f;
            // A field whose object is missing stays in m_flds but is attached to no object, so the
            // per-object rules do not see it.
            auto o = m_objs.find(f.ObjId);
            if (o != m_objs.end())
                o->second.Flds.push_back(f.Id);
        }
        // The left join keeps links whose rule row is missing; their rule text is empty.
        for (const VariantList &r :
             rows(QStringLiteral("select D.DEP_ID, D.OBJ_ID, D.FLD_ID, R.FKRULE_SQL, D.DEP_DELTR "
                                 "from DEP D left join FKRULE R on R.FKRULE_ID = D.FKRULE_ID order by D.DEP_ID"))) {
            TCatDep d;
            d.Id = num(r[0]);
            d.ParentObjId = num(r[1]);
            d.FldId = num(r[2]);
            d.RuleSQL = trimmed(r[3]).toUpper();
            d.DelTr = flag(r[4]);
            m_deps[d.Id] = d;
        }
    }

    void readSchema()
    {
        // Each relation goes to exactly one set: system relations first, then views, and every
        // other relation becomes an empty user table.
        for (const VariantList &r : rows(QStringLiteral("select trim(RDB$RELATION_NAME), coalesce(RDB$SYSTEM_FLAG, 0), "
                                                        "iif(RDB$VIEW_BLR is null, 0, 1) from RDB$RELATIONS"))) {
            const QString name = str(r[0]);
            if (flag(r[1]))
                m_systemRelations.insert(name);
            else if (flag(r[2]))
                m_views.insert(name);
            else
                m_tables[name];
        }
        // Columns of user tables only. NOT NULL set on either the column or its domain counts; the
        // column's default wins over the domain's.
        for (const VariantList &r : rows(QStringLiteral(
                 "select trim(RF.RDB$RELATION_NAME), trim(RF.RDB$FIELD_NAME), trim(RF.RDB$FIELD_SOURCE), "
                 "F.RDB$FIELD_TYPE, F.RDB$FIELD_SCALE, F.RDB$FIELD_PRECISION, F.RDB$CHARACTER_LENGTH, "
                 "trim(CS.RDB$CHARACTER_SET_NAME), trim(CO.RDB$COLLATION_NAME), "
                 "iif(coalesce(RF.RDB$NULL_FLAG, 0) = 1 or coalesce(F.RDB$NULL_FLAG, 0) = 1, 1, 0), "
                 "coalesce(RF.RDB$DEFAULT_SOURCE, F.RDB$DEFAULT_SOURCE) "
                 "from RDB$RELATION_FIELDS RF "
                 "join RDB$RELATIONS R on R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME "
                 "join RDB$FIELDS F on F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                 "left join RDB$CHARACTER_SETS CS on CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
                 "left join RDB$COLLATIONS CO on CO.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
                 "and CO.RDB$COLLATION_ID = coalesce(RF.RDB$COLLATION_ID, F.RDB$COLLATION_ID) "
                 "where coalesce(R.RDB$SYSTEM_FLAG, 0) = 0 and R.RDB$VIEW_BLR is null"))) {
            TColumn c;
            const QString source = str(r[2]);
            // Engine-made domains, whose names start with RDB$, stand for a type written directly
            // on the column, so the type is spelled out. A named domain such as the one
            // expectedType returns is kept as its name.
            c.Type = source.startsWith(QLatin1String("RDB$"))
                         ? typeText(num(r[3]), num(r[4]), num(r[5]), num(r[6]), str(r[7]), str(r[8]))
                         : source;
            c.NotNull = flag(r[9]);
            c.Default = defaultValue(str(r[10]));
            // operator[] also creates the table entry if it is somehow missing.
            m_tables[str(r[0])].Columns[str(r[1])] = c;
        }
        for (const VariantList &r : rows(QStringLiteral(
                 "select trim(C.RDB$RELATION_NAME), trim(S.RDB$FIELD_NAME) from RDB$RELATION_CONSTRAINTS C "
                 "join RDB$INDEX_SEGMENTS S on S.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
                 "where C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' order by C.RDB$RELATION_NAME, S.RDB$FIELD_POSITION"))) {
            // Primary keys of relations that are not user tables are ignored.
            auto t = m_tables.find(str(r[0]));
            if (t != m_tables.end())
                t->second.PrimaryKey << str(r[1]);
        }
        // %1 picks whose index segments are read: C gives the foreign key's own columns, P the
        // columns of the unique or primary key it refers to.
        const QString fkFrom = QStringLiteral(
            "from RDB$RELATION_CONSTRAINTS C "
            "join RDB$REF_CONSTRAINTS R on R.RDB$CONSTRAINT_NAME = C.RDB$CONSTRAINT_NAME "
            "join RDB$RELATION_CONSTRAINTS P on P.RDB$CONSTRAINT_NAME = R.RDB$CONST_NAME_UQ "
            "join RDB$INDEX_SEGMENTS S on S.RDB$INDEX_NAME = %1.RDB$INDEX_NAME "
            "where C.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' order by C.RDB$CONSTRAINT_NAME, S.RDB$FIELD_POSITION");
        for (const VariantList &r :
             rows(QStringLiteral("select trim(C.RDB$CONSTRAINT_NAME), trim(C.RDB$RELATION_NAME), "
                                 "trim(P.RDB$RELATION_NAME), trim(R.RDB$DELETE_RULE), "
                                 "trim(R.RDB$UPDATE_RULE), trim(S.RDB$FIELD_NAME) ")
                  + fkFrom.arg(QLatin1Char('C')))) {
            // One row per segment; the same constraint name repeats, and each row appends one
            // column.
            TForeignKey &fk = m_fks[str(r[0])];
            fk.Table = str(r[1]);
            fk.RefTable = str(r[2]);
            fk.DeleteRule = str(r[3]).toUpper();
            fk.UpdateRule = str(r[4]).toUpper();
            fk.Columns << str(r[5]);
        }
        // A second pass over the same constraints fills RefColumns in position order.
        for (const VariantList &r : rows(QStringLiteral("select trim(C.RDB$CONSTRAINT_NAME), trim(S.RDB$FIELD_NAME) ")
                                         + fkFrom.arg(QLatin1Char('P'))))
            m_fks[str(r[0])].RefColumns << str(r[1]);
        // Only user sequences are read.
        for (const VariantList &r : rows(QStringLiteral(
                 "select trim(RDB$GENERATOR_NAME) from RDB$GENERATORS where coalesce(RDB$SYSTEM_FLAG, 0) = 0")))
            m_generators.insert(str(r[0]));
        // Only user triggers on a table; triggers with no relation are left out.
        for (const VariantList &r :
             rows(QStringLiteral("select trim(RDB$TRIGGER_NAME), trim(RDB$RELATION_NAME), RDB$TRIGGER_TYPE, "
                                 "coalesce(RDB$TRIGGER_INACTIVE, 0) from RDB$TRIGGERS "
                                 "where coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$RELATION_NAME is not null"))) {
            TTrigger t;
            t.Table = str(r[1]);
            t.Type = num(r[2]);
            t.Active = !flag(r[3]);
            m_triggers[str(r[0])] = t;
        }
    }

    // ---- helpers ----------------------------------------------------------

    const TCatObj *obj(int AId) const
    {
        auto it = m_objs.find(AId);
        return it == m_objs.end() ? nullptr : &it->second;
    }
    const TCatFld *fld(const Variant &AId) const
    {
        // A null id gives null, just as an unknown id does.
        if (AId.isEmptyOrNull())
            return nullptr;
        auto it = m_flds.find(num(AId));
        return it == m_flds.end() ? nullptr : &it->second;
    }
    // The table of an object as the engine names it.
    QString tableOf(const TCatObj &AObj) const { return AObj.Table.toUpper(); }
    // A field whose object is missing gives an empty table name.
    QString tableOf(const TCatFld &AFld) const
    {
        const TCatObj *o = obj(AFld.ObjId);
        return o ? tableOf(*o) : QString();
    }
    // "TABLE.COLUMN" of a field, for the messages.
    QString name(const TCatFld &AFld) const
    {
        // The field's table and column, both uppercased, for the messages.
        return FormatStr(QStringLiteral("%s.%s"), {tableOf(AFld), AFld.Field.toUpper()});
    }
    const TTable *table(const QString &AName) const
    {
        auto it = m_tables.find(AName);
        return it == m_tables.end() ? nullptr : &it->second;
    }
    const TColumn *column(const TCatFld &AFld) const
    {
        // Null when either the table or the column is missing from the schema.
        const TTable *t = table(tableOf(AFld));
        if (!t)
            return nullptr;
        auto it = t->Columns.find(AFld.Field.toUpper());
        return it == t->Columns.end() ? nullptr : &it->second;
    }
    // The key fields of an object.
    std::vector<const TCatFld *> keys(const TCatObj &AObj) const
    {
        std::vector<const TCatFld *> r;
        for (int id : AObj.Flds)
            if (m_flds.at(id).Type == ftPK)
                r.push_back(&m_flds.at(id));
        return r;
    }
    // The key column of an object; empty unless it has exactly one key field.
    QString keyColumn(const TCatObj &AObj) const
    {
        // Callers treat an empty result as "not comparable" and skip the checks that need a single
        // key column.
        const auto k = keys(AObj);
        return k.size() == 1 ? k.front()->Field.toUpper() : QString();
    }
    // The links standing on a field.
    std::vector<const TCatDep *> linksOf(int AFldId) const
    {
        // A linear scan of all links, each time it is called.
        std::vector<const TCatDep *> r;
        for (const auto &[id, d] : m_deps)
            if (d.FldId == AFldId)
                r.push_back(&d);
        return r;
    }
    // The type caption when there is one, the SId otherwise.
    QString typeName(const TCatFld &AFld) const { return AFld.TypeCapt.isEmpty() ? AFld.TypeSId : AFld.TypeCapt; }

    // ---- the rules --------------------------------------------------------

    // Catalogue names go into statement text and are compared with the
    // engine's: plain identifiers, written as the engine keeps them.
    void checkNames()
    {
        // Each name gets at most one message: invalid first; otherwise a name that is not already
        // upper case, because the engine compares it uppercased.
        auto check = [&](const QString &AName, const QString &AWhat) {
            if (!IsValidIdentifier(AName))
                add(FormatStr(QStringLiteral("Недопустимое имя \"%s\" %s."), {AName, AWhat}));
            else if (AName != AName.toUpper())
                add(FormatStr(QStringLiteral("Имя \"%s\" %s записано не так, как его хранит база данных (\"%s\")."),
                              {AName, AWhat, AName.toUpper()}));
        };
        for (const auto &[id, o] : m_objs)
            check(o.Table, FormatStr(QStringLiteral("в таблице объекта (OBJ_ID=%s)"), {id}));
        // Virtual fields' names are checked as well.
        for (const auto &[id, f] : m_flds)
            check(f.Field, FormatStr(QStringLiteral("в столбце поля (FLD_ID=%s) таблицы \"%s\""), {id, tableOf(f)}));
    }

    void checkTables()
    {
        // Objects grouped by engine table name; used below for duplicates and for tables with no
        // object.
        std::map<QString, std::vector<int>> objsByTable;
        for (const auto &[id, o] : m_objs) {
            const QString t = tableOf(o);
            objsByTable[t].push_back(id);
            // A table that exists needs no message; for one that is missing, the message says
            // whether the name belongs to a system relation, a view, or nothing.
            if (m_tables.count(t))
                continue;
            if (m_systemRelations.count(t))
                add(FormatStr(QStringLiteral("\"%s\" объекта (OBJ_ID=%s) — системная таблица базы данных."), {t, id}));
            else if (m_views.count(t))
                add(FormatStr(QStringLiteral("\"%s\" объекта (OBJ_ID=%s) — представление, а не таблица."), {t, id}));
            else
                add(FormatStr(QStringLiteral("Таблицы \"%s\" объекта (OBJ_ID=%s) в базе данных нет."), {t, id}));
        }
        for (const auto &[t, ids] : objsByTable)
            if (ids.size() > 1) {
                QStringList list;
                for (int id : ids)
                    list << QString::number(id);
                add(FormatStr(QStringLiteral("Таблицу \"%s\" описывают несколько объектов (OBJ_ID=%s)."),
                              {t, list.join(QStringLiteral(", "))}));
            }
        // The database's version row and the sum triggers' marks are the
        // program's own, not the model's.
        for (const auto &[t, table] : m_tables)
            if (!objsByTable.count(t) && t != QLatin1String("DBVER") && t != QLatin1String(SysUpdateTable))
                add(FormatStr(QStringLiteral("Таблица \"%s\" не описана в каталоге: строки OBJ для неё нет."), {t}));
    }

    void checkColumns()
    {
        // Runs per object over its own fields, and only for objects whose table exists.
        for (const auto &[objId, o] : m_objs) {
            const QString t = tableOf(o);
            const TTable *table = this->table(t);
            if (!table)
                continue;  // reported with the tables
            // Uppercased column name mapped to the non-virtual fields on it; used for duplicates
            // and for columns no field describes.
            std::map<QString, std::vector<int>> described;
            for (int id : o.Flds) {
                const TCatFld &f = m_flds.at(id);
                const QString col = f.Field.toUpper();
                const TColumn *c = column(f);
                // A virtual field must not have a column. It is kept out of described, so it is
                // neither counted as a duplicate nor taken as describing the column.
                if (f.Virt) {
                    if (c)
                        add(FormatStr(QStringLiteral("У виртуального поля \"%s\" (FLD_ID=%s) есть столбец в таблице."),
                                      {name(f), id}));
                    continue;
                }
                // Recorded before the type checks, so even a field whose type is then refused
                // still counts as describing its column.
                described[col].push_back(id);
                const QString want = expectedType(f.Type, f.Size);
                if (want.isEmpty()) {
                    add(FormatStr(QStringLiteral("Поле \"%s\" (FLD_ID=%s) типа \"%s\" не может храниться в столбце: "
                                                 "такое поле бывает только виртуальным."),
                                  {name(f), id, typeName(f)}));
                    continue;
                }
                if (!c) {
                    add(FormatStr(
                        QStringLiteral("Поле \"%s\" (FLD_ID=%s) описано в каталоге, но столбца в таблице нет."),
                        {name(f), id}));
                    continue;
                }
                // Example: a ftNum182 field expects the domain NUM182. A column declared directly
                // as numeric reads as numeric(18, 2) and is reported.
                if (c->Type != want)
                    add(FormatStr(
                        QStringLiteral("Столбец \"%s\" имеет тип %s, а поле (FLD_ID=%s) типа \"%s\" требует %s."),
                        {name(f), c->Type, id, typeName(f), want}));
                // Nullability is compared both ways, with a separate message for each direction.
                if (c->NotNull && !f.NotNull)
                    add(FormatStr(QStringLiteral("Столбец \"%s\" объявлен NOT NULL, а поле (FLD_ID=%s) в каталоге "
                                                 "необязательное (FLD_NOTNULL = 0)."),
                                  {name(f), id}));
                else if (!c->NotNull && f.NotNull)
                    add(FormatStr(
                        QStringLiteral("Столбец \"%s\" допускает пустые значения, а поле (FLD_ID=%s) в каталоге "
                                       "обязательное (FLD_NOTNULL = 1)."),
                        {name(f), id}));
                // CreateField gives "default 0" only to the types that take it.
                const bool wantDef0 = f.Def0 && IsZeroDefaultType(f.Type);
                // Example: with default 0 expected, the column's default text must be exactly 0.
                // With it not expected, any default at all is reported, its text included.
                if (wantDef0 && c->Default != QLatin1String("0"))
                    add(FormatStr(
                        QStringLiteral("У столбца \"%s\" нет значения по умолчанию 0, а поле (FLD_ID=%s) в каталоге "
                                       "его требует (FLD_DEF0 = 1)."),
                        {name(f), id}));
                else if (!wantDef0 && !c->Default.isEmpty())
                    add(FormatStr(
                        QStringLiteral("У столбца \"%s\" есть значение по умолчанию \"%s\", а поле (FLD_ID=%s) "
                                       "в каталоге его не задаёт."),
                        {name(f), c->Default, id}));
            }
            // Two or more non-virtual fields on one column are reported once, with all their ids.
            for (const auto &[col, ids] : described)
                if (ids.size() > 1) {
                    QStringList list;
                    for (int id : ids)
                        list << QString::number(id);
                    add(FormatStr(QStringLiteral("Столбец \"%s.%s\" описывают несколько полей (FLD_ID=%s)."),
                                  {t, col, list.join(QStringLiteral(", "))}));
                }
            // Columns no stored field describes are reported, except the one exempted and columns
            // that a virtual field names, since those were reported above.
            for (const auto &[col, c] : table->Columns)
                if (!described.count(col) && !undescribedOnPurpose(t, col)) {
                    // A virtual field on the column is reported above.
                    bool virt = false;
                    for (int id : o.Flds)
                        virt = virt || (m_flds.at(id).Virt && m_flds.at(id).Field.toUpper() == col);
                    if (!virt)
                        add(FormatStr(
                            QStringLiteral("Столбец \"%s.%s\" не описан в каталоге: строки FLD для него нет."),
                            {t, col}));
                }
        }
    }

    // Each object must have exactly one key field, a sequence with that key's name, and a primary
    // key on that single column.
    void checkKeys()
    {
        for (const auto &[objId, o] : m_objs) {
            const QString t = tableOf(o);
            const auto k = keys(o);
            // The sequence is named like the key column (CreateTable).
            for (const TCatFld *f : k)
                m_explainedGenerators.insert(f->Field.toUpper());
            if (k.empty()) {
                add(FormatStr(QStringLiteral("У объекта \"%s\" (OBJ_ID=%s) нет ключевого поля (поля типа PK)."),
                              {t, objId}));
                continue;
            }
            if (k.size() > 1) {
                add(FormatStr(QStringLiteral("У объекта \"%s\" (OBJ_ID=%s) %s ключевых поля, а должно быть одно."),
                              {t, objId, int(k.size())}));
                continue;
            }
            const TCatFld &pk = *k.front();
            const QString col = pk.Field.toUpper();
            if (pk.Virt)
                add(FormatStr(QStringLiteral("Ключевое поле \"%s\" (FLD_ID=%s) отмечено виртуальным."),
                              {name(pk), pk.Id}));
            // The sequence check needs only the catalogue, so it runs even when the table is
            // missing.
            if (!m_generators.count(col))
                add(FormatStr(QStringLiteral("Последовательности \"%s\" для ключа таблицы \"%s\" в базе данных нет."),
                              {col, t}));
            const TTable *table = this->table(t);
            if (!table)
                continue;
            // The primary key must be exactly the one key column; a compound key or a different
            // column is reported with its columns.
            if (table->PrimaryKey.isEmpty())
                add(FormatStr(
                    QStringLiteral("У таблицы \"%s\" нет первичного ключа, а ключевое поле каталога — \"%s\"."),
                    {t, col}));
            else if (table->PrimaryKey != QStringList{col})
                add(FormatStr(
                    QStringLiteral("Первичный ключ таблицы \"%s\" — (%s), а ключевое поле каталога — \"%s\"."),
                    {t, table->PrimaryKey.join(QStringLiteral(", ")), col}));
        }
    }

    // Each link is matched to a foreign key by name and to a delete trigger by table names;
    // afterwards any foreign key left unmatched and any link field without exactly one link is
    // reported.
    void checkLinks()
    {
        std::set<QString> matched;
        for (const auto &[depId, d] : m_deps) {
            const TCatFld *child = fld(Variant(d.FldId));
            const TCatObj *parent = obj(d.ParentObjId);
            if (!child || !parent)
                continue;  // the catalogue's own foreign keys keep these rows whole
            const QString childTable = tableOf(*child), childCol = child->Field.toUpper();
            // parentKey is empty when the parent has no key or several; then the referenced
            // columns are not compared.
            const QString parentTable = tableOf(*parent), parentKey = keyColumn(*parent);
            const QString what =
                FormatStr(QStringLiteral("DEP_ID=%s (\"%s\" → \"%s\")"), {depId, name(*child), parentTable});
            if (child->Virt) {
                add(FormatStr(QStringLiteral("У виртуального поля \"%s\" (FLD_ID=%s) есть связь DEP_ID=%s."),
                              {name(*child), child->Id, depId}));
                continue;
            }
            if (child->Type != ftFK)
                add(FormatStr(QStringLiteral("Связь %s стоит на поле типа \"%s\", а не на ссылке."),
                              {what, typeName(*child)}));

            // The expected constraint name is built from the child table and column. Example: link
            // column UNIT_ID of table GOODS gives FK_GOODS_UNIT_ID.
            const QString fkName = FormatStr(QStringLiteral("FK_%s_%s"), {childTable, childCol});
            auto it = m_fks.find(fkName);
            if (it == m_fks.end()) {
                add(FormatStr(QStringLiteral("Для связи %s нет внешнего ключа \"%s\"."), {what, fkName}));
            } else {
                // Marked matched as soon as it is found, so a foreign key whose parts differ is
                // reported once for the difference and not again as uncatalogued.
                matched.insert(fkName);
                const TForeignKey &fk = it->second;
                if (fk.Table != childTable || fk.Columns != QStringList{childCol})
                    add(FormatStr(QStringLiteral("Внешний ключ \"%s\" стоит на \"%s\" (%s), а связь %s — на \"%s\"."),
                                  {fkName, fk.Table, fk.Columns.join(QStringLiteral(", ")), what, name(*child)}));
                if (fk.RefTable != parentTable || (!parentKey.isEmpty() && fk.RefColumns != QStringList{parentKey}))
                    add(FormatStr(
                        QStringLiteral("Внешний ключ \"%s\" ведёт к \"%s\" (%s), а связь %s — к ключу \"%s.%s\"."),
                        {fkName, fk.RefTable, fk.RefColumns.join(QStringLiteral(", ")), what, parentTable, parentKey}));
                if (fk.DeleteRule != d.RuleSQL)
                    add(FormatStr(QStringLiteral("Внешний ключ \"%s\": правило удаления %s, а связь %s требует %s."),
                                  {fkName, fk.DeleteRule, what, d.RuleSQL}));
                // The update rule is checked against CASCADE for every link, whatever the
                // catalogue says.
                if (fk.UpdateRule != QLatin1String("CASCADE"))
                    add(FormatStr(QStringLiteral("Внешний ключ \"%s\": правило обновления %s, а должно быть CASCADE."),
                                  {fkName, fk.UpdateRule}));
            }

            // Named by the two tables only, so several links between the same pair of tables share
            // one trigger name.
            const QString trigger = FKTriggerName(parentTable, childTable);
            auto tr = m_triggers.find(trigger);
            // A link that asks for the trigger explains it; the trigger must then exist, run
            // before delete on the parent table, and be active.
            if (d.DelTr) {
                m_explainedTriggers.insert(trigger);
                if (tr == m_triggers.end())
                    add(FormatStr(
                        QStringLiteral("У связи %s отмечен триггер удаления (DEP_DELTR), но триггера \"%s\" нет."),
                        {what, trigger}));
                else
                    checkTrigger(trigger, tr->second, parentTable, BeforeDelete, QStringLiteral("связи ") + what);
            } else if (tr != m_triggers.end() && !delTrBetween(d.ParentObjId, child->ObjId)) {
                m_explainedTriggers.insert(trigger);
                add(FormatStr(QStringLiteral("Триггер \"%s\" удаляет подчинённые строки, а у связи %s триггер удаления "
                                             "не отмечен (DEP_DELTR = 0)."),
                              {trigger, what}));
            }
        }
        for (const auto &[fkName, fk] : m_fks)
            if (!matched.count(fkName))
                add(FormatStr(QStringLiteral("Внешний ключ \"%s\" таблицы \"%s\" (%s → %s) не описан в каталоге: "
                                             "строки DEP для него нет."),
                              {fkName, fk.Table, fk.Columns.join(QStringLiteral(", ")), fk.RefTable}));
        // Every stored link field has its link.
        for (const auto &[id, f] : m_flds) {
            // Only stored link fields are checked; each must be the field of exactly one DEP row.
            if (f.Type != ftFK || f.Virt)
                continue;
            const auto links = linksOf(id);
            if (links.empty())
                add(FormatStr(
                    QStringLiteral("У ссылочного поля \"%s\" (FLD_ID=%s) нет связи: строки DEP для него нет."),
                    {name(f), id}));
            else if (links.size() > 1)
                add(FormatStr(QStringLiteral("У ссылочного поля \"%s\" (FLD_ID=%s) %s связи, а должна быть одна."),
                              {name(f), id, int(links.size())}));
        }
    }

    // Whether some link from the parent object to a field of the child
    // object asks for the delete trigger (the trigger is named by the two
    // tables only, so such links share it).
    bool delTrBetween(int AParentObjId, int AChildObjId) const
    {
        // A scan of all links; links whose field is missing cannot match.
        for (const auto &[id, d] : m_deps) {
            const TCatFld *f = fld(Variant(d.FldId));
            if (d.DelTr && d.ParentObjId == AParentObjId && f && f->ObjId == AChildObjId)
                return true;
        }
        return false;
    }

    void checkTrigger(const QString &AName, const TTrigger &ATrigger, const QString &ATable, int AType,
                      const QString &AWhat)
    {
        // Readable names of the four trigger kinds this file expects; any other number is shown as
        // is.
        static const std::map<int, QString> kinds = {{BeforeDelete, QStringLiteral("before delete")},
                                                     {AfterInsert, QStringLiteral("after insert")},
                                                     {AfterUpdate, QStringLiteral("after update")},
                                                     {AfterDelete, QStringLiteral("after delete")}};
        // The three conditions are reported independently, so one trigger can produce up to three
        // messages.
        if (ATrigger.Table != ATable)
            add(FormatStr(QStringLiteral("Триггер \"%s\" %s стоит на таблице \"%s\", а должен на \"%s\"."),
                          {AName, AWhat, ATrigger.Table, ATable}));
        if (ATrigger.Type != AType) {
            const auto k = kinds.find(ATrigger.Type);
            add(FormatStr(
                QStringLiteral("Триггер \"%s\" %s срабатывает %s, а должен %s."),
                {AName, AWhat,
                 k == kinds.end() ? QStringLiteral("по событию ") + QString::number(ATrigger.Type) : k->second,
                 kinds.at(AType)}));
        }
        if (!ATrigger.Active)
            add(FormatStr(QStringLiteral("Триггер \"%s\" %s выключен."), {AName, AWhat}));
    }

    void checkSums()
    {
        for (const auto &[id, f] : m_flds) {
            // A field counts as a sum when either reference is set.
            const bool hasDep = !f.DepIdAgr.isEmptyOrNull(), hasFld = !f.FldIdAgr.isEmptyOrNull();
            if (!hasDep && !hasFld)
                continue;
            const QString what = FormatStr(QStringLiteral("поля суммы \"%s\""), {name(f)});
            // The field is meant as a sum either way: its triggers are its own.
            for (const char *suffix : {"_AI", "_AU", "_AD"})
                m_explainedTriggers.insert(f.Field.toUpper() + QLatin1String(suffix));
            // Exactly one reference set is reported, naming the one present and the one missing,
            // and nothing further is checked for that field.
            if (!hasDep || !hasFld) {
                add(FormatStr(QStringLiteral("У поля суммы \"%s\" (FLD_ID=%s) %s, а %s нет."),
                              {name(f), id,
                               hasDep ? QStringLiteral("есть связь суммы (DEP_ID_AGR)")
                                      : QStringLiteral("есть суммируемое поле (FLD_ID_AGR)"),
                               hasDep ? QStringLiteral("суммируемого поля (FLD_ID_AGR)")
                                      : QStringLiteral("связи суммы (DEP_ID_AGR)")}));
                continue;
            }
            auto dep = m_deps.find(num(f.DepIdAgr));
            // A dangling DEP or FLD reference is skipped without a message.
            if (dep == m_deps.end())
                continue;  // the catalogue's own foreign key keeps it
            const TCatFld *child = fld(Variant(dep->second.FldId));
            const TCatFld *summed = fld(f.FldIdAgr);
            if (!child || !summed)
                continue;
            // The sum link must lead to the sum field's own object, and the summed field must
            // belong to the object of the link's field.
            if (dep->second.ParentObjId != f.ObjId)
                add(FormatStr(
                    QStringLiteral("Связь суммы DEP_ID=%s у поля суммы \"%s\" ведёт не к объекту этого поля."),
                    {dep->first, name(f)}));
            if (summed->ObjId != child->ObjId)
                add(FormatStr(
                    QStringLiteral("Суммируемое поле \"%s\" у поля суммы \"%s\" не принадлежит таблице \"%s\" "
                                   "связи суммы."),
                    {name(*summed), name(f), tableOf(*child)}));
            // The triggers sit on the table of the link field, not on the sum field's own table.
            const QString childTable = tableOf(*child);
            const std::pair<const char *, int> suffixes[] = {
                {"_AI", AfterInsert}, {"_AU", AfterUpdate}, {"_AD", AfterDelete}};
            // Example: sum column TOTAL expects TOTAL_AI after insert, TOTAL_AU after update and
            // TOTAL_AD after delete.
            for (const auto &[suffix, type] : suffixes) {
                const QString trigger = f.Field.toUpper() + QLatin1String(suffix);
                auto tr = m_triggers.find(trigger);
                if (tr == m_triggers.end())
                    add(FormatStr(QStringLiteral("У поля суммы \"%s\" нет триггера \"%s\" на таблице \"%s\"."),
                                  {name(f), trigger, childTable}));
                else
                    checkTrigger(trigger, tr->second, childTable, type, what);
            }
        }
    }

    void checkTrees()
    {
        // Group object -> the hierarchical objects grouped by it.
        std::map<int, std::vector<int>> groupedBy;
        for (const auto &[objId, o] : m_objs) {
            if (!o.HasTree)
                continue;
            std::set<int> groups;
            int groupLinks = 0;
            // Counts this object's stored link fields whose links lead to a group object; the same
            // group can be counted twice.
            for (int fldId : o.Flds) {
                const TCatFld &f = m_flds.at(fldId);
                if (f.Type != ftFK || f.Virt)
                    continue;
                for (const TCatDep *d : linksOf(fldId)) {
                    const TCatObj *p = obj(d->ParentObjId);
                    if (p && p->Tree) {
                        ++groupLinks;
                        groups.insert(p->Id);
                    }
                }
            }
            for (int g : groups)
                groupedBy[g].push_back(objId);
            // Example: two link fields that both lead to group objects give 2 and are reported;
            // none gives 0.
            if (groupLinks != 1)
                add(FormatStr(QStringLiteral("У иерархического объекта \"%s\" (OBJ_ID=%s) %s ссылок на группу "
                                             "(объект-иерархию), а должна быть одна."),
                              {tableOf(o), objId, groupLinks}));
        }
        for (const auto &[objId, o] : m_objs) {
            if (!o.Tree)
                continue;
            const QString t = tableOf(o);
            // operator[] makes an empty entry for a group nobody uses, so it is reported with 0.
            const auto &users = groupedBy[objId];
            if (users.size() != 1) {
                QStringList list;
                for (int id : users)
                    list << tableOf(m_objs.at(id));
                add(FormatStr(
                    QStringLiteral("Объект-иерархия \"%s\" (OBJ_ID=%s) служит группой %s объектам%s, а должен "
                                   "ровно одному."),
                    {t, objId, int(users.size()),
                     list.isEmpty() ? QString()
                                    : FormatStr(QStringLiteral(" (%s)"), {list.join(QStringLiteral(", "))})}));
            }
            // Each group object's root is checked whether or not its user count is right.
            checkRoot(o);
        }
    }

    // The group table holds its root: key 1, left bound 1.
    void checkRoot(const TCatObj &AObj)
    {
        // key is empty unless the group object has exactly one key field.
        const QString t = tableOf(AObj), key = keyColumn(AObj);
        const TCatFld *lft = nullptr;
        int lfts = 0;
        // Fields with SId Lft are counted; exactly one is needed to find the root.
        for (int id : AObj.Flds)
            if (m_flds.at(id).SId == QLatin1String("Lft")) {
                lft = &m_flds.at(id);
                ++lfts;
            }
        if (lfts != 1) {
            add(FormatStr(
                QStringLiteral("У объекта-иерархии \"%s\" (OBJ_ID=%s) %s полей левой границы (FLD_SID = Lft), "
                               "а должно быть одно."),
                {t, AObj.Id, lfts}));
            return;
        }
        // Only names the schema really has reach the statement; the others
        // are reported above.
        if (key.isEmpty() || lft->Virt || !column(*lft) || !table(t) || !table(t)->Columns.count(key)
            || !IsValidIdentifier(t) || !IsValidIdentifier(key) || !IsValidIdentifier(lft->Field))
            return;
        // The root is exactly one row with key 1 and left bound 1, matching the row
        // CompleteHierarchy inserts.
        const QList<VariantList> r = rows(FormatStr(QStringLiteral("select count(*) from %s where %s = 1 and %s = 1"),
                                                    {t, key, lft->Field.toUpper()}));
        if (r.isEmpty() || num(r.first().value(0)) != 1)
            add(FormatStr(
                QStringLiteral("В таблице групп \"%s\" нет корня: строки с ключом %s = 1 и левой границей %s = 1."),
                {t, key, lft->Field.toUpper()}));
    }

    // The guard triggers through which the engine checks the rights: on
    // every table of the catalogue once the database has them, active.
    void checkGuards()
    {
        // The guard checks run only when the function named here is declared in the database;
        // otherwise the whole check is skipped.
        if (rows(QStringLiteral("select count(*) from RDB$FUNCTIONS where RDB$FUNCTION_NAME = 'VMX_FREE'"))
                .value(0)
                .value(0)
                .toInt()
            == 0)
            return;
        std::set<QString> stale;
        std::vector<TStaleGuard> others;
        // Stale guard triggers are collected as names, to be matched against the existing
        // triggers; the other kinds are reported afterwards.
        for (const TStaleGuard &g : StaleGuards(m_db, m_tr))
            if (g.Kind == TStaleGuard::Trigger)
                stale.insert(g.Name);
            else
                others.push_back(g);
        std::set<QString> catalogued;
        for (const auto &[id, o] : m_objs)
            catalogued.insert(tableOf(o));
        // Every user table with a plain name is checked, but a missing trigger is reported only
        // for tables the catalogue describes.
        for (const auto &[t, table] : m_tables) {
            if (!IsValidIdentifier(t))
                continue;
            for (const QString &name : GuardTriggerNames(t)) {
                auto tr = m_triggers.find(name);
                if (tr == m_triggers.end()) {
                    // A table outside the catalogue is named as such above.
                    if (catalogued.count(t))
                        add(FormatStr(QStringLiteral("У таблицы \"%s\" нет триггера \"%s\", через который сервер "
                                                     "проверяет права на её строки."),
                                      {t, name}));
                    continue;
                }
                // A guard trigger that exists is accounted for even when it is stale or inactive,
                // so it is not also reported as unexplained.
                m_explainedTriggers.insert(name);
                if (stale.count(name))
                    add(FormatStr(QStringLiteral("Триггер \"%s\" таблицы \"%s\" проверяет права не так, как велит "
                                                 "каталог (владелец, главная связь, объект)."),
                                  {name, t}));
                if (!tr->second.Active)
                    add(FormatStr(QStringLiteral("Триггер \"%s\" таблицы \"%s\" выключен: сервер не проверяет права "
                                                 "на её строки."),
                                  {name, t}));
            }
        }
        // The read views, the role's rights on the tables themselves, the
        // triggers' rights on the tables they write.
        for (const TStaleGuard &g : others)
            switch (g.Kind) {
            case TStaleGuard::View:
                add(FormatStr(QStringLiteral("Представления \"%s\", через которое рабочие места читают строки "
                                             "таблицы, нет или оно не то, что велит каталог."),
                              {g.Name}));
                break;
            case TStaleGuard::TableRights:
                add(FormatStr(QStringLiteral("Роль рабочих мест может читать саму таблицу \"%s\", а не только её "
                                             "представление."),
                              {g.Name}));
                break;
            case TStaleGuard::TriggerRights:
                // A guard named above gets its rights as it is written again.
                if (stale.count(g.Name))
                    break;
                add(FormatStr(QStringLiteral("Триггеру \"%s\" не даны права на таблицы, которые он читает и "
                                             "изменяет."),
                              {g.Name}));
                break;
            case TStaleGuard::GoneView:
                add(FormatStr(QStringLiteral("Представление \"%s\" осталось от таблицы, которая больше не "
                                             "описана в каталоге как объект данных."),
                              {g.Name}));
                break;
            // Trigger entries went into stale above and are reported with the tables.
            case TStaleGuard::Trigger: break;
            }
    }

    // Sequences and triggers that nothing in the catalogue accounts for.
    void checkSequencesAndTriggers()
    {
        // A sequence counts as explained only when it has the name of some object's key column.
        for (const QString &g : m_generators)
            if (!m_explainedGenerators.count(g))
                add(FormatStr(
                    QStringLiteral("Последовательность \"%s\" не принадлежит ключу ни одного объекта каталога."), {g}));
        // A trigger is left unexplained when it is not a delete trigger a link asks for, a sum
        // trigger, or a guard trigger.
        for (const auto &[name, t] : m_triggers)
            if (!m_explainedTriggers.count(name))
                add(FormatStr(
                    QStringLiteral("Триггер \"%s\" таблицы \"%s\" каталог не объясняет: это не триггер поля суммы "
                                   "и не триггер удаления по связи."),
                    {name, t.Table}));
    }
};

}  // namespace

QStringList CatalogueSchemaMismatches(TDB &ADB)
{
    // Each call builds a fresh checker with empty maps and its own transaction.
    TChecker checker(ADB);
    return checker.Run();
}
