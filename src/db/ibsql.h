#pragma once

// The Firebird access layer: connection, transaction and statement objects
// over the client library's object API.

#include "exceptionpos.h"
#include "rowstore.h"
#include "variant.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <vector>

namespace Firebird {
class FbException;
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
class IMaster;
class IUtil;
class IProvider;
class ThrowStatusWrapper;
}  // namespace Firebird

class TIBTransaction;
class TIBSQL;

// A database error: a Russian first line for the errors users meet, the
// server's own text kept as the inner line.
class EIBError : public ExceptionPos {
public:
    enum class Kind {
        Other,
        LockConflict,     // update conflict / lock conflict under no-wait
        UniqueViolation,  // unique or primary key
        ForeignKey,       // foreign-key violation
        Truncation,       // string right truncation
        NumericRange,     // numeric value or integer out of range
        DateRange,        // date out of range
        NotADatabase,     // the file is no Firebird database
        Corrupt,          // the database file is damaged
        PathTooLong,      // the path or file name is too long to open
        FileTruncated,    // the file opened but is shorter than its pages
        ConnectionLost,   // network or shutdown
        FileNotFound,     // database file cannot be opened
        AlreadyOpened,    // the file is held by a server instance
        ObjectInUse,      // a structure change of a table another connection uses
        SchemaChanged,    // the statement names a table, column or sequence that no longer exists
        LoginFailed,      // user name or password refused
        NoPrivilege,      // the database user may not do this (a structure change on an ordinary desk)
        Client,           // misuse of the access layer (no server involved)
    };

    EIBError(Kind AKind, const QString &AMsg, const QString &AServerText, std::vector<long> ACodes);

    Kind kind() const { return m_kind; }
    const QString &ServerText() const { return m_serverText; }
    const std::vector<long> &Codes() const { return m_codes; }
    bool hasCode(long ACode) const;

private:
    Kind m_kind;
    QString m_serverText;
    std::vector<long> m_codes;
};

// The connection.
class TIBDatabase {
public:
    TIBDatabase();
    ~TIBDatabase();
    TIBDatabase(const TIBDatabase &) = delete;
    TIBDatabase &operator=(const TIBDatabase &) = delete;

    // A Firebird connection string: a local path (embedded engine),
    // host:path or an alias.
    QString DatabaseName;
    // Connection parameters as "name=value": user_name, password, lc_ctype.
    QStringList Params;
    bool LoginPrompt = false;

    void Open();
    // Closes the connection: every open statement loses its handle and every
    // active transaction is rolled back.
    void Close();
    bool Connected() const { return m_att != nullptr; }

    // Creates a new database file (page size 8192, UTF8 by default) and
    // leaves it connected.
    void CreateDatabase(const QString &ACharset = QStringLiteral("UTF8"));
    // Drops the connected database (its file is removed).
    void DropDatabase();
    // Frees the server handles of every statement of this connection whose
    // text names one of ANames (a table, a column, a sequence), closing its
    // cursor; each prepares again on its next run. A table or sequence that
    // a prepared statement names cannot be dropped.
    void FreeStatementsNaming(const QStringList &ANames);

    Firebird::IAttachment *Handle() const { return m_att; }

    // The statement objects bound to this connection, and how many of them
    // hold a prepared statement on the server now.
    int StatementCount() const { return int(m_statements.size()); }
    int PreparedStatementCount() const;

private:
    friend class TIBTransaction;
    friend class TIBSQL;
    std::vector<unsigned char> buildDpb(bool AForCreate, const QString &ACharset) const;

    Firebird::IAttachment *m_att = nullptr;
    std::vector<TIBTransaction *> m_transactions;
    std::vector<TIBSQL *> m_statements;
};

// A transaction whose parameters are given by name ("read", "nowait",
// "read_committed", "rec_version", ...).
class TIBTransaction {
public:
    enum class TAction { Rollback, Commit };

    explicit TIBTransaction(TIBDatabase *ADatabase = nullptr);
    ~TIBTransaction();
    TIBTransaction(const TIBTransaction &) = delete;
    TIBTransaction &operator=(const TIBTransaction &) = delete;

    void SetDefaultDatabase(TIBDatabase *ADatabase);
    TIBDatabase *DefaultDatabase() const { return m_db; }

    QStringList Params;
    TAction DefaultAction = TAction::Rollback;

    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const { return m_tra != nullptr; }

    // Statements executed in the current (or last) run of the transaction,
    // counted from StartTransaction.
    int StatementsRun() const { return m_statementsRun; }
    // Fault injection for tests: with AStatementNo > 0, the Nth statement executed after
    // the next StartTransaction does not run; the engine raises a real error
    // in the same transaction in its place. It fires once, then clears
    // itself; FailFired() tells whether it fired since it was set.
    void SetFailAtStatement(int AStatementNo)
    {
        m_failAt = AStatementNo;
        m_failFired = false;
    }
    bool FailFired() const { return m_failFired; }

    Firebird::ITransaction *Handle() const { return m_tra; }

private:
    friend class TIBDatabase;
    friend class TIBSQL;
    void forceEnd();
    // Counts one statement; true when the injected fault is due now.
    bool countStatement();

    TIBDatabase *m_db = nullptr;
    Firebird::ITransaction *m_tra = nullptr;
    int m_statementsRun = 0;
    int m_failAt = 0;
    bool m_failFired = false;
};

