#pragma once

#include <QValidator>

// A number edit takes only what can become a number: digits, a leading
// minus and, unless it holds integers, one decimal separator; "." and ","
// both become the locale's separator as they are typed or pasted.
class NumberValidator : public QValidator {
public:
    NumberValidator(bool ADecimals, QObject *AParent) : QValidator(AParent), m_decimals(ADecimals) {}
    State validate(QString &AInput, int &) const override;

private:
    bool m_decimals;
};
