#pragma once

#include "db/sessioncatalogue.h"
#include "obj.h"

#include <QHash>

#include <functional>
#include <memory>
#include <vector>

// The loaded catalogue: every object with its fields, links, formulas and
// value templates, references resolved.
class TObjList : public TSessionCatalogue {
public:
    using TNotifyPosition = std::function<void(int pos, int max)>;

    TNotifyPosition NotifyPosition;

    int Count() const { return int(m_items.size()); }
    TObj *operator[](int AIndex) const { return m_items[size_t(AIndex)].get(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }
    void Add(std::unique_ptr<TObj> AObj) { m_items.push_back(std::move(AObj)); }
    // Removes AObj from the list and frees it.
    bool Remove(const TObj *AObj);
    void Clear() override { m_items.clear(); }

    // Reads the catalogue from the session's database. The session's list
    // is loaded at login; another list may be loaded beside it (a fresh
    // copy to compare with), the session's list staying untouched.
    void Load() override;

    TObj *GetObjById(int AObjId) const;
    TObj *GetObjByTable(const QString &AObjTable) const;
    TFld *GetFldById(int AFldId) const;
    TObjLink *GetObjLinkById(int AObjLinkId) const;

private:
    std::vector<std::unique_ptr<TObj>> m_items;
    // Fields by id while Load resolves references; empty otherwise, when
    // editors may add and remove fields.
    QHash<int, TFld *> m_loadIndex;
};

// Gives the session an empty catalogue, which it loads at login (TDB::Init)
// and clears at logout. Every session that loads the catalogue gets it here.
void InstallCatalogue(TDB &ADB);
