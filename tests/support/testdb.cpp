/*
 * Builds the files and connections the tests run against: a temporary folder for this process,
 * unique file paths inside it, new or copied databases, a client settings file, and a description
 * of a separate server read from environment variables. TestTmpDir is the root for all local
 * files; FreshTestPath names a new file under it, and CreateEmptyDatabase, CopyTemplateDatabase
 * and WriteClientIni each take one such path. Server tests call TestServer first and skip when
 * SkipReason is set. Otherwise they copy the template into the server's folder with
 * CopyTemplateToServer and remove it afterwards with DropServerDatabase.
 */
#include "testdb.h"

#include "db/ibsql.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <stdexcept>

QString TestTmpDir()
{
    // A folder of this process's own under the run's folder, named after
    // the test program; it goes, with everything in it, when the process
    // ends. Only a test that crashes leaves its folder behind.
    static const QTemporaryDir dir = [] {
        // An unset or empty variable falls back to a shared folder under the system temp
        // directory.
        QString base = qEnvironmentVariable("VELMARIX_TEST_TMP");
        if (base.isEmpty())
            base = QDir::temp().filePath(QStringLiteral("velmarix-tests"));
        // The parent folder has to exist before QTemporaryDir can create its own folder inside it.
        QDir().mkpath(base);
        QString name = QCoreApplication::applicationName();
        if (name.isEmpty())
            name = QStringLiteral("test");
        // The trailing XXXXXX is replaced with random characters, so two test programs with the
        // same name running at once still get separate folders.
        return QTemporaryDir(QDir(base).filePath(name + QStringLiteral("-XXXXXX")));
    }();
    // Checked on every call, not only the first, so every caller gets the error if the folder
    // could not be created.
    if (!dir.isValid())
        throw std::runtime_error("cannot create the test folder: " + dir.errorString().toStdString());
    return dir.path();
}

QString FreshTestPath(const QString &suffix)
{
    // A random UUID keeps every call's name distinct; the suffix sets the file type, a database
    // file by default.
    return QDir(TestTmpDir()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + suffix);
}

QString CreateEmptyDatabase()
{
    const QString path = FreshTestPath();
    TIBDatabase db;
    db.DatabaseName = path;
    // Only a user and the character set are given, with no password, unlike the server parameters
    // built by SysdbaParams.
    db.Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("lc_ctype=UTF8")};
    db.CreateDatabase();
    db.Close();
    return path;
}

QString CopyTemplateDatabase()
{
    // The template path comes only from the environment; an unset variable or a missing file is an
    // error, not a skip.
    const QString tpl = qEnvironmentVariable("VELMARIX_TEMPLATE_DB");
    if (tpl.isEmpty() || !QFile::exists(tpl))
        throw std::runtime_error("template database is missing: " + tpl.toStdString());
    const QString path = FreshTestPath();
    if (!QFile::copy(tpl, path))
        throw std::runtime_error("cannot copy the template database to " + path.toStdString());
    // Owner read and write are set on the copy, so it can be changed whatever permissions the
    // template file carried.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

QString WriteClientIni(const QString &database)
{
    const QString path = FreshTestPath(QStringLiteral(".ini"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        throw std::runtime_error("cannot write " + path.toStdString());
    // One [DataBase] section holding the path and fixed administrator credentials.
    f.write("[DataBase]\nDataBaseName=");
    f.write(database.toUtf8());
    f.write("\nuser_name=SYSDBA\npassword=masterkey\n");
    return path;
}

QStringList TTestServer::SysdbaParams() const
{
    return {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=") + SysdbaPassword,
            QStringLiteral("lc_ctype=UTF8")};
}

TTestServer TestServer()
{
    TTestServer s;
    // A non-empty value here overrides everything else: the server is reported unavailable with
    // that reason and no other variable is read.
    s.SkipReason = qEnvironmentVariable("VELMARIX_FB_SERVER_UNAVAILABLE");
    if (!s.SkipReason.isEmpty()) {
        s.SkipReason = QStringLiteral("Firebird server could not be installed: ") + s.SkipReason;
        return s;
    }
    s.Host = qEnvironmentVariable("VELMARIX_FB_SERVER");
    s.SysdbaPassword = qEnvironmentVariable("VELMARIX_FB_PASSWORD");
    s.Dir = qEnvironmentVariable("VELMARIX_FB_SERVER_DIR", QStringLiteral("/tmp/velmarix-server-tests"));
    // Without a host the other fields are still filled, but the non-empty SkipReason makes the
    // server tests skip.
    if (s.Host.isEmpty())
        s.SkipReason = QStringLiteral("no Firebird server configured: run the tests through scripts/test.sh, which "
                                      "starts one on 127.0.0.1");
    return s;
}

QString CopyTemplateToServer(const TTestServer &AServer)
{
    const QString file =
        QDir(AServer.Dir).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".fdb"));
    // Unlike CopyTemplateDatabase, the template variable is not checked first, so a missing
    // template shows up as a failed copy.
    if (!QFile::copy(qEnvironmentVariable("VELMARIX_TEMPLATE_DB"), file))
        throw std::runtime_error("cannot copy the template database to " + file.toStdString());
    // The server runs as a user of its own.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
                                    | QFile::ReadOther | QFile::WriteOther);
    // The result has the form host:/folder/uuid.fdb, the server name followed by the file path on
    // that server.
    return AServer.Host + QLatin1Char(':') + file;
}

void DropServerDatabase(const TTestServer &AServer, const QString &ADatabase)
{
    TIBDatabase d;
    d.DatabaseName = ADatabase;
    d.Params = AServer.SysdbaParams();
    // The database is opened with the administrator's parameters first, and the drop then goes
    // through that open connection.
    d.Open();
    d.DropDatabase();
}
