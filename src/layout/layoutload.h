#pragma once

#include "db/ibsql.h"

#include <QStringList>

#include <functional>

// Runs the queries in turn until one returns a row (the last one in any
// case) and hands the statement to ATake, which reads the row or reports
// that there was none. The statement is closed when anything fails.
inline bool LoadFirstRow(TIBSQL &AQuery, const QStringList &ATexts, const std::function<bool()> &ATake,
                         const QString &AParamName = QString(), const Variant &AParamValue = Variant())
{
    try {
        for (int i = 0; i < ATexts.size(); ++i) {
            AQuery.SetText(ATexts[i]);
            if (!AParamName.isEmpty())
                AQuery.SetParam(AParamName, AParamValue);
            AQuery.ExecQuery();
            if (!AQuery.Eof() || i + 1 == ATexts.size())
                return ATake();
            AQuery.Close();
        }
        return ATake();
    } catch (...) {
        AQuery.Close();
        throw;
    }
}
