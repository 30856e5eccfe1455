/*
 * Opens the application's INI settings for this user of the machine, narrowed to one group per
 * connected database and program user, or to a shared group while no database is connected.
 */
#include "desksettings.h"

#include "db/ibsql.h"
#include "db/tdb.h"

#include <QCryptographicHash>

std::unique_ptr<QSettings> AppSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velmarix"),
                                       QStringLiteral("velmarix"));
}

std::unique_ptr<QSettings> DeskSettings()
{
    std::unique_ptr<QSettings> s = AppSettings();
    // The database's path may hold any character: its digest names it.
    QString group = QStringLiteral("nodb");
    if (DB && DB->ibdb && DB->Connected) {
        const QByteArray digest =
            QCryptographicHash::hash(DB->ibdb->DatabaseName.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
        // The user's key sits under the database's group, so each login on each database keeps its
        // own values.
        group = QStringLiteral("db-%1/user-%2").arg(QString::fromLatin1(digest)).arg(DB->CurrentUserId);
    }
    s->beginGroup(group);
    return s;
}