// One result column of the current row.
class TIBField {
public:
    TIBField(const QString &AName, const Variant &AValue) : m_name(AName), m_value(AValue) {}
    const QString &Name() const { return m_name; }
    const Variant &Value() const { return m_value; }
    bool IsNull() const { return m_value.isEmptyOrNull(); }
    int AsInteger() const;     // null gives 0
    qint64 AsInt64() const;    // null gives 0
    double AsDouble() const;   // null gives 0
    QString AsString() const;  // null gives the empty text
    bool AsBoolean() const;    // null gives false

private:
    const QString &m_name;
    const Variant &m_value;
};

// A statement bound to a connection and a transaction. Parameters are
// written in the text as :NAME and set by name; the text is prepared once
// and re-executed until it changes.
class TIBSQL {
public:
    TIBSQL(TIBDatabase *ADatabase, TIBTransaction *ATransaction);
    ~TIBSQL();
    TIBSQL(const TIBSQL &) = delete;
    TIBSQL &operator=(const TIBSQL &) = delete;

    TIBDatabase *Database() const { return m_db; }
    TIBTransaction *Transaction() const { return m_tr; }

    // SQL text as lines.
    void SetText(const QString &AText);
    QString Text() const;
    void Clear();
    void Add(const QString &ALine);
    const QStringList &Lines() const { return m_lines; }

    // When false the text is sent as it is, without looking for :NAME
    // parameters (procedure and trigger bodies use colons for variables).
    bool ParamCheck = true;

    // Parameters by name (case-insensitive). Setting one that the text
    // does not hold is an error.
    void SetParam(const QString &AName, const Variant &AValue);
    void SetParamInt(const QString &AName, qint64 AValue) { SetParam(AName, Variant(AValue)); }
    void SetParamStr(const QString &AName, const QString &AValue) { SetParam(AName, Variant(AValue)); }
    void SetParamNull(const QString &AName) { SetParam(AName, Variant::null()); }
    bool HasParam(const QString &AName);
    Variant ParamValue(const QString &AName);
    QStringList ParamNames();
    void ClearParams();

    void Prepare();
    bool Prepared() const { return m_stmt != nullptr; }
    // Executes the statement. A select opens its cursor and fetches the
    // first row (Eof is true when there is none).
    void ExecQuery();
    bool Eof() const { return m_eof; }
    void Next();
    void Close();
    bool Open() const { return m_rs != nullptr; }
    int RecordCount() const { return m_recordCount; }
    // Rows changed by the last insert, update or delete.
    int RowsAffected() const;

    int FieldCount() const { return int(m_fieldNames.size()); }
    TIBField Fields(int AIndex) const;
    TIBField FieldByName(const QString &AName) const;
    int FieldIndex(const QString &AName) const;  // -1 if absent
    QString FieldName(int AIndex) const;
    const VariantList &Row() const
    {
        if (m_rowPending)
            ensureRow();
        return m_row;
    }
    // Packs the current row straight from the fetch buffer (no values are
    // made on the way: the fast path of grids reading many rows).
    void PackRow(TRowPacker &AWriter) const;

    // Releases the server handle; the next execute prepares again.
    void FreeHandle();

    // Statements executed and prepared by all statement objects so far
    // (for measurements).
    static long ExecutedCount();
    static long PreparedCount();

private:
    friend class TIBDatabase;
    void parse();
    void checkReady(const char *AOperation);
    void fetch();
    // The fetched message decoded into m_row, blobs read apart.
    void ensureRow() const;
    // A row fetched but not decoded yet: most rows of a grid are packed
    // without ever becoming values.
    mutable bool m_rowPending = false;
    QString readBlob(const unsigned char *ASlot) const;
    // The parameter values written into the input message, its layout
    // rebuilt only when the values no longer fit it.
    void bindInput();
    bool bindLayoutFits(const std::vector<Variant::Type> &ATypes, Firebird::ThrowStatusWrapper *AStatus) const;
    void buildBindLayout(const std::vector<Variant::Type> &ATypes, Firebird::ThrowStatusWrapper *AStatus);
    void writeParam(unsigned AIndex, const Variant &AValue, Firebird::ThrowStatusWrapper *AStatus);
    void writeBlob(const QByteArray &AText, unsigned char *ASlot, Firebird::ThrowStatusWrapper *AStatus);

    TIBDatabase *m_db;
    TIBTransaction *m_tr;
    QStringList m_lines;
    bool m_parsed = false;
    QString m_processed;               // text with ? in place of :NAME
    QStringList m_paramNames;          // distinct names, upper case
    QHash<QString, int> m_paramIndex;  // name -> index in m_paramNames
    std::vector<int> m_paramOrder;     // for each ? the index of its name
    VariantList m_paramValues;

    Firebird::IStatement *m_stmt = nullptr;
    Firebird::IResultSet *m_rs = nullptr;
    Firebird::IMessageMetadata *m_inMeta = nullptr;    // as described by the server
    Firebird::IMessageMetadata *m_bindMeta = nullptr;  // as sent
    std::vector<Variant::Type> m_bindTypes;
    std::vector<unsigned char> m_inBuf;
    Firebird::IMessageMetadata *m_outMeta = nullptr;
    std::vector<unsigned char> m_outBuf;
    struct OutCol {
        unsigned type, subType, length, offset, nullOffset;
        int scale;
    };
    std::vector<OutCol> m_outCols;
    QStringList m_fieldNames;
    QHash<QString, int> m_fieldIndex;
    VariantList m_row;
    bool m_eof = true;
    int m_recordCount = 0;
    unsigned m_stmtType = 0;
};

namespace ibapi {
Firebird::IMaster *master();
Firebird::IUtil *util();
Firebird::IProvider *provider();
// The engine's error as an EIBError with a Russian message where one is
// known; ACONNECT: raised while connecting.
[[noreturn]] void raise(const Firebird::FbException &AError, bool AConnect = false);
}  // namespace ibapi
