#pragma once

// The databases of tests/upgrade/data as scratch files.

#include <QString>

// The fixture's backup (AName.fbk.gz) unpacked beside the test's files.
QString FixtureBackup(const QString &AName);

// A scratch database restored from the fixture's backup. The restore runs
// in a process of its own (this test program started again): the engine's
// restore threads end with that process, not on the way out of the tests.
// The engine's restore itself, without the admin tool's checks around it,
// so that each test sees the fixture exactly as it was backed up.
QString RestoreFixture(const QString &AName);

// A scratch database restored, the same way, from the backup ABACKUP.
QString RestoreBackupFile(const QString &ABackup);

// A scratch copy of a database file kept as it is (ANAME.fdb.gz).
QString FixtureDatabaseFile(const QString &AName);
