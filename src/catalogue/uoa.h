/*
 * Declares a TSObj for a UOA row whose typed getters and setters reach the columns by name. The
 * two access levels are stored as codes and converted through DB. The ids stay as variants so they
 * can be null. The class owns the select statement that Load reuses for each user and object pair.
 */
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
    void SetId(const Variant &AValue) { SetVar(QStringLiteral("UOA_ID"), AValue); }
    Variant UsrId() const { return GetVar(QStringLiteral("USR_ID")); }
    void SetUsrId(const Variant &AValue) { SetVar(QStringLiteral("USR_ID"), AValue); }
    Variant ObjId() const { return GetVar(QStringLiteral("OBJ_ID")); }
    void SetObjId(const Variant &AValue) { SetVar(QStringLiteral("OBJ_ID"), AValue); }
    Variant NoOwnId() const { return GetVar(QStringLiteral("NOOWNACC_ID")); }
    TAcc NoOwn() const;
    void SetNoOwn(TAcc AAcc);
    Variant OwnId() const { return GetVar(QStringLiteral("OWNACC_ID")); }
    TAcc Own() const;
    void SetOwn(TAcc AAcc);
    bool AddNew() const { return GetBool(QStringLiteral("UOA_ADD")); }
    void SetAddNew(bool AValue) { SetBool(QStringLiteral("UOA_ADD"), AValue); }
    bool Tree() const { return GetBool(QStringLiteral("UOA_TREE")); }
    void SetTree(bool AValue) { SetBool(QStringLiteral("UOA_TREE"), AValue); }

    void InitData();
    void Load(int AUsrId, int AObjId);

private:
    std::unique_ptr<TIBSQL> m_ibsqls;
};
