#pragma once

#include <QString>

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
