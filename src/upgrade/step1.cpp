// Step 1 -> 2: a database made before versions were recorded gets what a new
// database has had since:
// - sum triggers that count a null as zero and compare the link null-safely;
// - the unique index that holds the one-base-currency rule (UNQ_CURR_BASE);
// - the formula function "Отмеченная запись" (Marked);
// - the defaults of new deals, deal products, payments and shipments (the
//   calculated values of the built-in description that its fields lack);
// - the product groups' root (key 1), also in a database without demo data;
// - reading and writing of every table and sequence for every database user,
//   as the desks on a server need.
// Each part looks first and changes only what is missing or old.

#include "db/dbguard.h"
#include "db/exceptionpos.h"
#include "db/ibsql.h"
#include "db/schema.h"
#include "db/tdb.h"
#include "dbcreate/catsource.h"
#include "dbcreate/dbcreate.h"
#include "steps.h"

#include <map>
#include <memory>

namespace {

using TParams = QList<QPair<QString, Variant>>;

QList<VariantList> Select(TDB &ADB, const QString &ASql, const TParams &AParams = {})
{
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLC());
    q->SetText(ASql);
    for (const auto &p : AParams)
        q->SetParam(p.first, p.second);
    return FetchAllRows(*q);
}

Variant Value(TDB &ADB, const QString &ASql, const TParams &AParams = {})
{
    const QList<VariantList> rows = Select(ADB, ASql, AParams);
    return rows.isEmpty() || rows.front().isEmpty() ? Variant::null() : rows.front().front();
}

int Exec(TDB &ADB, const QString &ASql, const TParams &AParams = {}, bool ADDL = false)
{
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLC());
    q->ParamCheck = !ADDL;
    q->SetText(ASql);
    for (const auto &p : AParams)
        q->SetParam(p.first, p.second);
    q->ExecQuery();
    return q->RowsAffected();
}

void CheckName(const QString &AName)
{
    if (!IsValidIdentifier(AName))
        RaiseExceptionPosFmt(QStringLiteral("Недопустимое имя объекта базы данных \"%s\"."), {AName});
}

bool HasIndex(TDB &ADB, const QString &AName)
{
    return Value(ADB, QStringLiteral("select count(*) from RDB$INDICES where RDB$INDEX_NAME = :N"),
                 {{QStringLiteral("N"), AName}})
               .toInt()
           > 0;
}

bool HasColumn(TDB &ADB, const QString &ATable, const QString &AColumn)
{
    return Value(ADB,
                 QStringLiteral("select count(*) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = :T and "
                                "RDB$FIELD_NAME = :C"),
                 {{QStringLiteral("T"), ATable}, {QStringLiteral("C"), AColumn}})
               .toInt()
           > 0;
}

// A trigger's body as the engine keeps it, from "AS" on, with the blanks
// folded; empty when there is no such trigger on ATable.
QString TriggerBody(TDB &ADB, const QString &AName, const QString &ATable)
{
    const QList<VariantList> rows =
        Select(ADB,
               QStringLiteral("select RDB$TRIGGER_SOURCE from RDB$TRIGGERS where RDB$TRIGGER_NAME = :N and "
                              "RDB$RELATION_NAME = :T"),
               {{QStringLiteral("N"), AName}, {QStringLiteral("T"), ATable}});
    return rows.isEmpty() ? QString() : rows.front().front().toString().simplified();
}

QString StatementBody(const QString &AStatement)
{
    const qsizetype at = AStatement.indexOf(QStringLiteral("\r\nAS\r\n"));
    return at < 0 ? QString() : AStatement.mid(at + 2).simplified();
}

// The one base currency, held by a unique index for saves that race. Two
// base currencies already stored are not guessed about.
bool NeedsBaseCurrencyIndex(TDB &ADB)
{
    return !HasIndex(ADB, QStringLiteral("UNQ_CURR_BASE"))
           && HasColumn(ADB, QStringLiteral("CURR"), QStringLiteral("CURR_BASE"));
}

void CheckOneBaseCurrency(TDB &ADB)
{
    if (!NeedsBaseCurrencyIndex(ADB))
        return;
    const QList<VariantList> bases = Select(
        ADB, QStringLiteral("select CURR_ID, CURR_CODE, CURR_NAME from CURR where CURR_BASE = 1 order by CURR_ID"));
    if (bases.size() <= 1)
        return;
    QStringList names;
    for (const VariantList &b : bases)
        names << QStringLiteral("%1 \"%2\" (код записи %3)")
                     .arg(b[1].toString(), b[2].toString(), QString::number(b[0].toInt()));
    RaiseExceptionPos(QStringLiteral("В базе данных несколько базовых валют: %1. Базовой может быть только одна: "
                                     "снимите отметку \"Базовая\" у лишних валют и запустите обновление снова. "
                                     "База данных не изменена.")
                          .arg(names.join(QStringLiteral(", "))));
}

