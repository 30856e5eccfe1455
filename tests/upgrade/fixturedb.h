#pragma once

// The databases of tests/upgrade/data as scratch files.

#include <QString>

// The fixture's backup (AName.fbk.gz) unpacked beside the test's files.
QString FixtureBackup(const QString &AName);

// A scratch database restored from the fixture's backup. The restore runs
// in a process of its own (this test program started again): the engine's
// restore threads end with that process, not on the way out of the tests.
// The admin tool's restore is not used: it refuses a first-version database
// its check does not agree with (the plain one lacks the groups' root).
QString RestoreFixture(const QString &AName);

// A scratch database restored, the same way, from the backup ABACKUP.
QString RestoreBackupFile(const QString &ABackup);

// A scratch copy of a database file kept as it is (ANAME.fdb.gz).
QString FixtureDatabaseFile(const QString &AName);
