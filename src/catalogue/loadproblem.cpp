/*
 * Renders load problems as text: one detailed line per problem, one summary notice for users, and
 * an exception's text folded into a single line.
 */
#include "loadproblem.h"

#include "db/exceptionpos.h"

#include <QRegularExpression>

QString TLoadProblem::Line() const
{
    // E.g. Kind "Поле", Item "Сделка.Валюта", Table "FLD", RowId 12 give: Поле "Сделка.Валюта"
    // (FLD, код 12): followed by the fault text.
    QString s = Kind;
    if (!Item.isEmpty())
        s += QStringLiteral(" \"%1\"").arg(Item);
    if (!Table.isEmpty())
        s += QStringLiteral(" (%1, код %2)").arg(Table).arg(RowId);
    s += QStringLiteral(": ") + Text;
    if (!LeftOut.isEmpty())
        s += QStringLiteral(" Недоступно: ") + LeftOut.join(QStringLiteral(", ")) + QLatin1Char('.');
    return s;
}

QString LoadProblemsNotice(const TLoadProblems &AProblems)
{
    QStringList items;
    for (const TLoadProblem &p : AProblems) {
        // A problem is named by the first item it left out, else by its own item; repeated names
        // are dropped, while the count shown is the number of problems.
        const QString item = p.LeftOut.isEmpty() ? p.Item : p.LeftOut.first();
        if (!item.isEmpty() && !items.contains(item))
            items << item;
    }
    if (AProblems.empty())
        return {};
    return QStringLiteral("Часть описания данных повреждена и недоступна (%1): %2. Сообщите администратору.")
        .arg(AProblems.size())
        .arg(items.join(QStringLiteral("; ")));
}

QString LoadProblemText(const std::exception &AError)
{
    QString text, details;
    ExceptionBoxTexts(AError, text, details);
    if (!details.isEmpty())
        text += QLatin1Char('\n') + details;
    // Each run of line breaks, with the blanks around it, becomes one blank.
    static const QRegularExpression breaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    return text.replace(breaks, QStringLiteral(" ")).trimmed();
}
