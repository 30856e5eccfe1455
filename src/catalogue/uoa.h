#pragma once

#include "catalogue/sobj.h"
#include "db/refcodes.h"

#include <memory>

class TIBSQL;

// One user's rights on one object (a row of UOA).
class TUOA : public TSObj {
public:
    TUOA();
    ~TUOA() override;

    Variant Id() const { return GetVar(QStringLiteral("UOA_ID")); }
    void SetId(const Variant &v) { SetVar(QStringLiteral("UOA_ID"), v); }
    Variant UsrId() const { return GetVar(QStringLiteral("USR_ID")); }
    void SetUsrId(const Variant &v) { SetVar(QStringLiteral("USR_ID"), v); }
    Variant ObjId() const { return GetVar(QStringLiteral("OBJ_ID")); }
    void SetObjId(const Variant &v) { SetVar(QStringLiteral("OBJ_ID"), v); }
    Variant NoOwnId() const { return GetVar(QStringLiteral("NOOWNACC_ID")); }
    TAcc NoOwn() const;
    void SetNoOwn(TAcc a);
    Variant OwnId() const { return GetVar(QStringLiteral("OWNACC_ID")); }
    TAcc Own() const;
    void SetOwn(TAcc a);
    bool AddNew() const { return GetBool(QStringLiteral("UOA_ADD")); }
    void SetAddNew(bool v) { SetBool(QStringLiteral("UOA_ADD"), v); }
    bool Tree() const { return GetBool(QStringLiteral("UOA_TREE")); }
    void SetTree(bool v) { SetBool(QStringLiteral("UOA_TREE"), v); }

    void InitData();
    void Load(int AUsrId, int AObjId);

private:
    std::unique_ptr<TIBSQL> m_ibsqls;
};
