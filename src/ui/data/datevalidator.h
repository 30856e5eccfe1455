#pragma once

#include <QValidator>

// A date text takes digits in the shape dd.mm.yyyy; "," becomes ".".
// Whether the day exists is told when the value is read.
class DateValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &AInput, int &) const override;
};
