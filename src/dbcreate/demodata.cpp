// The demo company's deals: currency rates, deals with their products,
// payments spread over the products and shipments. Generated with a fixed
// seed, so every demo database holds the same rows.

#include "dbcreate.h"

#include "db/refcodes.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

// Linear congruential generator on 32-bit unsigned wraparound, so the same seed always gives the
// same sequence. Each call to Next in FillDemoDeals therefore shifts every later draw, and adding
// or removing one call changes all the rows after it.
class TRandom {
public:
    explicit TRandom(quint32 seed) : m_s(seed) {}
    // 0 .. n-1
    int Next(int n)
    {
        m_s = m_s * 1664525u + 1013904223u;
        // The low 8 bits are dropped before the modulus; n must be positive.
        return int((m_s >> 8) % quint32(n));
    }

private:
    quint32 m_s;
};

// Money is summed in whole cents so that shares and remainders add up exactly: 37.05 becomes 3705.
qint64 Cents(double v) { return std::llround(RoundHalfAway(v, 2) * 100.0); }
double FromCents(qint64 c) { return double(c) / 100.0; }

// Service is true when PROD_UNIT equals the literal tested in the loader; such a product is always
// counted as 1.
struct TProd {
    int Id;
    double Price;
    int Curr;
    bool Service;
};

struct TRates {
    std::map<int, std::vector<std::pair<QDate, double>>> ByCurr;  // ascending dates
    int Base = 0;

    // Returns the latest entry dated on or before d, so 2024-03-15 takes the 2024-03-01 value. The
    // base currency gives 1.0, and 0 is returned when every entry is later. A non-base currency
    // with no entries makes at() throw std::out_of_range.
    double On(int curr, const QDate &d) const
    {
        if (curr == Base)
            return 1.0;
        double r = 0;
        for (const auto &[date, v] : ByCurr.at(curr))
            if (date <= d)
                r = v;
        return r;
    }
};

// Hands each row to onRow in fetch order; the unique_ptr frees the statement even when onRow
// throws.
template <typename F> void Select(TDB &db, const QString &text, F onRow)
{
    std::unique_ptr<TIBSQL> q(db.CreateIBSQLC());
    q->SetText(text);
    q->ExecQuery();
    while (!q->Eof()) {
        onRow(*q);
        q->Next();
    }
    q->Close();
}

}  // namespace

