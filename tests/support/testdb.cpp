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
        QString base = qEnvironmentVariable("VELMARIX_TEST_TMP");
        if (base.isEmpty())
            base = QDir::temp().filePath(QStringLiteral("velmarix-tests"));
        QDir().mkpath(base);
        QString name = QCoreApplication::applicationName();
        if (name.isEmpty())
            name = QStringLiteral("test");
        return QTemporaryDir(QDir(base).filePath(name + QStringLiteral("-XXXXXX")));
    }();
    if (!dir.isValid())
        throw std::runtime_error("cannot create the test folder: " + dir.errorString().toStdString());
    return dir.path();
}

QString FreshTestPath(const QString &suffix)
{
    return QDir(TestTmpDir()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + suffix);
}

QString CreateEmptyDatabase()
{
    const QString path = FreshTestPath();
    TIBDatabase db;
    db.DatabaseName = path;
    db.Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("lc_ctype=UTF8")};
    db.CreateDatabase();
    db.Close();
    return path;
}

QString CopyTemplateDatabase()
{
    const QString tpl = qEnvironmentVariable("VELMARIX_TEMPLATE_DB");
    if (tpl.isEmpty() || !QFile::exists(tpl))
        throw std::runtime_error("template database is missing: " + tpl.toStdString());
    const QString path = FreshTestPath();
    if (!QFile::copy(tpl, path))
        throw std::runtime_error("cannot copy the template database to " + path.toStdString());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

QString WriteClientIni(const QString &database)
{
    const QString path = FreshTestPath(QStringLiteral(".ini"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        throw std::runtime_error("cannot write " + path.toStdString());
    f.write("[DataBase]\nDataBaseName=");
    f.write(database.toUtf8());
    f.write("\nuser_name=SYSDBA\npassword=masterkey\n");
    return path;
}
