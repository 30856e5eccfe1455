#pragma once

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
