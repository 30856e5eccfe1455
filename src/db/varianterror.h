#pragma once

#include <QString>

#include <stdexcept>

// Error of a variant operation or conversion (the message is the one the
// user sees, e.g. "Variant is null").
class EVariantError : public std::runtime_error {
public:
    explicit EVariantError(const QString &AMsg) : std::runtime_error(AMsg.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A number does not fit where it has to go: a result of arithmetic beyond
// 64 bits, a value beyond what a column holds.
class ENumberOverflow : public EVariantError {
public:
    using EVariantError::EVariantError;
};
