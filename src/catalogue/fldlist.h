#pragma once

#include <QString>

#include <vector>

class TFld;

// An ordered list of catalogue fields; owning or sharing its fields is
// chosen at creation.
class TFldList {
public:
    explicit TFldList(bool AOwns) : m_owns(AOwns) {}
    ~TFldList() { Clear(); }
    TFldList(const TFldList &) = delete;
    TFldList &operator=(const TFldList &) = delete;

    bool OwnsObjects() const { return m_owns; }
    int Count() const { return int(m_items.size()); }
    TFld *operator[](int AIndex) const { return m_items[size_t(AIndex)]; }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

    void Add(TFld *AFld) { m_items.push_back(AFld); }
    void Insert(int AIndex, TFld *AFld) { m_items.insert(m_items.begin() + AIndex, AFld); }
    int IndexOf(const TFld *AFld) const;
    // Takes AFld out of the list without freeing it.
    bool Extract(const TFld *AFld);
    // Removes AFld and frees it when the list owns its fields.
    bool Remove(TFld *AFld);
    void Clear();
    // Clears this list and appends the same fields (shared, not copied).
    void Assign(const TFldList &AFldList);
    // Puts the fields in the order of AOrder, which holds the same fields.
    void Reorder(const std::vector<TFld *> &AOrder);

    TFld *GetFldByField(const QString &AField) const;
    TFld *GetFldById(int AId) const;
    TFld *GetFldBySId(const QString &ASId) const;

private:
    bool m_owns;
    std::vector<TFld *> m_items;
};
