#include "schema.h"

#include "tableguard.h"

namespace {

// Names go into statement text, so only plain identifiers pass.
void CheckNames(const char *AMethod, std::initializer_list<QString> ANames)
{
    for (const QString &n : ANames)
        if (!IsValidIdentifier(n))
            RaiseExceptionPosFmt(QStringLiteral("TDB.%s: Недопустимое имя \"%s\"."), {QString::fromLatin1(AMethod), n});
}

// Runs the session's IBSQLC with the given text (parameters off for
// trigger bodies).
void ExecDDL(TDB &ADB, const QString &AText, bool ATrigger = false)
{
    if (ATrigger) {
        ExecGuardStatement(ADB, AText);
        return;
    }
    TIBSQL &q = *ADB.IBSQLC;
    q.SetText(AText);
    q.ExecQuery();
}

}  // namespace

QString FKTriggerName(const QString &AParentTable, const QString &AChildTable)
{
    return FormatStr(QStringLiteral("FK_%s_%s_BD0"), {AParentTable, AChildTable});
}

void CreateTable(TDB &ADB, const QString &ATable, const QString &APKField)
{
    CheckNames("CreateTable", {ATable, APKField});
    ExecDDL(ADB, FormatStr(QStringLiteral("create table %s (%s PK NOT NULL)"), {ATable, APKField}));
    ExecDDL(ADB,
            FormatStr(QStringLiteral("alter table %s add constraint PK_%s primary key (%1:s)"), {ATable, APKField}));
    ExecDDL(ADB, FormatStr(QStringLiteral("create sequence %s"), {APKField}));
    // The desks' role reads and writes its rows through the guard triggers
    // that check every change against the rights; only administrators
    // change its structure.
    GuardNewTable(ADB, ATable, APKField);
}

void DropTable(TDB &ADB, const QString &ATable, const QString &APKField)
{
    CheckNames("DropTable", {ATable, APKField});
    // No other table's guard may read it any more.
    RefreshGuardsWithout(ADB, ATable);
    ExecDDL(ADB, FormatStr(QStringLiteral("drop table %s"), {ATable}));
    ExecDDL(ADB, FormatStr(QStringLiteral("drop sequence %s"), {APKField}));
}

void CreateField(TDB &ADB, const QString &ATable, const QString &AField, bool ANotNull, bool ADef0, TFldType AFldType,
                 int ASize, const QString &AAgrTable, const QString &AAgrField, const QString &APKField,
                 const QString &AAgrChildField)
{
    if (AFldType == ftNone || AFldType == ftFormula)
        RaiseExceptionPosFmt(QStringLiteral("TDB.CreateField: Неизвестный тип поля \"%s\"."),
                             {ADB.FldTypeToCapt(AFldType)});
    CheckNames("CreateField", {ATable, AField});
    if (!AAgrTable.isEmpty())
        CheckNames("CreateField", {AAgrTable, AAgrField, APKField, AAgrChildField});

    const QString NN = ANotNull ? QStringLiteral("not null") : QString();
    const QString D0 = ADef0 ? QStringLiteral("default 0") : QString();
    QString text;
    switch (AFldType) {
    case ftPK: break;
    case ftString:
    case ftObjTempl:
        text = FormatStr(QStringLiteral("alter table %s add %s varchar(%d) character set UTF8 %s collate UNICODE_CI"),
                         {ATable, AField, ASize, NN});
        break;
    case ftFK: text = FormatStr(QStringLiteral("alter table %s add %s FK %s"), {ATable, AField, NN}); break;
    case ftInt: text = FormatStr(QStringLiteral("alter table %s add %s INTEG %s %s"), {ATable, AField, D0, NN}); break;
    case ftBoolean:
        text = FormatStr(QStringLiteral("alter table %s add %s BOOL %s %s"), {ATable, AField, D0, NN});
        break;
    case ftNum182:
        text = FormatStr(QStringLiteral("alter table %s add %s NUM182 %s %s"), {ATable, AField, D0, NN});
        break;
    case ftNum183:
        text = FormatStr(QStringLiteral("alter table %s add %s NUM183 %s %s"), {ATable, AField, D0, NN});
        break;
    case ftNum184:
        text = FormatStr(QStringLiteral("alter table %s add %s NUM184 %s %s"), {ATable, AField, D0, NN});
        break;
    case ftDate: text = FormatStr(QStringLiteral("alter table %s add %s DATEONLY %s"), {ATable, AField, NN}); break;
    default:
        RaiseExceptionPosFmt(QStringLiteral("TDB.CreateField: Неизвестный тип поля \"%s\"."),
                             {ADB.FldTypeToCapt(AFldType)});
    }
    if (!text.isEmpty())
        ExecDDL(ADB, text);
    if (!AAgrTable.isEmpty()) {
        // A database with the engine's rights gets the triggers that mark
        // their rows, and their grant on the marks (one being made gets the
        // grants with the rest of its rights).
        const bool marks = HasEngineRightsBase(ADB);
        for (const QString &trg :
             SumTriggerStatements(ATable, AField, AAgrTable, AAgrField, APKField, AAgrChildField, false, marks))
            ExecDDL(ADB, trg, true);
        if (marks && HasEngineRights(ADB))
            for (const QString &g : SumTriggerGrantStatements(AField))
                ExecDDL(ADB, g);
    }
    // The desks read the new column through the table's read view, the
    // guard's test of a changed row asks for it, and a sum's triggers get
    // their rights on the master.
    RefreshGuards(ADB);
}