void OneBaseCurrency(TDB &ADB, const TUpgradeLog &ALog)
{
    if (!NeedsBaseCurrencyIndex(ADB))
        return;
    CheckOneBaseCurrency(ADB);
    Exec(ADB, QStringLiteral("create unique index UNQ_CURR_BASE on CURR computed by (iif(CURR_BASE = 1, 1, null))"), {},
         true);
    if (ALog)
        ALog(QStringLiteral("  индекс одной базовой валюты создан"));
}

// Code rows of the built-in description that the database lacks (the
// formula function "Отмеченная запись" among them).
void CodeRows(TDB &ADB, const TCatalogSource &ASrc, TRowWriter &AWriter, const TUpgradeLog &ALog)
{
    int added = 0;
    for (const TSrcCode &c : ASrc.Codes) {
        CheckName(c.Table);
        const QString sidCol = c.Table + QStringLiteral("_SID");
        if (Value(ADB, QStringLiteral("select count(*) from %1 where %2 = :SID").arg(c.Table, sidCol),
                  {{QStringLiteral("SID"), c.SId}})
                .toInt()
            > 0)
            continue;
        TValues v{{sidCol, c.SId}};
        if (c.Table == QLatin1String("FKRULE")) {
            v.append({QStringLiteral("FKRULE_SQL"), c.SQL});
            v.append({QStringLiteral("FKRULE_CAPT"), c.Capt});
        } else if (c.Table == QLatin1String("ACC")) {
            v.append({QStringLiteral("ACC_NAME"), c.Capt});
        } else {
            v.append({c.Table + QStringLiteral("_CAPT"), c.Capt});
        }
        AWriter.Insert(c.Table, v);
        ++added;
        if (ALog)
            ALog(QStringLiteral("  код %1 \"%2\" (%3) добавлен").arg(c.Table, c.SId, c.Capt));
    }
    Q_UNUSED(added);
}

// A formula tree node before it is written (as the creation tool numbers
// and writes it).
struct TNode {
    TValues Values;
    std::vector<TNode> Kids;
    std::vector<int> PathFldIds;
    int Lft = 0, Rgt = 0;
};

class TFormulaWriter {
public:
    TFormulaWriter(TDB &ADB, const TCatalogSource &ASrc, TRowWriter &AWriter) : m_db(ADB), m_src(ASrc), m_w(AWriter) {}

    // Writes AField's formula tree when the database's field has none;
    // false when a field, link or function it names is not in the database
    // (an administrator changed the object), so the formula is left out.
    bool Write(const TSrcObject &AObj, const TSrcField &AField, int AFldId)
    {
        m_missing = false;
        TNode root = Node(AObj, AFldId, *AField.Formula);
        if (m_missing)
            return false;
        int counter = 1;
        Number(root, counter);
        WriteNode(root);
        return true;
    }

    int FldId(const QString &ATable, const QString &AField)
    {
        const Variant id =
            Value(m_db,
                  QStringLiteral("select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID where O.OBJ_TABLE = :T "
                                 "and F.FLD_FIELD = :F"),
                  {{QStringLiteral("T"), ATable}, {QStringLiteral("F"), AField}});
        return id.isNull() ? 0 : int(id.toInt());
    }

private:
    TDB &m_db;
    const TCatalogSource &m_src;
    TRowWriter &m_w;
    bool m_missing = false;

