/*
 * Checks a date text in two steps: a beginning of dd.mm.yyyy is Intermediate, and a whole one is
 * Acceptable.
 */
#include "datevalidator.h"

#include <QRegularExpression>

QValidator::State DateValidator::validate(QString &AInput, int &) const
{
    static const QRegularExpression partial(QStringLiteral("^[0-9]{0,2}(\\.[0-9]{0,2}(\\.[0-9]{0,4})?)?$"));
    static const QRegularExpression whole(QStringLiteral("^[0-9]{1,2}\\.[0-9]{1,2}\\.[0-9]{4}$"));
    // Changed in the text itself before matching, so both patterns see dots only.
    AInput.replace(QLatin1Char(','), QLatin1Char('.'));
    if (!partial.match(AInput).hasMatch())
        return Invalid;
    return whole.match(AInput).hasMatch() ? Acceptable : Intermediate;
}
