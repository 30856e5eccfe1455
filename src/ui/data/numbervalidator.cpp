/*
 * Rebuilds the input one character at a time, keeping digits, a minus only as the first kept
 * character, and one separator written as the locale's own.
 */
#include "numbervalidator.h"

#include <QLocale>

QValidator::State NumberValidator::validate(QString &AInput, int &) const
{
    const QString sep = QLocale().decimalPoint();
    QString out;
    bool digits = false, separator = false;
    for (const QChar c : AInput) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            out += c;
            digits = true;
        } else if (c == QLatin1Char('-') && out.isEmpty()) {
            out += c;
        } else if (c == QLatin1Char('.') || c == QLatin1Char(',') || QString(c) == sep) {
            // A second separator, or any separator in an integer edit, rejects the whole input.
            if (!m_decimals || separator)
                return Invalid;
            out += sep;
            separator = true;
        } else {
            return Invalid;
        }
    }
    AInput = out;
    // A lone "-" or separator may still become a number.
    return digits ? Acceptable : Intermediate;
}
