#pragma once

#include "variant.h"

#include <QList>
#include <QStringList>

class TDB;
class TIBSQL;
class TIBTransaction;

// Closes a statement's open cursor when the scope ends, however it ends.
class TCursorGuard {
public:
    explicit TCursorGuard(TIBSQL &AQuery) : m_query(AQuery) {}
    ~TCursorGuard();
    TCursorGuard(const TCursorGuard &) = delete;
    TCursorGuard &operator=(const TCursorGuard &) = delete;

private:
    TIBSQL &m_query;
};

// Runs AQUERY (its text and parameters set) and returns every row it
// gives; its cursor is closed however this ends.
QList<VariantList> FetchAllRows(TIBSQL &AQuery);

// One write transaction: started by the constructor, ended by Commit(). If
// the scope is left without a commit (an exception on the way), the
// transaction is rolled back. A save that restores memory after a failure
// calls Rollback() itself first and restores after it, so that nothing it
// restores can keep the transaction open.
class TWriteTransaction {
public:
    // The session's write transaction.
    explicit TWriteTransaction(TDB &ADB);
    TWriteTransaction();  // of the global session DB
    explicit TWriteTransaction(TIBTransaction &ATransaction);
    ~TWriteTransaction();
    TWriteTransaction(const TWriteTransaction &) = delete;
    TWriteTransaction &operator=(const TWriteTransaction &) = delete;

    void Commit();
    // Ends the transaction without its changes. Does not raise: a rollback
    // that fails (a lost connection) ends the transaction all the same.
    void Rollback() noexcept;
    bool Active() const { return m_active; }

private:
    TIBTransaction &m_tr;
    bool m_active = false;
};

// While it lives, the transaction (started after it) waits up to ASeconds
// for a lock instead of failing at once. A structure change needs it: the
// engine holds short locks of its own on a table after rows of it changed
// (its clean-up of old row versions), and a table dropped then would be
// refused as in use.
class TLockWait {
public:
    explicit TLockWait(TIBTransaction &ATransaction, int ASeconds = 10);
    ~TLockWait();
    TLockWait(const TLockWait &) = delete;
    TLockWait &operator=(const TLockWait &) = delete;

private:
    TIBTransaction &m_tr;
    QStringList m_params;
};
