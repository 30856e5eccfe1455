#include "exceptionpos.h"

#include <limits>

ExceptionPos::ExceptionPos(const QString &msg, QWidget *parent, std::exception_ptr inner)
    : Parent(parent), m_message(msg), m_what(msg.toUtf8()), m_inner(std::move(inner))
{
}

ExceptionPos ExceptionPos::CreateFmt(const QString &fmt, const VariantList &args, QWidget *parent)
{
    return ExceptionPos(FormatStr(fmt, args), parent);
}

QString ExceptionMessage(const std::exception &e)
{
    if (auto *p = dynamic_cast<const ExceptionPos *>(&e))
        return p->Message();
    if (auto *v = dynamic_cast<const EVariantError *>(&e))
        return v->message();
    return QString::fromUtf8(e.what());
}

QString ExceptionFullText(const std::exception &e)
{
    QString text = ExceptionMessage(e);
    if (auto *p = dynamic_cast<const ExceptionPos *>(&e); p && p->Inner()) {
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
    appendLine(p && p->Detail ? details : text, ExceptionMessage(e));
    if (p && p->Inner())
        boxTexts(p->Inner(), text, details);
}

void boxTexts(std::exception_ptr e, QString &text, QString &details)
{
    if (!e)
        return;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &x) {
        boxTexts(x, text, details);
    } catch (...) {
        appendLine(text, QStringLiteral("Неизвестная ошибка."));
    }
}
} // namespace

void ExceptionBoxTexts(const std::exception &e, QString &text, QString &details)
{
    text.clear();
    details.clear();
    boxTexts(e, text, details);
}

QString ExceptionFullText(std::exception_ptr e)
{
    if (!e)
        return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &x) {
        return ExceptionFullText(x);
    } catch (...) {
        return QStringLiteral("Неизвестная ошибка.");
    }
}

QString FormatStr(const QString &fmt, const VariantList &args)
{
    QString out;
    out.reserve(fmt.size() + 16 * args.size());
    int next = 0;
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt[i];
        if (c != QLatin1Char('%') || i + 1 >= fmt.size()) {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        if (fmt[j] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i = j;
            continue;
        }
        int index = -1;
        qsizetype k = j;
        while (k < fmt.size() && fmt[k].isDigit())
            ++k;
        if (k > j && k < fmt.size() && fmt[k] == QLatin1Char(':')) {
            index = fmt.mid(j, k - j).toInt();
            j = k + 1;
        }
        if (j >= fmt.size()) {
            out += fmt.mid(i);
            break;
        }
        const QChar spec = fmt[j].toLower();
        if (spec != QLatin1Char('s') && spec != QLatin1Char('d') && spec != QLatin1Char('f')
            && spec != QLatin1Char('g')) {
            out += fmt.mid(i, j - i + 1);
            i = j;
            continue;
        }
        const int argNo = index >= 0 ? index : next;
        next = argNo + 1;
        if (argNo >= args.size())
            throw ExceptionPos(QStringLiteral("Формат \"%1\" недопустим или несовместим с аргументами.").arg(fmt));
        const Variant &a = args[argNo];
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

void RaiseExceptionPos(const QString &msg, QWidget *parent)
{
    throw ExceptionPos(msg, parent, std::current_exception());
}

void RaiseExceptionPosFmt(const QString &fmt, const VariantList &args, QWidget *parent)
{
    throw ExceptionPos(FormatStr(fmt, args), parent, std::current_exception());
}

void CheckVarNotNull(const Variant &v)
{
    if (v.isUnassigned())
        throw EVariantError(QStringLiteral("Variant is unassigned"));
    if (v.isNull())
        throw EVariantError(QStringLiteral("Variant is null"));
}

int VarToIntNotNull(const Variant &v)
{
    CheckVarNotNull(v);
    const qint64 r = v.toInt();
    if (r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max())
        throw EVariantError(QStringLiteral("Значение %1 не помещается в целое число.").arg(r));
    return int(r);
}

bool VarToBoolNotNull(const Variant &v)
{
    CheckVarNotNull(v);
    return v.toBool();
}

int SubStrCount(const QString &ASubStr, const QString &AText)
{
    if (ASubStr.isEmpty())
        return 0;
    int count = 0;
    qsizetype pos = -1;
    while ((pos = AText.indexOf(ASubStr, pos + 1)) >= 0)
        ++count;
    return count;
}
