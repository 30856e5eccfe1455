#pragma once

#include <QHash>
#include <QString>

// Reads a Windows-style INI file: [Section] headers and key=value lines;
// section and key names compare case-insensitively; values are taken as
// they are (no quoting rules, no lists). A missing file reads as empty.
class TIniFile {
public:
    explicit TIniFile(const QString &AFileName);

    bool Exists() const { return m_exists; }
    bool ValueExists(const QString &ASection, const QString &AKey) const;
    QString ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const;

private:
    bool m_exists = false;
    QHash<QString, QHash<QString, QString>> m_sections;
};