QStringList SumTriggerStatements(const QString &ATable, const QString &AField, const QString &AAgrTable,
                                 const QString &AAgrField, const QString &APKField, const QString &AAgrChildField,
                                 bool AReplace, bool AMarkRows)
{
    CheckNames("SumTriggerStatements", {ATable, AField, AAgrTable, AAgrField, APKField, AAgrChildField});
    const QString create = AReplace ? QStringLiteral("CREATE OR ALTER trigger %s_%s for %s")
                                    : QStringLiteral("CREATE trigger %s_%s for %s");
    // AField (in ATable) is the sum of AAgrField over the rows of AAgrTable
    // whose AAgrChildField points at the row. Null child values count as 0
    // and a null sum is taken as 0, so a change to or from null is not lost;
    // the link column is compared null-safely as well. The row is marked in
    // VMX_SYSUPD while it is changed: the change is the database's own, not
    // the user's, and the row's guard lets it through.
    auto update = [&](const QString &AIndent, const QString &ASet, const QString &ARow) {
        const QString id = ARow + QLatin1Char('.') + AAgrChildField;
        if (!AMarkRows)
            return QStringList{
                AIndent + FormatStr(QStringLiteral("  update %s T"), {ATable}),
                AIndent + FormatStr(QStringLiteral("  set T.%s = %s"), {AField, ASet}),
                AIndent + FormatStr(QStringLiteral("  where T.%s = %s;"), {APKField, id}),
            };
        return QStringList{
            AIndent + QStringLiteral("begin"),
            AIndent + FormatStr(QStringLiteral("  insert into VMX_SYSUPD (TBL, ID) values ('%s', %s);"), {ATable, id}),
            AIndent + FormatStr(QStringLiteral("  update %s T"), {ATable}),
            AIndent + FormatStr(QStringLiteral("  set T.%s = %s"), {AField, ASet}),
            AIndent + FormatStr(QStringLiteral("  where T.%s = %s;"), {APKField, id}),
            AIndent + FormatStr(QStringLiteral("  delete from VMX_SYSUPD where TBL = '%s' and ID = %s;"), {ATable, id}),
            AIndent + QStringLiteral("end"),
        };
    };
    const QString sum = FormatStr(QStringLiteral("coalesce(T.%s, 0)"), {AField});
    QStringList ai = {
        FormatStr(create, {AField, QStringLiteral("AI"), AAgrTable}),
        QStringLiteral("active after insert position 0"),
        QStringLiteral("AS"),
        QStringLiteral("begin"),
        FormatStr(QStringLiteral("  if (coalesce(NEW.%s, 0) <> 0) then"), {AAgrField}),
    };
    ai << update(QStringLiteral("  "), sum + FormatStr(QStringLiteral(" + NEW.%s"), {AAgrField}), QStringLiteral("NEW"))
       << QStringLiteral("end");
    QStringList ad = {
        FormatStr(create, {AField, QStringLiteral("AD"), AAgrTable}),
        QStringLiteral("active after delete position 0"),
        QStringLiteral("AS"),
        QStringLiteral("begin"),
        FormatStr(QStringLiteral("  if (coalesce(OLD.%s, 0) <> 0) then"), {AAgrField}),
    };
    ad << update(QStringLiteral("  "), sum + FormatStr(QStringLiteral(" - OLD.%s"), {AAgrField}), QStringLiteral("OLD"))
       << QStringLiteral("end");
    QStringList au = {
        FormatStr(create, {AField, QStringLiteral("AU"), AAgrTable}),
        QStringLiteral("active after update position 0"),
        QStringLiteral("AS"),
        QStringLiteral("begin"),
        FormatStr(QStringLiteral("  if (NEW.%s is not distinct from OLD.%s) then"), {AAgrChildField, AAgrChildField}),
        QStringLiteral("  begin"),
        FormatStr(QStringLiteral("    if (NEW.%s is distinct from OLD.%s) then"), {AAgrField, AAgrField}),
    };
    au << update(
        QStringLiteral("    "),
        sum + FormatStr(QStringLiteral(" + coalesce(NEW.%s, 0) - coalesce(OLD.%s, 0)"), {AAgrField, AAgrField}),
        QStringLiteral("NEW"))
       << QStringLiteral("  end") << QStringLiteral("  else") << QStringLiteral("  begin")
       << FormatStr(QStringLiteral("    if (coalesce(OLD.%s, 0) <> 0) then"), {AAgrField})
       << update(QStringLiteral("    "), sum + FormatStr(QStringLiteral(" - OLD.%s"), {AAgrField}),
                 QStringLiteral("OLD"))
       << FormatStr(QStringLiteral("    if (coalesce(NEW.%s, 0) <> 0) then"), {AAgrField})
       << update(QStringLiteral("    "), sum + FormatStr(QStringLiteral(" + NEW.%s"), {AAgrField}),
                 QStringLiteral("NEW"))
       << QStringLiteral("  end") << QStringLiteral("end");
    // Lines end as the statement's own lines do (TIBSQL::Text), so the
    // source the engine keeps is the same however the trigger was made.
    const QString eol = QStringLiteral("\r\n");
    return {ai.join(eol), ad.join(eol), au.join(eol)};
}

