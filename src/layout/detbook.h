#pragma once

#include "catalogue/obj.h"

#include <memory>

class TIBSQL;

// A detail book: which child links of an object a card shows as detail
// tabs (a row of DETBOOK with its DETDEP rows).
class TDetBook : public TSObj {
public:
    TDetBook();
    ~TDetBook() override;

    int Id() const { return GetInt(QStringLiteral("DETBOOK_ID")); }
    QString SId() const { return GetStr(QStringLiteral("DETBOOK_SID")); }
    QString Capt() const { return GetStr(QStringLiteral("DETBOOK_CAPT")); }
    bool Default() const { return GetBool(QStringLiteral("DETBOOK_DEFAULT")); }
    bool Dev() const { return GetBool(QStringLiteral("DETBOOK_DEV")); }
    int ObjId() const { return GetInt(QStringLiteral("OBJ_ID")); }

    TObj *Obj = nullptr;
    bool RaiseLoad = true;
    TObjLinkList ObjLinkList{false};

    bool LoadById(int AId);
    bool LoadBySId(TObj *AObj, const QString &ASId);
    bool LoadByUser(TObj *AObj, int AUserId);

private:
    bool takeRow(TObj *AObj);
    void loadDetails();

    std::unique_ptr<TIBSQL> m_ibsqls;
};
