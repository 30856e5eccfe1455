#pragma once

// Creation of a new Velmarix database from the built-in description
// (db/catalog.vmx): schema, catalogue, reference codes, layouts, users,
// rights and, on request, the demo company and bulk rows.

#include "db/tdb.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

struct TCreateDbOptions {
    // A local file (embedded engine) or host:path on a server.
    QString DatabaseName;
    // Connection parameters (user_name, password); lc_ctype=UTF8 is added.
    QStringList Params;
    bool Demo = false;
    // Rows of CLIENT generated in bulk (0 = none).
    int BulkRows = 0;
    // Progress lines for the console; may be empty.
    std::function<void(const QString &)> Log;
};

// Creates the database. Refuses when the file already exists (the file is
// left as it was); removes a half-created database when a step fails. A
// local database is built under a name of its own beside the target and
// renamed when done, so a creation killed on the way leaves nothing under
// the target's name. A server cannot rename: a database there whose DBVER
// says it is not ready (or that holds no table at all) is one whose creation
// stopped; it is dropped and built again, with a line in the log saying so.
void CreateVelmarixDatabase(const TCreateDbOptions &AOptions);

// A name beside APATH for a file of this process's own:
// "<APATH>.<AWHAT>-<pid>".
QString NameBeside(const QString &APath, const QString &AWhat);

// Renames AFROM to ATO; without AREPLACE it fails when ATO exists (checked by
// the rename itself, no window between a check and the rename). Returns an
// empty string, or the system's reason.
QString RenameFile(const QString &AFrom, const QString &ATo, bool AReplace);

// ---- used by the builder (demodata.cpp) ----

// Inserts the demo deals with their products, payments and shipments, and
// the currency rates, into the database of ADB (inside its write
// transaction). Returns the number of rows written.
int FillDemoDeals(TDB &ADB);
// Inserts ACount rows into CLIENT with one server-side statement.
void FillBulkClients(TDB &ADB, int ACount);

using TValues = QList<QPair<QString, Variant>>;

// Writes rows through the write transaction of a session, each with a new
// key from its table's sequence; statements are prepared once per text.
class TRowWriter {
public:
    explicit TRowWriter(TDB &ADB) : m_db(ADB) {}
    TIBSQL &Stmt(const QString &AText);
    int NextId(const QString &ATable);
    int Insert(const QString &ATable, const TValues &AValues);
    void Clear() { m_stmts.clear(); }

private:
    TDB &m_db;
    std::map<QString, std::unique_ptr<TIBSQL>> m_stmts;
};

struct TSrcField;

// The catalogue row (FLD) of a source field of the object whose OBJ_ID is
// AObjId, its type's code AFldTypeId, as the creation tool writes it (and an
// upgrade that brings the field to an older database).
TValues CatalogueFieldRow(const TSrcField &AField, const Variant &AObjId, const Variant &AFldTypeId);