void DropField(TDB &ADB, const QString &ATable, const QString &AField)
{
    CheckNames("DropField", {ATable, AField});
    // A guard that reads the column (an owner, a main link) no longer does.
    RefreshGuardsWithout(ADB, ATable, AField);
    ExecDDL(ADB, FormatStr(QStringLiteral("alter table %s drop %s"), {ATable, AField}));
    RefreshGuardsAfterDrop(ADB, ATable, AField);
}

void DropSumTriggers(TDB &ADB, const QString &AField)
{
    CheckNames("DropSumTriggers", {AField});
    for (const char *suffix : {"_AI", "_AU", "_AD"})
        ExecDDL(ADB, QStringLiteral("drop trigger ") + AField + QLatin1String(suffix));
}

void AlterFieldSize(TDB &ADB, const QString &ATable, const QString &AField, int ASize)
{
    CheckNames("AlterFieldSize", {ATable, AField});
    if (ASize <= 0)
        RaiseExceptionPosFmt(QStringLiteral("TDB.AlterFieldSize: Недопустимый размер %d."), {ASize});
    // The column keeps its character set and collation.
    ExecDDL(ADB, FormatStr(QStringLiteral("alter table %s alter %s type varchar(%d) character set UTF8"),
                           {ATable, AField, ASize}));
}

