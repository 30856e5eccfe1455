#include "schemanames.h"

#include "dbguard.h"
#include "ibsql.h"
#include "tdb.h"

#include <QRegularExpression>

#include <memory>

namespace {

// Firebird: "Token unknown", what a reserved word in place of a name gives.
constexpr long TokenUnknown = 335544634;

// The form, the length and the reserved words: what needs no catalogue.
QString formError(TDB &ADB, const QString &AName, int AMaxLength)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    if (!re.match(AName).hasMatch())
        return FormatStr(QStringLiteral("Имя \"%s\" недопустимо: имя начинается с латинской буквы и состоит из "
                                        "латинских букв, цифр и знаков подчёркивания."),
                         {AName});
    if (AName.size() > AMaxLength)
        return FormatStr(QStringLiteral("Имя \"%s\" слишком длинное: допустимо не больше %d символов."),
                         {AName, AMaxLength});
    // The engine itself knows its reserved words: a name that cannot stand
    // as a column alias is one. The name has passed the pattern above, so
    // it cannot change what the statement does; it is only prepared.
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLS());
    q->SetText(QStringLiteral("select 1 as %1 from RDB$DATABASE").arg(AName));
    try {
        q->Prepare();
    } catch (const EIBError &e) {
        if (!e.hasCode(TokenUnknown))
            throw;
        return FormatStr(QStringLiteral("Имя \"%s\" зарезервировано базой данных, выберите другое."), {AName});
    }
    return QString();
}

bool exists(TDB &ADB, const QString &ASQL, const VariantList &AParams)
{
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLS());
    q->SetText(ASQL);
    const QStringList names = q->ParamNames();
    for (int i = 0; i < AParams.size() && i < names.size(); ++i)
        q->SetParam(names[i], AParams[i]);
    TCursorGuard open(*q);
    q->ExecQuery();
    return !q->Eof();
}

}  // namespace

QString NewTableNameError(TDB &ADB, const QString &ATable)
{
    QString error = formError(ADB, ATable, MaxTableNameLength);
    if (!error.isEmpty())
        return error;
    const QString name = ATable.toUpper();
    if (exists(ADB, QStringLiteral("select 1 from RDB$RELATIONS where RDB$RELATION_NAME = :NAME"), {name}))
        return FormatStr(QStringLiteral("Таблица \"%s\" в базе данных уже есть."), {name});
    return QString();
}

QString NewColumnNameError(TDB &ADB, const QString &ATable, const QString &AColumn, bool AKey)
{
    QString error = formError(ADB, AColumn, AKey ? MaxKeyColumnLength : MaxNameLength);
    if (!error.isEmpty())
        return error;
    const QString table = ATable.toUpper(), name = AColumn.toUpper();
    if (exists(ADB,
               QStringLiteral("select 1 from RDB$RELATION_FIELDS where RDB$RELATION_NAME = :TBL and "
                              "RDB$FIELD_NAME = :NAME"),
               {table, name}))
        return FormatStr(QStringLiteral("Столбец \"%s\" в таблице \"%s\" уже есть."), {name, table});
    if (AKey && exists(ADB, QStringLiteral("select 1 from RDB$GENERATORS where RDB$GENERATOR_NAME = :NAME"), {name}))
        return FormatStr(QStringLiteral("Имя \"%s\" уже занято последовательностью базы данных."), {name});
    return QString();
}
