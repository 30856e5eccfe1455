#pragma once

#include "db/ibsql.h"

#include <QStringList>

#include <functional>

// Runs the queries in turn until one returns a row (the last one in any
// case) and hands the statement to TAKE, which reads the row or reports
// that there was none. The statement is closed when anything fails.
inline bool LoadFirstRow(TIBSQL &q, const QStringList &texts, const std::function<bool()> &take,
                         const QString &paramName = QString(), const Variant &paramValue = Variant())
{
    try {
        for (int i = 0; i < texts.size(); ++i) {
            q.SetText(texts[i]);
            if (!paramName.isEmpty())
                q.SetParam(paramName, paramValue);
            q.ExecQuery();
            if (!q.Eof() || i + 1 == texts.size())
                return take();
            q.Close();
        }
        return take();
    } catch (...) {
        q.Close();
        throw;
    }
}
