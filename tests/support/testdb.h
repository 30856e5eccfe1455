#pragma once

#include <QString>
#include <QStringList>

// Folder for this test process's files (created on first use, under
// VELMARIX_TEST_TMP, and removed with its contents when the process ends),
// and a fresh unique file name inside it.
QString TestTmpDir();
QString FreshTestPath(const QString &suffix = QStringLiteral(".fdb"));

// Creates a new empty database file (embedded engine) and returns its path.
QString CreateEmptyDatabase();

// A copy of the demo database built once per test run; each call gives a
// new file that the caller may change freely.
QString CopyTemplateDatabase();

// Writes a client.ini naming DATABASE and returns its path.
QString WriteClientIni(const QString &database);

// The Firebird server the test script starts on this machine
// (VELMARIX_FB_SERVER, VELMARIX_FB_PASSWORD, VELMARIX_FB_SERVER_DIR). When
// there is none, SkipReason says why and the server tests skip with it.
struct TTestServer {
    QString Host, SysdbaPassword, Dir, SkipReason;
    // The connection parameters of the server's administrator.
    QStringList SysdbaParams() const;
};
TTestServer TestServer();
// A copy of the demo template where the server may open and write it;
// returns host:path.
QString CopyTemplateToServer(const TTestServer &AServer);
// Drops a database on the server as its administrator.
void DropServerDatabase(const TTestServer &AServer, const QString &ADatabase);
