#pragma once

#include "catalogue/loadproblem.h"
#include "db/ibsql.h"

#include <QStringList>

#include <functional>
#include <set>
#include <vector>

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

// What a layout (a table or a card) of one object gives the fallback below.
struct TLayoutFallback {
    QString Kind;       // "Таблица", "Карточка": the problem's kind
    QString Table;      // TBL, CARD
    QString IdsSelect;  // select of the layouts' ids, in order of preference
    int ObjId = 0;
    std::function<int()> Id;        // the layout's row now loaded
    std::function<QString()> Capt;  // its caption
    QString *TreeFault = nullptr;   // why its tree could not be read
    std::function<void(int)> LoadById;
    std::function<void()> Generate;  // one made from the object's fields
};

// The layout chosen could not be read (its tree fault set): each broken one
// becomes a catalogue problem and the next one in order is loaded, and when
// none is left one is made from the object's fields. A failure other than a
// broken tree is raised.
inline void LoadFallbackLayout(TIBSQL &AQuery, const TLayoutFallback &AL,
                               const std::function<void(TLoadProblem)> &AReport)
{
    std::set<int> broken;
    for (;;) {
        broken.insert(AL.Id());
        TLoadProblem p;
        p.Kind = AL.Kind;
        p.Table = AL.Table;
        p.RowId = AL.Id();
        p.ObjId = AL.ObjId;
        p.Item = AL.Capt();
        p.Text = *AL.TreeFault;
        AReport(std::move(p));
        std::vector<int> others;
        AQuery.SetText(AL.IdsSelect);
        try {
            for (AQuery.ExecQuery(); !AQuery.Eof(); AQuery.Next())
                if (!broken.count(AQuery.Fields(0).AsInteger()))
                    others.push_back(AQuery.Fields(0).AsInteger());
        } catch (...) {
            AQuery.Close();
            throw;
        }
        AQuery.Close();
        if (others.empty())
            break;
        AL.TreeFault->clear();
        try {
            AL.LoadById(others.front());
            return;
        } catch (const std::exception &) {
            if (AL.TreeFault->isEmpty())
                throw;
        }
    }
    AL.Generate();
}
