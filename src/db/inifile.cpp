/*
 * Reads an INI file once, in the constructor, into a two-level hash of lower-cased section and key
 * names; the lookups then only search that hash. Keys written before any section header are stored
 * under the empty section name. A file that cannot be opened leaves the hash empty and Exists()
 * false.
 */
#include "inifile.h"

#include <QFile>
#include <QTextStream>

TIniFile::TIniFile(const QString &AFileName)
{
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    m_exists = true;
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    QString section;
    while (!in.atEnd()) {
        QString line = in.readLine();
        // Only the first line of a UTF-8 file can carry a byte order mark, but the check is cheap
        // and runs on every line.
        if (line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
            continue;
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            section = t.mid(1, t.size() - 2).trimmed().toLower();
            // Touching the entry makes an empty section exist, so a header with no keys under it
            // still counts as a section.
            m_sections[section];
            continue;
        }
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        // A line without "=" becomes a key with an empty value. For example "Flag" gives key
        // "flag" and value "".
        const QString key = (eq < 0 ? t : t.left(eq)).trimmed().toLower();
        const QString value = eq < 0 ? QString() : t.mid(eq + 1).trimmed();
        auto &keys = m_sections[section];
        // When a key repeats within a section, the first value read wins and later ones are
        // ignored.
        if (!keys.contains(key))
            keys.insert(key, value);
    }
}

bool TIniFile::ValueExists(const QString &ASection, const QString &AKey) const
{
    const auto s = m_sections.find(ASection.toLower());
    return s != m_sections.end() && s->contains(AKey.toLower());
}

QString TIniFile::ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const
{
    const auto s = m_sections.find(ASection.toLower());
    if (s == m_sections.end())
        return ADefault;
    const auto v = s->find(AKey.toLower());
    return v == s->end() ? ADefault : v.value();
}
