#include "tableguard.h"

#include "tdb.h"

#include <QCryptographicHash>

namespace {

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
    if (plain.size() <= 31)
        return plain;
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(ATable.toUtf8(), QCryptographicHash::Sha1).toHex().left(8).toUpper());
    return QStringLiteral("VMX$") + ATable.left(31 - 4 - 1 - 8 - 1 - ASuffix.size()) + QLatin1Char('$') + hash
           + QLatin1Char('$') + ASuffix;
}

const QStringList &suffixes()
{
    static const QStringList s = {QStringLiteral("AI"), QStringLiteral("BU"), QStringLiteral("AU"),
                                  QStringLiteral("BD")};
    return s;
}

}  // namespace

void ExecGuardStatement(TDB &ADB, const QString &AText)
{
    TIBSQL &q = *ADB.IBSQLC;
    q.ParamCheck = false;
    try {
        q.SetText(AText);
        q.ExecQuery();
    } catch (...) {
        q.ParamCheck = true;
        throw;
    }
    q.ParamCheck = true;
}

QStringList GuardTriggerNames(const QString &ATable)
{
    checkName(ATable);
    QStringList r;
    for (const QString &s : suffixes())
        r << triggerName(ATable, s);
    return r;
}

QStringList GuardTriggerStatements(const QString &ATable, const QString &APKField)
{
    checkName(ATable);
    checkName(APKField);
    const QStringList names = GuardTriggerNames(ATable);
    // The action codes of VMX_CHECK: 1 added, 2 to be changed, 5 changed
    // (its master checked again), 3 to be deleted.
    const struct {
        const char *When;
        const char *Row;
        int Action;
    } kinds[] = {{"after insert", "NEW", 1},
                 {"before update", "OLD", 2},
                 {"after update", "NEW", 5},
                 {"before delete", "OLD", 3}};
    QStringList r;
    for (int i = 0; i < 4; ++i) {
        const QStringList lines = {
            FormatStr(QStringLiteral("CREATE OR ALTER trigger %s for %s"), {names[i], ATable}),
            QStringLiteral("active %1 position 32000").arg(QString::fromLatin1(kinds[i].When)),
            QStringLiteral("AS"),
            QStringLiteral("begin"),
            FormatStr(QStringLiteral("  execute procedure VMX_CHECK('%s', %s.%s, %d);"),
                      {ATable, QString::fromLatin1(kinds[i].Row), APKField, kinds[i].Action}),
            QStringLiteral("end"),
        };
        r << lines.join(QStringLiteral("\r\n"));
    }
    return r;
}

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
    for (const char *s : {"_AI", "_AD", "_AU"})
        r << FormatStr(QStringLiteral("grant select, insert, delete on %s to trigger %s"),
                       {QString::fromLatin1(SysUpdateTable), AField + QLatin1String(s)});
    return r;
}

namespace {
bool exists(TDB &ADB, const QString &ASelect)
{
    TIBSQL q(ADB.ibdb.get(), ADB.ibtrc.get());
    q.SetText(ASelect);
    q.ExecQuery();
    const bool has = q.Fields(0).AsInteger() > 0;
    q.Close();
    return has;
}
}  // namespace

bool HasEngineRights(TDB &ADB)
{
    return exists(ADB, QStringLiteral("select count(*) from RDB$PROCEDURES where RDB$PROCEDURE_NAME = 'VMX_CHECK'"));
}

bool HasEngineRightsBase(TDB &ADB)
{
    return exists(ADB, QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'VMX_SYSUPD'"));
}

void GuardNewTable(TDB &ADB, const QString &ATable, const QString &APKField)
{
    if (!HasEngineRights(ADB))
        return;
    for (const QString &s : GuardTriggerStatements(ATable, APKField))
        ExecGuardStatement(ADB, s);
    for (const QString &s : DeskGrantStatements(ATable, APKField))
        ExecGuardStatement(ADB, s);
}
