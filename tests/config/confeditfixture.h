#pragma once

// A session on a copy of the demo database with the catalogue loaded, for
// driving the configurator's saves without windows: records made as the
// cards make them, and snapshots of everything a save may touch.

#include "catalogue/objlist.h"
#include "config/atrfld.h"
#include "config/atrobj.h"
#include "support/sessionfixture.h"

#include <QStringList>

#include <functional>
#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

class ConfEditTest : public DemoSessionTest {
protected:
    void SetUp() override;

    TObj *obj(const char *table) const;
    // The object of that table, or of that id, in memory; null when none.
    TObj *findObj(const QString &table) const;
    TObj *findObj(int id) const;
    // The field of O with that column; null when none.
    static TFld *findFld(const TObj *o, const QString &column);
    // The record of a new object, as the object card starts it.
    std::unique_ptr<TAtrObj> newObj(const QString &capt, const QString &table = {});
    // The record of a saved object or field, as a card opens it.
    std::unique_ptr<TAtrObj> savedObj(TObj *o);
    std::unique_ptr<TAtrFld> savedFld(TFld *f);
    // The record of a new field of O, as the field card starts it; the
    // type is chosen as the user does, so its dependent values follow.
    std::unique_ptr<TAtrFld> newFld(TObj *o, TFldType type, const QString &capt, const QString &column = {});
    Variant code(TFldType t) const { return db->FldTypeToCode(t); }

    // The catalogue rows and the schema, as text, for "nothing changed".
    QStringList dbState();
    // The catalogue in memory, as text.
    QStringList memoryState() const;
    // What disagrees, empty when nothing: the catalogue in memory against
    // a fresh load of the database, and the catalogue rows against the
    // real schema, both ways.
    QStringList outOfStep();
    // Runs ASave through a failure at each of its statements: after each
    // failure the catalogue rows, the schema and the memory are as before,
    // and ARecord holds what was typed, as new as it was. Returns the plain
    // run's statement count.
    int SaveThroughFailures(TAtr &ARecord, const std::function<void()> &ASave);
    // The same for a delete, which has no record.
    void DeleteThroughFailures(const std::function<void()> &ADelete);
    // What a card's OK does with a record: its post in one transaction,
    // the record as it was when that fails.
    static void postAsCard(TAtr &ARecord);
    // Columns of a table: "NAME DOMAIN-OR-TYPE [not null]".
    QStringList columns(const QString &table);
};