int FillDemoDeals(TDB &ADB)
{
    TRowWriter w(ADB);
    TRandom rnd(20240201);
    int rows = 0;

    std::map<QString, int> users;
    Select(ADB, QStringLiteral("select USR_ID, USR_LOGIN from USR"),
           [&](TIBSQL &q) { users[q.Fields(1).AsString()] = q.Fields(0).AsInteger(); });
    std::vector<int> clients;
    Select(ADB, QStringLiteral("select CLIENT_ID from CLIENT order by CLIENT_ID"),
           [&](TIBSQL &q) { clients.push_back(q.Fields(0).AsInteger()); });
    std::vector<TProd> prods;
    Select(ADB, QStringLiteral("select PROD_ID, PROD_PRICE, CURR_ID, PROD_UNIT from PROD order by PROD_ID"),
           [&](TIBSQL &q) {
               prods.push_back({q.Fields(0).AsInteger(), q.Fields(1).AsDouble(), q.Fields(2).AsInteger(),
                                q.Fields(3).AsString() == QStringLiteral("усл")});
           });
    TRates rates;
    std::map<QString, int> currByCode;
    Select(ADB, QStringLiteral("select CURR_ID, CURR_CODE, CURR_BASE from CURR order by CURR_ID"), [&](TIBSQL &q) {
        currByCode[q.Fields(1).AsString()] = q.Fields(0).AsInteger();
        if (q.Fields(2).AsInteger() == 1)
            rates.Base = q.Fields(0).AsInteger();
    });
    // Checked before the first insert, so this failure writes no demo rows.
    if (clients.empty() || prods.empty() || !rates.Base)
        RaiseExceptionPos(QStringLiteral("Для демонстрационных сделок нужны клиенты, товары и базовая валюта."));

    // Monthly rates for two years, from the 1st of each month.
    const std::map<QString, double> start = {
        {QStringLiteral("USD"), 89.6}, {QStringLiteral("EUR"), 98.3}, {QStringLiteral("CNY"), 12.45}};
    // Codes absent from CURR get no rates. Entries are pushed in ascending months, which On relies
    // on.
    for (const auto &[code, base] : start) {
        if (!currByCode.count(code))
            continue;
        const int curr = currByCode[code];
        for (int m = 0; m < 24; ++m) {
            const QDate d = QDate(2024, 1, 1).addMonths(m);
            // For USD, month 0 gives 89.6 and month 1 gives 89.6 × (1 + 0.06·sin 0.7 + 0.002) ≈
            // 93.2422.
            const double v = RoundHalfAway(base * (1.0 + 0.06 * std::sin(m * 0.7) + 0.002 * m), 4);
            rates.ByCurr[curr].push_back({d, v});
            w.Insert(QStringLiteral("CURRATE"), {{QStringLiteral("CURR_ID"), curr},
                                                 {QStringLiteral("CURRATE_DATE"), d},
                                                 {QStringLiteral("CURRATE_VALUE"), v}});
            ++rows;
        }
    }

    // Owners: most deals belong to a manager, a few to nobody.
    std::vector<Variant> owners;
    // Repeated logins weight the pick, and logins missing from USR are left out. With all three
    // present the list holds six entries, so a deal has no owner with chance 1/6.
    for (const char *login : {"ivanov", "petrova", "ivanov", "petrova", "admin"})
        if (users.count(QString::fromLatin1(login)))
            owners.push_back(users[QString::fromLatin1(login)]);
    owners.push_back(Variant::null());

    const int dealCount = 40;
    const QStringList notes = {
        QString(), QStringLiteral("Срочный заказ"),    QStringLiteral("Доставка до склада клиента"),
        QString(), QStringLiteral("Оплата по частям"), QStringLiteral("Тендер")};
    for (int n = 0; n < dealCount; ++n) {
        // Each step adds 16 days plus 0..11, so deal dates ascend; n = 2 falls between 2024-03-04
        // and 2024-03-15.
        const QDate date = QDate(2024, 2, 1).addDays(n * 16 + rnd.Next(12));
        int curr = rates.Base;
        // Draw 7 picks USD and draw 8 picks EUR, about one deal in ten each. The base currency is
        // kept for every other draw, or when the code is missing.
        const int pick = rnd.Next(10);
        if (pick == 7 && currByCode.count(QStringLiteral("USD")))
            curr = currByCode[QStringLiteral("USD")];
        else if (pick == 8 && currByCode.count(QStringLiteral("EUR")))
            curr = currByCode[QStringLiteral("EUR")];
        const double dealRate = rates.On(curr, date);
        const int deal = w.Insert(QStringLiteral("DEAL"),
                                  {{QStringLiteral("DEAL_NUM"),
                                    QStringLiteral("С-%1/%2").arg(date.year()).arg(n + 1, 3, 10, QLatin1Char('0'))},
                                   {QStringLiteral("DEAL_DATE"), date},
                                   {QStringLiteral("CLIENT_ID"), clients[size_t(rnd.Next(int(clients.size())))]},
                                   {QStringLiteral("CURR_ID"), curr},
                                   {QStringLiteral("USR_ID"), owners[size_t(rnd.Next(int(owners.size())))]},
                                   {QStringLiteral("DEAL_NOTE"), notes[rnd.Next(int(notes.size()))].isEmpty()
                                                                     ? Variant::null()
                                                                     : Variant(notes[rnd.Next(int(notes.size()))])}});
        ++rows;

        struct TLine {
            int Id;
            qint64 Pay;  // cents
            double Cnt;
        };
        std::vector<TLine> lines;
        const int lineCount = 1 + rnd.Next(4);
        std::vector<int> used;
        for (int l = 0; l < lineCount; ++l) {
            int pi = rnd.Next(int(prods.size()));
            // One to four lines, each with a distinct product: a repeated index moves to the next
            // one, wrapping past the end.
            while (std::find(used.begin(), used.end(), pi) != used.end())
                pi = (pi + 1) % int(prods.size());
            used.push_back(pi);
            const TProd &p = prods[size_t(pi)];
            const double cnt = p.Service ? 1 : 1 + rnd.Next(8);
            // The price in the deal's currency, through the base currency.
            const double price = RoundHalfAway(p.Price * rates.On(p.Curr, date) / dealRate, 2);
            const qint64 pay = Cents(cnt * price);
            const int id =
                w.Insert(QStringLiteral("DEALPROD"),
                         {{QStringLiteral("DEAL_ID"), deal},
                          {QStringLiteral("PROD_ID"), p.Id},
                          {QStringLiteral("DEALPROD_CNT"), cnt},
                          {QStringLiteral("DEALPROD_PRICE"), price},
                          {QStringLiteral("DEALPROD_PAY"), FromCents(pay)},
                          {QStringLiteral("DEALPROD_SHIP"), cnt},
                          {QStringLiteral("DEALPROD_SUMBASE"), RoundHalfAway(FromCents(pay) * dealRate, 2)}});
            lines.push_back({id, pay, cnt});
            ++rows;
        }

        // Payments: none, one in full, or an advance and the rest; each
        // spread over the products in proportion to what they still owe.
        const int payKind = rnd.Next(4);
        std::vector<qint64> owed;
        for (const TLine &l : lines)
            owed.push_back(l.Pay);
        // payKind 0 means no payment, 1 or 2 one full payment, and 3 two payments.
        const int payCount = payKind == 0 ? 0 : (payKind == 3 ? 2 : 1);
        for (int pn = 0; pn < payCount; ++pn) {
            // What the lines still owe, recomputed before each payment, so the second payment
            // settles the remainder.
            qint64 total = 0;
            for (qint64 o : owed)
                total += o;
            if (total <= 0)
                break;
            // The advance is half the owed cents, rounded down: 3705 gives 1852, leaving 1853.
            const qint64 sum = (payCount == 2 && pn == 0) ? total / 2 : total;
            const QDate pdate = date.addDays(3 + pn * 20 + rnd.Next(5));
            const int paym = w.Insert(QStringLiteral("DEALPAYM"),
                                      {{QStringLiteral("DEAL_ID"), deal},
                                       {QStringLiteral("DEALPAYM_NUM"), QString::number(100 + n * 3 + pn)},
                                       {QStringLiteral("DEALPAYM_DATE"), pdate},
                                       {QStringLiteral("DEALPAYM_SUM"), FromCents(sum)}});
            ++rows;
            qint64 rest = sum;
            std::vector<qint64> share(lines.size(), 0);
            for (size_t i = 0; i < lines.size(); ++i) {
                // Each line gets its rounded proportional part, and the rounding remainder goes to
                // the last line, so the shares always add up to sum. With owed 1, 1, 1 and a
                // payment of 1, each rounds to 0 and the last line takes 1.
                share[i] = std::llround(double(owed[i]) / double(total) * double(sum));
                rest -= share[i];
            }
            share.back() += rest;
            for (size_t i = 0; i < lines.size(); ++i) {
                // A zero share writes no PRODPAYM row.
                if (share[i] == 0)
                    continue;
                w.Insert(QStringLiteral("PRODPAYM"), {{QStringLiteral("DEALPAYM_ID"), paym},
                                                      {QStringLiteral("DEALPROD_ID"), lines[i].Id},
                                                      {QStringLiteral("PRODPAYM_SUM"), FromCents(share[i])}});
                // The next payment then splits only what remains.
                owed[i] -= share[i];
                ++rows;
            }
        }

        // Shipments: none, everything at once, or a part of each product.
        const int shipKind = rnd.Next(3);
        if (shipKind > 0) {
            const int ship = w.Insert(QStringLiteral("DEALSHIP"),
                                      {{QStringLiteral("DEAL_ID"), deal},
                                       {QStringLiteral("DEALSHIP_NUM"), QStringLiteral("ТН-%1").arg(500 + n)},
                                       {QStringLiteral("DEALSHIP_DATE"), date.addDays(7 + rnd.Next(10))}});
            ++rows;
            for (const TLine &l : lines) {
                // shipKind 1 ships each full count. shipKind 2 ships half rounded down, at least
                // one: 7 ships 3, and 1 ships 1.
                const double cnt = shipKind == 1 ? l.Cnt : std::max(1.0, std::floor(l.Cnt / 2));
                w.Insert(QStringLiteral("PRODSHIP"), {{QStringLiteral("DEALSHIP_ID"), ship},
                                                      {QStringLiteral("DEALPROD_ID"), l.Id},
                                                      {QStringLiteral("PRODSHIP_CNT"), cnt}});
                ++rows;
            }
        }
    }
    // Counts every inserted row: rates, deals, lines, payments with their shares, and shipments
    // with their lines.
    return rows;
}

