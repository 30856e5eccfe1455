/*
 * Builds and reads the program's exceptions. ExceptionPos keeps a message, a widget and the
 * exception that was being handled when it was raised. The text helpers walk that inner chain,
 * either joining every message with CR LF or splitting them into user text and engine details by
 * each exception's Detail flag. Opaque exception_ptr links are rethrown to recover their type.
 * FormatStr renders format strings from Variant arguments, and the remaining helpers raise
 * exceptions, convert Variants strictly and count substrings.
 */
#include "exceptionpos.h"

#include <limits>

// The UTF-8 copy lives as long as the exception, so the pointer what() returns stays valid.
ExceptionPos::ExceptionPos(const QString &AMsg, QWidget *AParent, std::exception_ptr AInner)
    : Parent(AParent), m_message(AMsg), m_what(AMsg.toUtf8()), m_inner(std::move(AInner))
{}

// No inner exception is attached here, unlike RaiseExceptionPosFmt.
ExceptionPos ExceptionPos::CreateFmt(const QString &AFmt, const VariantList &AArgs, QWidget *AParent)
{
    return ExceptionPos(FormatStr(AFmt, AArgs), AParent);
}

QString ExceptionMessage(const std::exception &AException)
{
    // ExceptionPos is tested first, then EVariantError for its own message; for any other
    // exception, what() is read as UTF-8.
    if (auto *p = dynamic_cast<const ExceptionPos *>(&AException))
        return p->Message();
    if (auto *v = dynamic_cast<const EVariantError *>(&AException))
        return v->message();
    return QString::fromUtf8(AException.what());
}

QString ExceptionFullText(const std::exception &AException)
{
    QString text = ExceptionMessage(AException);
    // Only ExceptionPos carries an inner exception. The recursion goes through the exception_ptr
    // overload, and an empty inner text adds nothing.
    if (auto *p = dynamic_cast<const ExceptionPos *>(&AException); p && p->Inner()) {
        const QString inner = ExceptionFullText(p->Inner());
        if (!inner.isEmpty())
            text += QStringLiteral("\r\n") + inner;
    }
    return text;
}

namespace {
void appendLine(QString &to, const QString &line)
{
    if (line.isEmpty())
        return;
    if (!to.isEmpty())
        to += QStringLiteral("\r\n");
    to += line;
}

void boxTexts(std::exception_ptr e, QString &text, QString &details);

void boxTexts(const std::exception &e, QString &text, QString &details)
{
    auto *p = dynamic_cast<const ExceptionPos *>(&e);
    // Messages flagged Detail go to the details text and all others to the user text, each keeping
    // the order of the chain.
    appendLine(p && p->Detail ? details : text, ExceptionMessage(e));
    if (p && p->Inner())
        boxTexts(p->Inner(), text, details);
}

void boxTexts(std::exception_ptr e, QString &text, QString &details)
{
    if (!e)
        return;
    try {
        // Rethrowing recovers the typed exception behind an exception_ptr; anything not derived
        // from std::exception gets the generic unknown-error line.
        std::rethrow_exception(e);
    } catch (const std::exception &x) {
        boxTexts(x, text, details);
    } catch (...) {
        appendLine(text, QStringLiteral("Неизвестная ошибка."));
    }
}
}  // namespace

void ExceptionBoxTexts(const std::exception &AException, QString &AText, QString &ADetails)
{
    AText.clear();
    ADetails.clear();
    boxTexts(AException, AText, ADetails);
}

QString ExceptionFullText(std::exception_ptr AException)
{
    if (!AException)
        return {};
    try {
        std::rethrow_exception(AException);
    } catch (const std::exception &x) {
        return ExceptionFullText(x);
    } catch (...) {
        return QStringLiteral("Неизвестная ошибка.");
    }
}

// Scans once, copying plain characters; each '%' starts a specifier. '%%' writes one '%'. An
// optional index followed by ':' picks the argument, then comes one letter s, d, f or g in either
// case. Example: "%1:s %s" with three arguments writes the second argument, then the third. A '%'
// followed by anything else, such as "%5d", is copied as written.
QString FormatStr(const QString &AFmt, const VariantList &AArgs)
{
    QString out;
    out.reserve(AFmt.size() + 16 * AArgs.size());
    int next = 0;
    for (qsizetype i = 0; i < AFmt.size(); ++i) {
        const QChar c = AFmt[i];
        if (c != QLatin1Char('%') || i + 1 >= AFmt.size()) {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        if (AFmt[j] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i = j;
            continue;
        }
        int index = -1;
        qsizetype k = j;
        while (k < AFmt.size() && AFmt[k].isDigit())
            ++k;
        if (k > j && k < AFmt.size() && AFmt[k] == QLatin1Char(':')) {
            index = AFmt.mid(j, k - j).toInt();
            j = k + 1;
        }
        // A specifier cut off at the end, such as a trailing "%1:", is copied as it stands.
        if (j >= AFmt.size()) {
            out += AFmt.mid(i);
            break;
        }
        const QChar spec = AFmt[j].toLower();
        if (spec != QLatin1Char('s') && spec != QLatin1Char('d') && spec != QLatin1Char('f')
            && spec != QLatin1Char('g')) {
            out += AFmt.mid(i, j - i + 1);
            i = j;
            continue;
        }
        const int argNo = index >= 0 ? index : next;
        next = argNo + 1;
        // An index past the last argument throws an ExceptionPos that names the format.
        if (argNo >= AArgs.size())
            throw ExceptionPos(QStringLiteral("Формат \"%1\" недопустим или несовместим с аргументами.").arg(AFmt));
        const Variant &a = AArgs[argNo];
        if (spec == QLatin1Char('d'))
            out += QString::number(a.toInt());
        else if (spec == QLatin1Char('f'))
            out += QLocale().toString(a.toFloat(), 'f', 2);
        else if (spec == QLatin1Char('g'))
            out += FloatToStr(a.toFloat());
        else
            out += a.toString();
        i = j;
    }
    return out;
}

void Abort() { throw EAbort(); }

// Outside a handler, current_exception is empty, so the new exception has no inner one.
void RaiseExceptionPos(const QString &AMsg, QWidget *AParent)
{
    throw ExceptionPos(AMsg, AParent, std::current_exception());
}

void RaiseExceptionPosFmt(const QString &AFmt, const VariantList &AArgs, QWidget *AParent)
{
    throw ExceptionPos(FormatStr(AFmt, AArgs), AParent, std::current_exception());
}

void CheckVarNotNull(const Variant &AValue)
{
    if (AValue.isUnassigned())
        throw EVariantError(QStringLiteral("Variant is unassigned"));
    if (AValue.isNull())
        throw EVariantError(QStringLiteral("Variant is null"));
}

int VarToIntNotNull(const Variant &AValue)
{
    CheckVarNotNull(AValue);
    const qint64 r = AValue.toInt();
    // The value is read as 64 bits and checked before narrowing, so 2^31 raises instead of
    // wrapping.
    if (r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max())
        throw EVariantError(QStringLiteral("Значение %1 не помещается в целое число.").arg(r));
    return int(r);
}

bool VarToBoolNotNull(const Variant &AValue)
{
    CheckVarNotNull(AValue);
    return AValue.toBool();
}

int SubStrCount(const QString &ASubStr, const QString &AText)
{
    if (ASubStr.isEmpty())
        return 0;
    int count = 0;
    qsizetype pos = -1;
    // Each search restarts one character after the last match, which counts overlaps: "aa" in
    // "aaa" gives 2.
    while ((pos = AText.indexOf(ASubStr, pos + 1)) >= 0)
        ++count;
    return count;
}
