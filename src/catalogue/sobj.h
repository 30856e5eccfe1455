#pragma once

#include "db/variant.h"

#include <QString>

#include <vector>

class TIBSQL;
class TObj;

// One named column value of an item's row.
class TObjFld {
public:
    TObjFld(const QString &AField, const Variant &AValue) : Field(AField), Value(AValue) {}

    QString Field;  // column name, compared case-sensitively
    Variant Value;  // unassigned until set; null for a database NULL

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
    virtual void AddAllFld(const TIBSQL &AQuery);

    TObjFld &FldByField(const QString &AField);
    const TObjFld &FldByField(const QString &AField) const;
    TObjFld *FindFld(const QString &AField);
    const TObjFld *FindFld(const QString &AField) const;

    void CopyDataFrom(const TSObj &ASObj);
    void CopyDataFrom(const TIBSQL &AQuery);

    int Count() const { return int(m_values.size()); }
    const TObjFld &Item(int AIndex) const { return m_values[size_t(AIndex)]; }
    TObjFld &Item(int AIndex) { return m_values[size_t(AIndex)]; }

    // Accessor helpers for the typed properties.
    int GetInt(const QString &AField) const { return FldByField(AField).AsInteger(); }
    QString GetStr(const QString &AField) const { return FldByField(AField).AsString(); }
    bool GetBool(const QString &AField) const { return FldByField(AField).AsBoolean(); }
    Variant GetVar(const QString &AField) const { return FldByField(AField).Value; }
    void SetInt(const QString &AField, int AValue) { FldByField(AField).Value = Variant(AValue); }
    void SetStr(const QString &AField, const QString &AValue) { FldByField(AField).Value = Variant(AValue); }
    void SetBool(const QString &AField, bool AValue) { FldByField(AField).Value = Variant(AValue); }
    void SetVar(const QString &AField, const Variant &AValue) { FldByField(AField).Value = AValue; }
    // Writes the id of a referenced item, or null for none.
    template <class T> void SetRefId(const QString &AField, const T *AItem)
    {
        SetVar(AField, AItem ? Variant(AItem->Id()) : Variant::null());
    }

protected:
    void checkEmpty() const;
    void append(const QString &AField, const Variant &AValue) { m_values.emplace_back(AField, AValue); }

private:
    std::vector<TObjFld> m_values;
};
