/*
 * Implements the field container declared in the header: a vector of name and value pairs, filled
 * once from a catalogue object's field list or from a statement's result columns, then read and
 * written by column name. Lookups are linear scans with exact comparison. The raising lookups
 * build on FindFld, and the const overloads reuse the non-const ones. checkEmpty guards both
 * fillers, so an item gets its field set only once, and the row copies write into existing
 * entries.
 */
#include "sobj.h"

#include "db/exceptionpos.h"
#include "db/ibsql.h"
#include "obj.h"

bool TObjFld::AsBoolean() const { return VarToBoolNotNull(Value); }
int TObjFld::AsInteger() const { return VarToIntNotNull(Value); }
QString TObjFld::AsString() const { return Value.toString(); }

void TSObj::checkEmpty() const
{
    if (!m_values.empty())
        RaiseExceptionPos(QStringLiteral("TSObj.AddAllFld: Ошибка программиста - в объекте не должно быть полей."));
}

void TSObj::AddAllFld(const TObj *AObj)
{
    checkEmpty();
    const TFldList &flds = AObj->FldList;
    m_values.reserve(size_t(flds.Count()));
    for (int i = 0; i < flds.Count(); ++i) {
        const TFld *f = flds[i];
        // Flags start as false rather than null, so AsBoolean, which fails on null, can read them
        // on a fresh item.
        append(f->Field(), f->FldType() == ftBoolean ? Variant(false) : Variant::null());
    }
}

void TSObj::AddAllFld(const TIBSQL &AQuery)
{
    checkEmpty();
    m_values.reserve(size_t(AQuery.FieldCount()));
    for (int i = 0; i < AQuery.FieldCount(); ++i)
        append(AQuery.FieldName(i), Variant());
}

TObjFld *TSObj::FindFld(const QString &AField)
{
    for (TObjFld &v : m_values)
        if (v.Field == AField)
            return &v;
    return nullptr;
}

const TObjFld *TSObj::FindFld(const QString &AField) const { return const_cast<TSObj *>(this)->FindFld(AField); }

TObjFld &TSObj::FldByField(const QString &AField)
{
    if (TObjFld *v = FindFld(AField))
        return *v;
    RaiseExceptionPosFmt(QStringLiteral("TSObj.FldByField: Поле \"%s\" у объекта не найдено."), {AField});
}

const TObjFld &TSObj::FldByField(const QString &AField) const { return const_cast<TSObj *>(this)->FldByField(AField); }

void TSObj::CopyDataFrom(const TSObj &ASObj)
{
    // Copies by name, so the source may hold its fields in any order; a field missing here raises
    // partway, and the values copied before it stay.
    for (const TObjFld &v : ASObj.m_values)
        FldByField(v.Field).Value = v.Value;
}

void TSObj::CopyDataFrom(const TIBSQL &AQuery)
{
    const VariantList &row = AQuery.Row();
    // A column whose name matches the entry at the same index is written directly; otherwise the
    // name lookup is used, which raises for a column the item lacks.
    for (int i = 0; i < AQuery.FieldCount(); ++i) {
        const QString name = AQuery.FieldName(i);
        // Items built from this very statement hold the columns in order.
        if (size_t(i) < m_values.size() && m_values[size_t(i)].Field == name)
            m_values[size_t(i)].Value = row[i];
        else
            FldByField(name).Value = row[i];
    }
}