    TNode Node(const TSrcObject &AObj, int AFldId, const TSrcTreeNode &ANode)
    {
        TNode t;
        t.Values.append({QStringLiteral("FLD_ID"), AFldId});
        if (!ANode.Func.isEmpty()) {
            const Variant func = Value(m_db, QStringLiteral("select FRMLFUNC_ID from FRMLFUNC where FRMLFUNC_SID = :S"),
                                       {{QStringLiteral("S"), ANode.Func}});
            if (func.isNull())
                m_missing = true;
            t.Values.append({QStringLiteral("FRMLFUNC_ID"), func});
            for (const TSrcTreeNode &c : ANode.Children)
                t.Kids.push_back(Node(AObj, AFldId, c));
            t.Values.append({QStringLiteral("FRMLTREE_HASPATH"), 0});
        } else if (!ANode.Path.isEmpty()) {
            const TSrcObject *cur = &AObj;
            int last = 0;
            for (int i = 0; i < ANode.Path.size() && cur; ++i) {
                const int id = FldId(cur->Table, ANode.Path[i]);
                if (id == 0) {
                    m_missing = true;
                    break;
                }
                if (i + 1 < ANode.Path.size()) {
                    t.PathFldIds.push_back(id);
                    const TSrcField *f = cur->FieldByName(ANode.Path[i]);
                    cur = f ? m_src.ObjectByTable(f->Ref) : nullptr;
                    if (!cur)
                        m_missing = true;
                } else {
                    last = id;
                }
            }
            t.Values.append({QStringLiteral("FLD_ID_VALUE"), last});
            t.Values.append({QStringLiteral("FRMLTREE_HASPATH"), t.PathFldIds.empty() ? 0 : 1});
        } else {
            double v = 0;
            if (!TryStrToFloat(ANode.Value, v, QLocale::c()))
                RaiseExceptionPosFmt(QStringLiteral("Недопустимая константа формулы \"%s\"."), {ANode.Value});
            t.Values.append({QStringLiteral("FRMLTREE_VALUE"), v});
            t.Values.append({QStringLiteral("FRMLTREE_HASPATH"), 0});
        }
        return t;
    }

    static void Number(TNode &ANode, int &ACounter)
    {
        ANode.Lft = ACounter++;
        for (TNode &k : ANode.Kids)
            Number(k, ACounter);
        ANode.Rgt = ACounter++;
    }

    void WriteNode(TNode &ANode)
    {
        TValues v = ANode.Values;
        v.append({QStringLiteral("FRMLTREE_LFT"), ANode.Lft});
        v.append({QStringLiteral("FRMLTREE_RGT"), ANode.Rgt});
        const int id = m_w.Insert(QStringLiteral("FRMLTREE"), v);
        for (int f : ANode.PathFldIds)
            m_w.Insert(QStringLiteral("FRMLTRPT"),
                       {{QStringLiteral("FRMLTREE_ID"), id}, {QStringLiteral("FLD_ID"), f}});
        for (TNode &k : ANode.Kids)
            WriteNode(k);
    }
};

// Calculated values of the built-in description that the database's fields
// lack: the defaults of new deals (today, the manager, the base currency),
// of deal products (the product's price), of payments and shipments. A
// field that already has a formula keeps it.
void FormulaDefaults(TDB &ADB, const TCatalogSource &ASrc, TRowWriter &AWriter, const TUpgradeLog &ALog)
{
    TFormulaWriter writer(ADB, ASrc, AWriter);
    for (const auto &o : ASrc.Objects)
        for (const auto &f : o->Fields) {
            if (!f->Formula || f->Hidden)
                continue;
            const int fld = writer.FldId(o->Table, f->Field);
            if (fld == 0)
                continue;
            const QList<VariantList> now =
                Select(ADB,
                       QStringLiteral("select F.FLD_HASFRML, (select count(*) from FRMLTREE T where T.FLD_ID = "
                                      "F.FLD_ID) from FLD F where F.FLD_ID = :ID"),
                       {{QStringLiteral("ID"), fld}});
            if (now.isEmpty() || now.front()[0].toInt() != 0 || now.front()[1].toInt() != 0)
                continue;
            if (!writer.Write(*o, *f, fld)) {
                if (ALog)
                    ALog(QStringLiteral("  формула %1.%2 пропущена: объект изменён").arg(o->Table, f->Field));
                continue;
            }
            Exec(ADB, QStringLiteral("update FLD set FLD_HASFRML = 1 where FLD_ID = :ID"),
                 {{QStringLiteral("ID"), fld}});
            if (ALog)
                ALog(QStringLiteral("  значение по умолчанию %1.%2 = %3").arg(o->Table, f->Field, f->FormulaText));
        }
}

