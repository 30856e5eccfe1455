#include "schema.h"

namespace {

// Names go into statement text, so only plain identifiers pass.
void CheckNames(const char *AMethod, std::initializer_list<QString> ANames)
{
    for (const QString &n : ANames)
        if (!IsValidIdentifier(n))
            RaiseExceptionPosFmt(QStringLiteral("TDB.%s: Недопустимое имя \"%s\"."), {QString::fromLatin1(AMethod), n});
}

} // namespace

QString FKTriggerName(const QString &AParentTable, const QString &AChildTable)
{
    return FormatStr(QStringLiteral("FK_%s_%s_BD0"), {AParentTable, AChildTable});
}

void TDB::ExecDDL(const QString &AText, bool ATrigger)
{
    IBSQLC->ParamCheck = !ATrigger;
    try {
        IBSQLC->SetText(AText);
        IBSQLC->ExecQuery();
    } catch (...) {
        IBSQLC->ParamCheck = true;
        throw;
    }
    IBSQLC->ParamCheck = true;
}

void TDB::CreateTable(const QString &ATable, const QString &APKField)
{
    CheckNames("CreateTable", {ATable, APKField});
    ExecDDL(FormatStr(QStringLiteral("create table %s (%s PK NOT NULL)"), {ATable, APKField}));
    ExecDDL(FormatStr(QStringLiteral("alter table %s add constraint PK_%s primary key (%1:s)"), {ATable, APKField}));
    ExecDDL(FormatStr(QStringLiteral("create sequence %s"), {APKField}));
}

void TDB::DropTable(const QString &ATable, const QString &APKFlied)
{
    CheckNames("DropTable", {ATable, APKFlied});
    ExecDDL(FormatStr(QStringLiteral("drop table %s"), {ATable}));
    ExecDDL(FormatStr(QStringLiteral("drop sequence %s"), {APKFlied}));
}

void TDB::CreateField(const QString &ATable, const QString &AField, bool ANotNull, bool ADef0, TFldType AFldType,
                      int ASize, const QString &AAgrTable, const QString &AAgrField, const QString &APKField,
                      const QString &AAgrChildField)
{
    if (AFldType == ftNone || AFldType == ftFormula)
        RaiseExceptionPosFmt(QStringLiteral("TDB.CreateField: Неизвестный тип поля \"%s\"."), {FldTypeToCapt(AFldType)});
    CheckNames("CreateField", {ATable, AField});
    if (!AAgrTable.isEmpty())
        CheckNames("CreateField", {AAgrTable, AAgrField, APKField, AAgrChildField});

    const QString NN = ANotNull ? QStringLiteral("not null") : QString();
    const QString D0 = ADef0 ? QStringLiteral("default 0") : QString();
    QString text;
    switch (AFldType) {
    case ftPK:
        break;
    case ftString:
    case ftObjTempl:
        text = FormatStr(QStringLiteral("alter table %s add %s varchar(%d) character set UTF8 %s collate UNICODE_CI"),
                         {ATable, AField, ASize, NN});
        break;
    case ftFK:
        text = FormatStr(QStringLiteral("alter table %s add %s FK %s"), {ATable, AField, NN});
        break;
    case ftInt:
        text = FormatStr(QStringLiteral("alter table %s add %s INTEG %s %s"), {ATable, AField, D0, NN});
        break;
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
    case ftDate:
        text = FormatStr(QStringLiteral("alter table %s add %s DATEONLY %s"), {ATable, AField, NN});
        break;
    default:
        RaiseExceptionPosFmt(QStringLiteral("TDB.CreateField: Неизвестный тип поля \"%s\"."), {FldTypeToCapt(AFldType)});
    }
    if (!text.isEmpty())
        ExecDDL(text);

    if (AAgrTable.isEmpty())
        return;

    // AField (in ATable) is the sum of AAgrField over the rows of AAgrTable
    // whose AAgrChildField points at the row. Null child values count as 0
    // and a null sum is taken as 0, so a change to or from null is not lost;
    // the link column is compared null-safely as well.
    const QStringList ai = {
        FormatStr(QStringLiteral("CREATE trigger %s_AI for %s"), {AField, AAgrTable}),
        QStringLiteral("active after insert position 0"),
        QStringLiteral("AS"),
        QStringLiteral("begin"),
        FormatStr(QStringLiteral("  if (coalesce(NEW.%s, 0) <> 0) then"), {AAgrField}),
        FormatStr(QStringLiteral("    update %s T"), {ATable}),
        FormatStr(QStringLiteral("    set T.%s = coalesce(T.%s, 0) + NEW.%s"), {AField, AField, AAgrField}),
        FormatStr(QStringLiteral("    where T.%s = NEW.%s;"), {APKField, AAgrChildField}),
        QStringLiteral("end"),
    };
    const QStringList ad = {
        FormatStr(QStringLiteral("CREATE trigger %s_AD for %s"), {AField, AAgrTable}),
        QStringLiteral("active after delete position 0"),
        QStringLiteral("AS"),
        QStringLiteral("begin"),
        FormatStr(QStringLiteral("  if (coalesce(OLD.%s, 0) <> 0) then"), {AAgrField}),
        FormatStr(QStringLiteral("    update %s T"), {ATable}),
        FormatStr(QStringLiteral("    set T.%s = coalesce(T.%s, 0) - OLD.%s"), {AField, AField, AAgrField}),
        FormatStr(QStringLiteral("    where T.%s = OLD.%s;"), {APKField, AAgrChildField}),
        QStringLiteral("end"),
    };
    const QStringList au = {
        FormatStr(QStringLiteral("CREATE trigger %s_AU for %s"), {AField, AAgrTable}),
        QStringLiteral("active after update position 0"),
        QStringLiteral("AS"),
        QStringLiteral("begin"),
        FormatStr(QStringLiteral("  if (NEW.%s is not distinct from OLD.%s) then"), {AAgrChildField, AAgrChildField}),
        QStringLiteral("  begin"),
        FormatStr(QStringLiteral("    if (NEW.%s is distinct from OLD.%s) then"), {AAgrField, AAgrField}),
        FormatStr(QStringLiteral("      update %s T"), {ATable}),
        FormatStr(QStringLiteral("      set T.%s = coalesce(T.%s, 0) + coalesce(NEW.%s, 0) - coalesce(OLD.%s, 0)"),
                  {AField, AField, AAgrField, AAgrField}),
        FormatStr(QStringLiteral("      where T.%s = NEW.%s;"), {APKField, AAgrChildField}),
        QStringLiteral("  end"),
        QStringLiteral("  else"),
        QStringLiteral("  begin"),
        FormatStr(QStringLiteral("    if (coalesce(OLD.%s, 0) <> 0) then"), {AAgrField}),
        FormatStr(QStringLiteral("      update %s T"), {ATable}),
        FormatStr(QStringLiteral("      set T.%s = coalesce(T.%s, 0) - OLD.%s"), {AField, AField, AAgrField}),
        FormatStr(QStringLiteral("      where T.%s = OLD.%s;"), {APKField, AAgrChildField}),
        FormatStr(QStringLiteral("    if (coalesce(NEW.%s, 0) <> 0) then"), {AAgrField}),
        FormatStr(QStringLiteral("      update %s T"), {ATable}),
        FormatStr(QStringLiteral("      set T.%s = coalesce(T.%s, 0) + NEW.%s"), {AField, AField, AAgrField}),
        FormatStr(QStringLiteral("      where T.%s = NEW.%s;"), {APKField, AAgrChildField}),
        QStringLiteral("  end"),
        QStringLiteral("end"),
    };
    for (const QStringList *trg : {&ai, &ad, &au}) {
        IBSQLC->ParamCheck = false;
        try {
            IBSQLC->Clear();
            for (const QString &line : *trg)
                IBSQLC->Add(line);
            IBSQLC->ExecQuery();
        } catch (...) {
            IBSQLC->ParamCheck = true;
            throw;
        }
        IBSQLC->ParamCheck = true;
    }
}

