#pragma once

#include "db/variant.h"

#include <memory>
#include <vector>

class TIBSQL;

// One remembered answer: the rate of a currency on a requested date.
struct TCurrRate {
    int Curr = 0;
    DateTimeValue Date;
    Decimal Value;  // four decimals
};

// Currency rates from CURR / CURRATE, each answer fetched once.
class TCurrRateTable {
public:
    TCurrRateTable();
    ~TCurrRateTable();
    TCurrRateTable(const TCurrRateTable &) = delete;
    TCurrRateTable &operator=(const TCurrRateTable &) = delete;

    // The rate of ACurr on ADate (the latest rate on or before it); 1 for
    // the base currency; null when either argument is null.
    Variant GetRate(const Variant &ACurr, const Variant &ADate);

    Variant BaseValuteCode;  // null until first needed
    const std::vector<TCurrRate> &Cache() const { return m_cache; }
    // Rate look-ups sent to the database so far.
    int RateQueries() const { return m_rateQueries; }

private:
    std::unique_ptr<TIBSQL> m_ibsqls;
    std::vector<TCurrRate> m_cache;
    int m_rateQueries = 0;
};
