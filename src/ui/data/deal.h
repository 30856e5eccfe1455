#pragma once

#include "wincard.h"
#include "windetbook.h"
#include "wintbl.h"

#include <vector>

// Quantities as whole ten-thousandths.
qint64 ToCurrency(const Variant &v, const QString &what);
double CurrencyToDouble(qint64 c);

// Money of numeric(18,2) as whole cents.
qint64 ToCents(const Variant &v, const QString &what, QWidget *at = nullptr);
Variant CentsToVar(qint64 c);

// One product's share of a payment, in cents.
struct TDealProdSum {
    int DealProdId = 0;
    qint64 DealProdPay = 0;   // still to pay
    qint64 DealProdPaid = 0;  // its share of the new payment
};
using TDealProdSumList = std::vector<TDealProdSum>;

// The products of a deal, with marking and quantity operations.
class TWinTblProd : public TWinTbl {
public:
    using TWinTbl::TWinTbl;

    void AddPaymBtns();
    void AddShipBtns();
    void SetPaym();
    void MemCount();
    void SetShip();

    std::vector<qint64> CountList;

    TFld *Field(const char *name) const;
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
