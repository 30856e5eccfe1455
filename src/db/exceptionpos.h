#pragma once

#include "variant.h"

#include <QString>

#include <exception>
#include <initializer_list>

class QWidget;

// The system's exception: a message and the control next to which the error
// box is shown. An exception raised while another one is handled keeps that
// one as its inner exception.
class ExceptionPos : public std::exception {
public:
    ExceptionPos(const QString &AMsg, QWidget *AParent = nullptr, std::exception_ptr AInner = nullptr);
    static ExceptionPos CreateFmt(const QString &AFmt, const VariantList &AArgs, QWidget *AParent = nullptr);

    const char *what() const noexcept override { return m_what.constData(); }
    const QString &Message() const { return m_message; }
    std::exception_ptr Inner() const { return m_inner; }

    QWidget *Parent = nullptr;
    // The database engine's own text behind a Russian message: the error
    // box shows it apart, under its details.
    bool Detail = false;

private:
    QString m_message;
    QByteArray m_what;
    std::exception_ptr m_inner;
};

// The silent abort: handlers raise it to cancel what they were asked to do
// without an error box (a question answered "No", say).
class EAbort : public std::exception {
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};
[[noreturn]] void Abort();

// Message of any exception (the message of the outermost one only).
QString ExceptionMessage(const std::exception &AException);
// The message of AException followed, for each inner exception in turn, by CR LF and
// that exception's message.
QString ExceptionFullText(const std::exception &AException);
QString ExceptionFullText(std::exception_ptr AException);
// The full text split for the error box: AText gets the messages meant for
// the user, ADetails the engine's own texts (each on its own line).
void ExceptionBoxTexts(const std::exception &AException, QString &AText, QString &ADetails);

// Formats as the desktop Format does: %s, %d, %f (two decimals), %g, %%, and the
// indexed forms %0:s, %1:d. Later unindexed specifiers continue after the
// last index used.
QString FormatStr(const QString &AFmt, const VariantList &AArgs);

// Raise a new ExceptionPos; the exception being handled, if any, becomes its
// inner exception.
[[noreturn]] void RaiseExceptionPos(const QString &AMsg, QWidget *AParent = nullptr);
[[noreturn]] void RaiseExceptionPosFmt(const QString &AFmt, const VariantList &AArgs, QWidget *AParent = nullptr);

// Strict variant conversions: null and unassigned are errors.
void CheckVarNotNull(const Variant &AValue);
int VarToIntNotNull(const Variant &AValue);
bool VarToBoolNotNull(const Variant &AValue);

// Number of (possibly overlapping) occurrences of ASubStr in AText.
int SubStrCount(const QString &ASubStr, const QString &AText);
