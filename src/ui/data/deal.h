#pragma once

#include "wincard.h"
#include "windetbook.h"
#include "wintbl.h"

#include <vector>

// The products of a deal, with marking and quantity operations.
class TWinTblProd : public TWinTbl {
public:
    using TWinTbl::TWinTbl;

    void AddPaymBtns();
    void AddShipBtns();
    void SetPaym();
    void MemCount();
    void SetShip();
    // The product of a row as the user sees it.
    QString RowCapt(int ARow) const;
    // The products again as the database holds them now.
    void ReadAgain();

    std::vector<qint64> CountList;

    TFld *Field(const char *AName) const;
};

class TWinTblPay : public TWinTbl {
public:
    using TWinTbl::TWinTbl;
    std::unique_ptr<TWinCard> CreateCard(bool ANew) override;
};

class TWinTblShip : public TWinTbl {
public:
    using TWinTbl::TWinTbl;
    std::unique_ptr<TWinCard> CreateCard(bool ANew) override;
};

// The detail area of a new payment or shipment: the deal's products.
class TWinDetBookPay : public TWinDetBook {
public:
    using TWinDetBook::TWinDetBook;
    void LoadDetBook(TObj *AObj, int AUserId) override;
    void Init(TObj *AObj, int AUserId) override;
    TWinTblProd *Products() const;
};

class TWinDetBookShip : public TWinDetBookPay {
public:
    using TWinDetBookPay::TWinDetBookPay;
    void Init(TObj *AObj, int AUserId) override;
};

class TWinCardPay : public TWinCard {
public:
    using TWinCard::TWinCard;
    void CreateWinDetBook() override;
    void InitDefaultValues(TObjLink *AObjLink, const Variant &AParentId) override;
    void PostCard() override;
    TWinTblProd *Products() const;
};

class TWinCardShip : public TWinCard {
public:
    using TWinCard::TWinCard;
    void CreateWinDetBook() override;
    void InitDefaultValues(TObjLink *AObjLink, const Variant &AParentId) override;
    void PostCard() override;
    TWinTblProd *Products() const;
};