void TDB::DropField(const QString &ATable, const QString &AField)
{
    CheckNames("DropField", {ATable, AField});
    ExecDDL(FormatStr(QStringLiteral("alter table %s drop %s"), {ATable, AField}));
}

void TDB::CreateFK(const QString &AChildObjTable, const QString &AParentObjTable, const QString &AChildField,
                   const QString &AParentObjPKField, TFKRule AFKRule)
{
    CheckNames("CreateFK", {AChildObjTable, AParentObjTable, AChildField, AParentObjPKField});
    const QString rule = FKRuleToSQL(AFKRule);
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
    ExecDDL(text);
}

void TDB::CreateFKTrigger(const QString &AParentTable, const QString &AChildTable, const QString &APKField,
                          const QString &AFKField)
{
    CheckNames("CreateFKTrigger", {AParentTable, AChildTable, APKField, AFKField});
    IBSQLC->ParamCheck = false;
    try {
        IBSQLC->Clear();
        IBSQLC->Add(FormatStr(QStringLiteral("create trigger FK_%s_%s_BD0 for %s"), {AParentTable, AChildTable, AParentTable}));
        IBSQLC->Add(QStringLiteral("active before delete position 0"));
        IBSQLC->Add(QStringLiteral("as"));
        IBSQLC->Add(QStringLiteral("begin"));
        IBSQLC->Add(QStringLiteral("  delete"));
        IBSQLC->Add(FormatStr(QStringLiteral("  from %s"), {AChildTable}));
        IBSQLC->Add(FormatStr(QStringLiteral("  where %s = OLD.%s;"), {AFKField, APKField}));
        IBSQLC->Add(QStringLiteral("end"));
        IBSQLC->ExecQuery();
    } catch (...) {
        IBSQLC->ParamCheck = true;
        throw;
    }
    IBSQLC->ParamCheck = true;
}

void TDB::DropFKTrigger(const QString &AParentTable, const QString &AChildTable)
{
    CheckNames("DropFKTrigger", {AParentTable, AChildTable});
    ExecDDL(QStringLiteral("drop trigger ") + FKTriggerName(AParentTable, AChildTable));
}
