#pragma once

#include "db/exceptionpos.h"
#include "db/variant.h"

#include <QString>

#include <functional>
#include <vector>

class QWidget;
class TAtr;
class TObjLink;

// A deal's payments and shipments: what its products still owe and still
// have to ship, and the save of a new payment or shipment with one row per
// product.

// One product's share of a payment, in cents.
struct TDealProdSum {
    int DealProdId = 0;
    qint64 DealProdPay = 0;   // still to pay
    qint64 DealProdPaid = 0;  // its share of the new payment
    Variant PaidRead;         // paid so far as the share was worked out (null: nothing); unassigned: not compared
    QString Capt;             // the product as the user sees it
};
using TDealProdSumList = std::vector<TDealProdSum>;

// A row of a new shipment: the deal's product and the quantity shipped.
struct TDealShipRow {
    int DealProdId = 0;
    Variant Qty;
    Variant ShippedRead;  // shipped so far as the quantity was worked out (null: nothing); unassigned: not compared
    QString Capt;         // the product as the user sees it
};

// A product of the deal whose paid sum or shipped quantity another user
// changed since the card worked out its share or quantity.
struct TDealProdChange {
    int Row = 0;  // its place among the shares or rows saved
    Variant Now;  // paid or shipped now; null when the product is gone
};

class EDealProdChanged : public ExceptionPos {
public:
    EDealProdChanged(const QString &AMsg, std::vector<TDealProdChange> AChanges)
        : ExceptionPos(AMsg), Changes(std::move(AChanges))
    {}
    std::vector<TDealProdChange> Changes;
};
using TDealShipRowList = std::vector<TDealShipRow>;

// The link ASId below the object of table ATable; refused when the
// catalogue has none.
TObjLink *DealChildLink(const char *ATable, const char *ASId);

// Whether a product with sum APay to pay, APaid paid so far, still owes
// something. Null is less than any value.
bool DealProdUnpaid(const Variant &APay, const Variant &APaid);
// What the product AId still owes, in cents: APay less APaid (nothing paid
// yet reads as null). An amount that is no money is refused at AAt.
TDealProdSum DealProdDue(const Variant &AId, const Variant &APay, const Variant &APaid, QWidget *AAt = nullptr);
// Spreads the payment (cents) over the products in proportion to what each
// owes (see SplitPayment) and fills in their shares. A refusal (no payment
// above zero, nothing owed) is raised at AAt and leaves the shares alone.
void SplitDealPayment(TDealProdSumList &AShares, qint64 APayment, QWidget *AAt = nullptr);

// What is still to be shipped of a product: AShip to ship less AShipped
// (ten-thousandths) shipped so far.
Variant DealProdToShip(const Variant &AShip, qint64 AShipped);
// Whether a quantity entered for a product ships anything: null and zero
// do not.
bool DealShipsQty(const Variant &AQty);

// Save the new payment (shipment) record APaym (AShip) and, in the same
// write transaction, one row under it per product: for a payment, per
// product with a share; for a shipment, per entry of ARows, which may not
// be empty (refused at AAt before anything is written). APost posts the
// record itself (its Post() when empty), so a card can check its controls
// there. On failure the transaction is rolled back first, and only then is
// the record put back as it was, new and without the key of the
// rolled-back insert, so that a retry does the same work. After the commit
// the caller marks the record saved.
// Before anything is written, each product's paid sum (shipped quantity) is
// read again under a lock and compared with PaidRead (ShippedRead) where
// that is given: when another user paid (shipped) meanwhile, the save stops
// with EDealProdChanged naming the products.
void PostDealPayment(TAtr &APaym, const TDealProdSumList &AShares, const std::function<void()> &APost = {});
void PostDealShipment(TAtr &AShip, const TDealShipRowList &ARows, const std::function<void()> &APost = {},
                      QWidget *AAt = nullptr);
