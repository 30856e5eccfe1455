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
    ExceptionPos(const QString &msg, QWidget *parent = nullptr, std::exception_ptr inner = nullptr);
    static ExceptionPos CreateFmt(const QString &fmt, const VariantList &args, QWidget *parent = nullptr);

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
QString ExceptionMessage(const std::exception &e);
// The message of E followed, for each inner exception in turn, by CR LF and
// that exception's message.
QString ExceptionFullText(const std::exception &e);
QString ExceptionFullText(std::exception_ptr e);
// The full text split for the error box: TEXT gets the messages meant for
// the user, DETAILS the engine's own texts (each on its own line).
void ExceptionBoxTexts(const std::exception &e, QString &text, QString &details);

// Formats as the desktop Format does: %s, %d, %f (two decimals), %g, %%, and the
// indexed forms %0:s, %1:d. Later unindexed specifiers continue after the
// last index used.
QString FormatStr(const QString &fmt, const VariantList &args);

// Raise a new ExceptionPos; the exception being handled, if any, becomes its
// inner exception.
[[noreturn]] void RaiseExceptionPos(const QString &msg, QWidget *parent = nullptr);
[[noreturn]] void RaiseExceptionPosFmt(const QString &fmt, const VariantList &args, QWidget *parent = nullptr);

// Strict variant conversions: null and unassigned are errors.
void CheckVarNotNull(const Variant &v);
int VarToIntNotNull(const Variant &v);
bool VarToBoolNotNull(const Variant &v);

// Number of (possibly overlapping) occurrences of ASubStr in AText.
int SubStrCount(const QString &ASubStr, const QString &AText);
