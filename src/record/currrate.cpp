/*
 * Answers currency-rate questions through one reusable statement. The first call that needs it
 * reads the base currency and then prepares the rate query on the same statement. Each answer is
 * cached by currency and requested date, so a repeated question costs no database trip.
 */
#include "currrate.h"

#include "db/dbguard.h"
#include "db/tdb.h"

TCurrRateTable::TCurrRateTable() : BaseValuteCode(Variant::null()), m_ibsqls(DB->CreateIBSQLS()) {}

TCurrRateTable::~TCurrRateTable() = default;

Variant TCurrRateTable::GetRate(const Variant &ACurr, const Variant &ADate)
{
    if (ACurr.isEmptyOrNull() || ADate.isEmptyOrNull())
        return Variant::null();
    TIBSQL &q = *m_ibsqls;
    // Runs only while the base currency is unknown. The statement is first used for the base
    // look-up, then given the rate query's text and prepared, so later calls only set parameters.
    if (BaseValuteCode.isEmptyOrNull()) {
        q.SetText(QStringLiteral("select CURR_ID\r\nfrom %1\r\nwhere CURR_BASE = 1")
                      .arg(DB->DataTable(QStringLiteral("CURR"))));
        {
            TCursorGuard open(q);
            q.ExecQuery();
            if (q.Eof())
                RaiseExceptionPos(QStringLiteral("Невозможно получить курс, т.к. не указана базовая валюта."));
            BaseValuteCode = q.Fields(0).Value();
        }
        q.SetText(QStringLiteral("select C.CURRATE_VALUE\r\nfrom %1 C\r\nwhere C.CURR_ID = :CURR_ID\r\n"
                                 "and C.CURRATE_DATE <= :CURRATE_DATE\r\norder by CURRATE_DATE desc")
                      .arg(DB->DataTable(QStringLiteral("CURRATE"))));
        q.Prepare();
    }
    const int curr = VarToIntNotNull(ACurr);
    // The base currency's rate is 1, with no query and no cache entry.
    if (curr == VarToIntNotNull(BaseValuteCode))
        return Variant(1);
    const DateTimeValue date = ADate.toDate();
    // The cache is keyed by the requested date, not the date of the rate found, so two dates
    // covered by one rate make two entries.
    for (const TCurrRate &r : m_cache)
        if (r.Date == date && r.Curr == curr)
            return Variant(r.Value);

    Decimal value;
    {
        TCursorGuard open(q);
        q.SetParam(QStringLiteral("CURR_ID"), curr);
        q.SetParam(QStringLiteral("CURRATE_DATE"), Variant(date.date()));
        ++m_rateQueries;
        q.ExecQuery();
        // Rows come newest first, so the first is the latest rate on or before the date; a miss
        // raises and is not cached.
        if (q.Eof())
            RaiseExceptionPosFmt(QStringLiteral("Курс не найден для валюты с кодом \"%d\" на дату \"%s\"."),
                                 {curr, DateToStr(DateTimeValue::fromDate(date.date()))});
        // A fixed-point amount with four decimals, exact.
        value = q.Fields(0).Value().toDecimal().rounded(4);
    }
    m_cache.push_back({curr, date, value});
    DebugMsgFmt(QStringLiteral("Запрошен курс для валюты с кодом \"%d\" на дату \"%s\". Он равен \"%s\""),
                {curr, DateToStr(DateTimeValue::fromDate(date.date())), value.toString(QLocale())});
    return Variant(value);
}
