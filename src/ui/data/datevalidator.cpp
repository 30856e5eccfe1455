#include "datevalidator.h"

#include <QRegularExpression>

QValidator::State DateValidator::validate(QString &input, int &) const
{
    static const QRegularExpression partial(QStringLiteral("^[0-9]{0,2}(\\.[0-9]{0,2}(\\.[0-9]{0,4})?)?$"));
    static const QRegularExpression whole(QStringLiteral("^[0-9]{1,2}\\.[0-9]{1,2}\\.[0-9]{4}$"));
    input.replace(QLatin1Char(','), QLatin1Char('.'));
    if (!partial.match(input).hasMatch())
        return Invalid;
    return whole.match(input).hasMatch() ? Acceptable : Intermediate;
}
