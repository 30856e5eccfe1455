#pragma once

#include "db/sessioncatalogue.h"
#include "obj.h"

#include <QHash>

#include <functional>
#include <memory>
#include <set>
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
    // Takes AObj out of the catalogue and frees it, its fields and the links
    // to and from it. Every other object lets go of them first (see Forget).
    bool Remove(const TObj *AObj);
    void Clear() override
    {
        m_items.clear();
        m_problems.clear();
        m_leftOutFlds.clear();
    }

    // What is about to leave the catalogue.
    struct TGone {
        std::set<const TObj *> Objs;
        std::set<const TFld *> Flds;
        std::set<const TObjLink *> Links;
        bool Empty() const { return Objs.empty() && Flds.empty() && Links.empty(); }
    };
    // Frees what AGone names, after every other item let go of it: a link
    // goes with its field and with either of its objects, and leaves its
    // child's parent list; a link field forgets a parent object that goes;
    // a sum forgets its link and summed field; a formula that reads a field
    // that goes, or follows a path through it or through a link that goes,
    // is cleared; a template element that does either is dropped.
    // Before anything is freed, OnBeforeFree runs (the program closes the
    // windows built on the catalogue).
    void Forget(TGone AGone);

    // Runs before Forget frees anything.
    std::function<void()> OnBeforeFree;

    // Reads AObj again from the database in place: its fields (the ones
    // that stay keep their identity, so whatever points at them stays
    // valid), its links in both directions, its formulas and its template.
    void ReloadObj(TObj *AObj);

    // Reads the catalogue from the session's database. The session's list
    // is loaded at login; another list may be loaded beside it (a fresh
    // copy to compare with), the session's list staying untouched.
    // A row that cannot be used does not stop the load: the item it
    // describes is left out with whatever needs it (an object without its
    // key field with the links and link fields that point at it, a field
    // with the formulas that read it and the template elements that show
    // it, ...), and the fault is kept in LoadProblems.
    void Load() override;

    // What the last Load (and the windows since, for layouts, cards and
    // detail books) found unusable, in the order found.
    const TLoadProblems &LoadProblems() const { return m_problems; }
    // Whether the last Load left out the field with that id.
    bool LeftOutFld(int AFldId) const { return m_leftOutFlds.count(AFldId) > 0; }
    // Records a problem found outside Load (a window's layout); the same
    // row twice is kept once.
    void AddLoadProblem(TLoadProblem AProblem);

    TObj *GetObjById(int AObjId) const;
    TObj *GetObjByTable(const QString &AObjTable) const;
    TFld *GetFldById(int AFldId) const;
    TObjLink *GetObjLinkById(int AObjLinkId) const;
    // The same lookups, null when there is no such item.
    TObj *FindObjById(int AObjId) const;
    TFld *FindFldById(int AFldId) const;
    TObjLink *FindObjLinkById(int AObjLinkId) const;

private:
    // Load's bookkeeping of what it left out.
    struct TLoadState;
    void leaveOut(TLoadState &AState, TGone AGone, size_t AProblem);
    void report(TLoadState &AState, TLoadProblem AProblem);
    void leaveOutReported(TLoadState &AState);

    TLoadProblems m_problems;
    std::set<int> m_leftOutFlds;
    std::vector<std::unique_ptr<TObj>> m_items;
    // Fields by id while Load resolves references; empty otherwise, when
    // editors may add and remove fields.
    QHash<int, TFld *> m_loadIndex;
};

// Gives the session an empty catalogue, which it loads at login (TDB::Init)
// and clears at logout. Every session that loads the catalogue gets it here.
void InstallCatalogue(TDB &ADB);