void FillBulkClients(TDB &ADB, int ACount)
{
    // One insert-select makes every row inside the server: a row source of
    // 100^4 numbers cut to the requested count, no round trip per row.
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLC());
    // R yields 0..99. Four copies read as base-100 digits, plus one, number K from 1 to 100000000
    // without repeats, so K = 42 gives the INN "0000000042". Keys come from the CLIENT_ID
    // sequence, and the city cycles with K mod 4.
    q->SetText(QStringLiteral(
        "insert into CLIENT (CLIENT_ID, CLIENT_NAME, CLIENT_INN, CLIENT_CITY)\n"
        "with recursive R (K) as (select 0 from RDB$DATABASE union all select K + 1 from R where K < 99),\n"
        "N (K) as (select A.K * 1000000 + B.K * 10000 + C.K * 100 + D.K + 1 from R A cross join R B\n"
        "          cross join R C cross join R D)\n"
        "select gen_id(CLIENT_ID, 1), 'Клиент ' || N.K, lpad(cast(N.K as varchar(10)), 10, '0'),\n"
        "       decode(mod(N.K, 4), 0, 'Москва', 1, 'Казань', 2, 'Самара', 'Тула')\n"
        "from N\n"
        "rows :N"));
    // Feeds "rows", which caps how many generated numbers are inserted.
    q->SetParam(QStringLiteral("N"), ACount);
    q->ExecQuery();
}
