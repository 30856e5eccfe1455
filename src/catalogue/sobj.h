#pragma once

#include "db/variant.h"

#include <QString>

#include <vector>

class TIBSQL;
class TObj;

// One named column value of an item's row.
class TObjFld {
public:
    TObjFld(const QString &field, const Variant &value) : Field(field), Value(value) {}

    QString Field;   // column name, compared case-sensitively
    Variant Value;   // unassigned until set; null for a database NULL

    bool AsBoolean() const;  // fails on null / unassigned
    int AsInteger() const;   // fails on null / unassigned
    QString AsString() const;
};

// An item backed by a database row: its columns as an ordered list of
// named values. Typed properties of the descendants read and write them by
// column name.
class TSObj {
public:
    TSObj() = default;
    virtual ~TSObj() = default;
    TSObj(const TSObj &) = delete;
    TSObj &operator=(const TSObj &) = delete;

    // One value per catalogue field of AObj: false for flags, null else.
    void AddAllFld(const TObj *AObj);
    // One unassigned value per result column of an executed statement.
    virtual void AddAllFld(const TIBSQL &q);

    TObjFld &FldByField(const QString &AField);
    const TObjFld &FldByField(const QString &AField) const;
    TObjFld *FindFld(const QString &AField);
    const TObjFld *FindFld(const QString &AField) const;

    void CopyDataFrom(const TSObj &ASObj);
    void CopyDataFrom(const TIBSQL &q);

    int Count() const { return int(m_values.size()); }
    const TObjFld &Item(int i) const { return m_values[size_t(i)]; }
    TObjFld &Item(int i) { return m_values[size_t(i)]; }

    // Accessor helpers for the typed properties.
    int GetInt(const QString &f) const { return FldByField(f).AsInteger(); }
    QString GetStr(const QString &f) const { return FldByField(f).AsString(); }
    bool GetBool(const QString &f) const { return FldByField(f).AsBoolean(); }
    Variant GetVar(const QString &f) const { return FldByField(f).Value; }
    void SetInt(const QString &f, int v) { FldByField(f).Value = Variant(v); }
    void SetStr(const QString &f, const QString &v) { FldByField(f).Value = Variant(v); }
    void SetBool(const QString &f, bool v) { FldByField(f).Value = Variant(v); }
    void SetVar(const QString &f, const Variant &v) { FldByField(f).Value = v; }
    // Writes the id of a referenced item, or null for none.
    template <class T>
    void SetRefId(const QString &f, const T *item)
    {
        SetVar(f, item ? Variant(item->Id()) : Variant::null());
    }

protected:
    void checkEmpty() const;
    void append(const QString &field, const Variant &value) { m_values.emplace_back(field, value); }

private:
    std::vector<TObjFld> m_values;
};
