#pragma once

#include <functional>
#include <memory>
#include <vector>

class QTabWidget;
class QWidget;
class TDetBook;
class TObj;
class TObjLink;
class TWinTbl;

class TWinDet;
using TWinDetEvent = std::function<void(TWinDet *)>;

// One tab of a detail book.
class TWinDet {
public:
    virtual ~TWinDet() = default;

    TWinDetEvent OnNewRecord;
    TWinDetEvent OnAfterChange;

    virtual void SetParentId(int AValue) = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void EnableAddBtn() = 0;
    // Nothing may be added, changed or deleted on the tab.
    virtual void SetReadOnly(bool AValue) = 0;
    // Another tab changed its rows: a tab whose rows hold sums the database
    // keeps over other details (a product's "Оплачено") reads them anew.
    virtual void OtherDetailChanged() = 0;
};

// A tab holding the table of one detail link.
class TWinDetTbl : public TWinDet {
public:
    TWinDetTbl(QWidget *AOwner, QWidget *AParent);
    ~TWinDetTbl() override;

    void Init(TObjLink *AObjLink, int AUserId);
    void SetParentId(int AValue) override;
    void Open() override;
    void Close() override;
    void EnableAddBtn() override;
    void SetReadOnly(bool AValue) override;
    void OtherDetailChanged() override;

    TObjLink *ObjLink = nullptr;
    int UserId = 0;
    QWidget *Owner = nullptr;
    QWidget *Parent = nullptr;
    std::unique_ptr<TWinTbl> WinTbl;  // null when the user has no layout for the link
};

// The table class for a detail link.
std::unique_ptr<TWinTbl> CreateWinTblByLink(QWidget *AOwner, QWidget *AParent, TObjLink *AObjLink);

// The tabs under a card: one table per detail link of the stored detail
// book, driven as one.
class TWinDetBook {
public:
    TWinDetBook(QWidget *AOwner, QWidget *AParent);
    virtual ~TWinDetBook();
    TWinDetBook(const TWinDetBook &) = delete;
    TWinDetBook &operator=(const TWinDetBook &) = delete;

    virtual void LoadDetBook(TObj *AObj, int AUserId);
    virtual void Init(TObj *AObj, int AUserId);

    void SetParentId(int AValue);
    void Open();
    void Close();
    void EnableAddBtn();
    void SetEnabled(bool AValue);
    // Every tab read-only: the card above may not be changed.
    void SetReadOnly(bool AValue);

    int Count() const { return int(m_items.size()); }
    TWinDet *operator[](int AIndex) const { return m_items[size_t(AIndex)].get(); }

    QWidget *Owner = nullptr;
    int UserId = 0;
    QTabWidget *pc = nullptr;
    QWidget *Parent = nullptr;
    std::unique_ptr<TDetBook> DetBook;
    TWinDetEvent OnNewRecord;
    TWinDetEvent OnAfterChange;

private:
    std::vector<std::unique_ptr<TWinDet>> m_items;
};