// The roots of the hierarchies the built-in description gives every
// database (the product groups' root): key 1, bounds 1 and 2 in an empty
// table. The demo's old root keeps its key and gets the name it has now
// unless someone renamed it.
void TreeRoots(TDB &ADB, const TCatalogSource &ASrc, const TUpgradeLog &ALog, bool ACheckOnly = false)
{
    // The names the first databases gave these roots.
    static const std::map<QString, QString> oldNames = {{QStringLiteral("PRODGRP"), QStringLiteral("Все товары")}};
    for (const TSrcRow &r : ASrc.Rows) {
        const TSrcObject *o = ASrc.ObjectByTable(r.Table);
        if (r.Demo || !o || !o->Tree || !r.Parent.isEmpty())
            continue;
        const TSrcField *lft = o->FieldBySId(QStringLiteral("Lft"));
        const TSrcField *rgt = o->FieldBySId(QStringLiteral("Rgt"));
        if (!lft || !rgt)
            continue;
        const QString table = o->Table, key = o->PKField();
        CheckName(table);
        CheckName(key);
        CheckName(lft->Field);
        CheckName(rgt->Field);
        const QList<VariantList> root =
            Select(ADB, QStringLiteral("select %1 from %2 where %3 = 1").arg(lft->Field, table, key));
        if (!root.isEmpty()) {
            if (root.front()[0].toInt() != 1)
                RaiseExceptionPos(QStringLiteral("В таблице %1 запись с кодом 1 не корень иерархии (левая граница %2). "
                                                 "Исправьте иерархию и запустите обновление снова.")
                                      .arg(table)
                                      .arg(root.front()[0].toInt()));
            if (ACheckOnly)
                continue;
            const auto old = oldNames.find(table);
            for (const auto &[col, text] : r.Values) {
                if (old == oldNames.end() || !o->FieldByName(col))
                    continue;
                CheckName(col);
                const int n =
                    Exec(ADB, QStringLiteral("update %1 set %2 = :NEW where %3 = 1 and %2 = :OLD").arg(table, col, key),
                         {{QStringLiteral("NEW"), text}, {QStringLiteral("OLD"), old->second}});
                if (n > 0 && ALog)
                    ALog(QStringLiteral("  корень %1 назван \"%2\"").arg(table, text));
            }
            continue;
        }
        const int count = int(Value(ADB, QStringLiteral("select count(*) from %1").arg(table)).toInt());
        if (count > 0)
            RaiseExceptionPos(QStringLiteral("В таблице %1 есть записи (%2), но нет корня иерархии с кодом 1. "
                                             "Обновление не знает, как их расположить; база данных не изменена.")
                                  .arg(table)
                                  .arg(count));
        if (ACheckOnly)
            continue;
        QStringList cols{key, lft->Field, rgt->Field},
            params{QStringLiteral(":K"), QStringLiteral(":L"), QStringLiteral(":R")};
        TParams values{{QStringLiteral("K"), 1}, {QStringLiteral("L"), 1}, {QStringLiteral("R"), 2}};
        int i = 0;
        for (const auto &[col, text] : r.Values) {
            CheckName(col);
            cols << col;
            const QString p = QStringLiteral("V%1").arg(i++);
            params << QLatin1Char(':') + p;
            values.append({p, Variant(text)});
        }
        Exec(ADB,
             QStringLiteral("insert into %1 (%2) values (%3)")
                 .arg(table, cols.join(QStringLiteral(", ")), params.join(QStringLiteral(", "))),
             values);
        // The key came from no sequence: it moves past it, as the creation
        // tool's would have.
        const qint64 seq = Value(ADB, QStringLiteral("select gen_id(%1, 0) from RDB$DATABASE").arg(key)).toInt();
        if (seq < 1)
            Value(ADB, QStringLiteral("select gen_id(%1, %2) from RDB$DATABASE").arg(key).arg(1 - seq));
        if (ALog)
            ALog(QStringLiteral("  корень иерархии %1 добавлен").arg(table));
    }
}