void SetFieldNotNull(TDB &ADB, const QString &ATable, const QString &AField, bool ANotNull)
{
    CheckNames("SetFieldNotNull", {ATable, AField});
    ExecDDL(ADB, FormatStr(QStringLiteral("alter table %s alter %s %s not null"),
                           {ATable, AField, ANotNull ? QStringLiteral("set") : QStringLiteral("drop")}));
}

void SetFieldDefault0(TDB &ADB, const QString &ATable, const QString &AField, bool ADef0)
{
    CheckNames("SetFieldDefault0", {ATable, AField});
    ExecDDL(ADB, FormatStr(ADef0 ? QStringLiteral("alter table %s alter %s set default 0")
                                 : QStringLiteral("alter table %s alter %s drop default"),
                           {ATable, AField}));
}

void CreateFK(TDB &ADB, const QString &AChildObjTable, const QString &AParentObjTable, const QString &AChildField,
              const QString &AParentObjPKField, TFKRule AFKRule)
{
    CheckNames("CreateFK", {AChildObjTable, AParentObjTable, AChildField, AParentObjPKField});
    const QString rule = ADB.FKRuleToSQL(AFKRule);
    // The rule text comes from the FKRULE table; it is one of the SQL
    // delete actions, nothing else may reach the statement.
    static const QStringList allowed = {QStringLiteral("NO ACTION"), QStringLiteral("CASCADE"),
                                        QStringLiteral("SET NULL"), QStringLiteral("SET DEFAULT")};
    if (!allowed.contains(rule.trimmed().toUpper()))
        RaiseExceptionPosFmt(QStringLiteral("TDB.CreateFK: Недопустимое правило удаления \"%s\"."), {rule});
    const QString text = FormatStr(QStringLiteral("alter table %0:s add constraint FK_%0:s_%2:s") + QChar(13)
                                       + QStringLiteral("foreign key (%2:s) references %1:s(%3:s)") + QChar(13)
                                       + QStringLiteral("on delete %s on update CASCADE"),
                                   {AChildObjTable, AParentObjTable, AChildField, AParentObjPKField, rule});
    ExecDDL(ADB, text);
}

void CreateFKTrigger(TDB &ADB, const QString &AParentTable, const QString &AChildTable, const QString &APKField,
                     const QString &AFKField)
{
    CheckNames("CreateFKTrigger", {AParentTable, AChildTable, APKField, AFKField});
    TIBSQL &q = *ADB.IBSQLC;
    q.ParamCheck = false;
    try {
        q.Clear();
        q.Add(
            FormatStr(QStringLiteral("create trigger FK_%s_%s_BD0 for %s"), {AParentTable, AChildTable, AParentTable}));
        q.Add(QStringLiteral("active before delete position 0"));
        q.Add(QStringLiteral("as"));
        q.Add(QStringLiteral("begin"));
        q.Add(QStringLiteral("  delete"));
        q.Add(FormatStr(QStringLiteral("  from %s"), {AChildTable}));
        q.Add(FormatStr(QStringLiteral("  where %s = OLD.%s;"), {AFKField, APKField}));
        q.Add(QStringLiteral("end"));
        q.ExecQuery();
    } catch (...) {
        q.ParamCheck = true;
        throw;
    }
    q.ParamCheck = true;
    // The cascade deletes the lines in the name of whoever deletes the
    // master: the trigger gets its right on them.
    RefreshGuards(ADB);
}

void DropFKTrigger(TDB &ADB, const QString &AParentTable, const QString &AChildTable)
{
    CheckNames("DropFKTrigger", {AParentTable, AChildTable});
    ExecDDL(ADB, QStringLiteral("drop trigger ") + FKTriggerName(AParentTable, AChildTable));
}