// Every table and sequence open to every database user (the desks' users
// on a server), as CreateTable grants them now.
void Grants(TDB &ADB, const TUpgradeLog &ALog)
{
    const QList<VariantList> tables =
        Select(ADB, QStringLiteral("select trim(R.RDB$RELATION_NAME) from RDB$RELATIONS R where "
                                   "coalesce(R.RDB$SYSTEM_FLAG, 0) = 0 and R.RDB$VIEW_BLR is null and "
                                   "R.RDB$RELATION_NAME <> 'DBVER' and not exists (select 1 from "
                                   "RDB$USER_PRIVILEGES P where P.RDB$RELATION_NAME = R.RDB$RELATION_NAME and "
                                   "P.RDB$USER = 'PUBLIC' and P.RDB$PRIVILEGE = 'S') order by 1"));
    const QList<VariantList> sequences =
        Select(ADB, QStringLiteral("select trim(G.RDB$GENERATOR_NAME) from RDB$GENERATORS G where "
                                   "coalesce(G.RDB$SYSTEM_FLAG, 0) = 0 and not exists (select 1 from "
                                   "RDB$USER_PRIVILEGES P where P.RDB$RELATION_NAME = G.RDB$GENERATOR_NAME and "
                                   "P.RDB$USER = 'PUBLIC' and P.RDB$PRIVILEGE = 'G') order by 1"));
    for (const VariantList &t : tables) {
        CheckName(t[0].toString());
        Exec(ADB,
             QStringLiteral("grant select, insert, update, delete, references on %1 to public").arg(t[0].toString()),
             {}, true);
    }
    for (const VariantList &s : sequences) {
        CheckName(s[0].toString());
        Exec(ADB, QStringLiteral("grant usage on sequence %1 to public").arg(s[0].toString()), {}, true);
    }
    if (ALog && (!tables.isEmpty() || !sequences.isEmpty()))
        ALog(QStringLiteral("  права всех пользователей базы: таблиц %1, последовательностей %2")
                 .arg(tables.size())
                 .arg(sequences.size()));
}

}  // namespace

// Sum fields: the three triggers of each (the catalogue's own sum fields,
// the ones administrators added too) are written again where their body is
// not the one CreateField makes now.
void RewriteSumTriggers(TDB &ADB, const TUpgradeLog &ALog, bool AMarkRows)
{
    // The key field of an object is the one of type PK.
    const QList<VariantList> sums =
        Select(ADB, QStringLiteral("select O.OBJ_TABLE, F.FLD_FIELD, CO.OBJ_TABLE, CF.FLD_FIELD, AF.FLD_FIELD, "
                                   "(select first 1 K.FLD_FIELD from FLD K join FLDTYPE KT on KT.FLDTYPE_ID = "
                                   "K.FLDTYPE_ID where K.OBJ_ID = O.OBJ_ID and KT.FLDTYPE_SID = 'PK') "
                                   "from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID "
                                   "join DEP D on D.DEP_ID = F.DEP_ID_AGR "
                                   "join FLD CF on CF.FLD_ID = D.FLD_ID join OBJ CO on CO.OBJ_ID = CF.OBJ_ID "
                                   "join FLD AF on AF.FLD_ID = F.FLD_ID_AGR "
                                   "order by F.FLD_ID"));
    int replaced = 0;
    for (const VariantList &r : sums) {
        const QString table = r[0].toString(), field = r[1].toString(), agrTable = r[2].toString();
        const QString childField = r[3].toString(), agrField = r[4].toString(), pkField = r[5].toString();
        if (pkField.isEmpty())
            RaiseExceptionPos(
                QStringLiteral("У объекта %1 в каталоге нет ключевого поля: триггеры суммы %1.%2 не обновлены.")
                    .arg(table, field));
        const QStringList statements =
            SumTriggerStatements(table, field, agrTable, agrField, pkField, childField, true, AMarkRows);
        static const char *const suffixes[] = {"_AI", "_AD", "_AU"};
        for (int i = 0; i < statements.size(); ++i) {
            const QString name = field + QLatin1String(suffixes[i]);
            if (TriggerBody(ADB, name, agrTable) == StatementBody(statements[i]))
                continue;
            Exec(ADB, statements[i], {}, true);
            ++replaced;
        }
    }
    if (ALog)
        ALog(QStringLiteral("  триггеры сумм: %1 из %2 переписаны").arg(replaced).arg(sums.size() * 3));
}

void CheckUpgradeStep1(TDB &ADB)
{
    CheckOneBaseCurrency(ADB);
    const TCatalogSource src = ParseCatalogSource(QString::fromUtf8(CatalogSourceText()));
    TreeRoots(ADB, src, nullptr, true);
}

void ApplyUpgradeStep1(TDB &ADB, const TUpgradeLog &ALog)
{
    const TCatalogSource src = ParseCatalogSource(QString::fromUtf8(CatalogSourceText()));
    TRowWriter writer(ADB);
    RewriteSumTriggers(ADB, ALog, false);
    OneBaseCurrency(ADB, ALog);
    CodeRows(ADB, src, writer, ALog);
    FormulaDefaults(ADB, src, writer, ALog);
    TreeRoots(ADB, src, ALog);
    Grants(ADB, ALog);
}
