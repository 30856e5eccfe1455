#include "mdikinds.h"

#include "catalogue/obj.h"
#include "config/objedit.h"
#include "db/exceptionpos.h"
#include "ui/access/winacc.h"
#include "ui/config/mdiconfig.h"
#include "ui/data/mdidata.h"
#include "ui/users/winusers.h"

TMDI *CreateMDIWindow(QMdiArea *AOwner, TMDIType AMDIType, TObj *AObj)
{
    switch (AMDIType) {
    case TMDIType::mtNone: return new TMDI(AOwner);
    case TMDIType::mtData:
        if (!AObj)
            break;
        // A hierarchy whose root group did not come with its save gets it
        // now: the window shows the rows under the root.
        if (HierarchyIncomplete(*AObj))
            CompleteHierarchy(*AObj);
        return new TMDIData(AOwner, AObj);
    case TMDIType::mtConfig: CheckAdminAccess(QStringLiteral("Конфигуратор")); return new TMDIConfig(AOwner);
    case TMDIType::mtAcc: CheckAdminAccess(QStringLiteral("Права доступа")); return new TMDIAcc(AOwner);
    case TMDIType::mtUsers: CheckAdminAccess(QStringLiteral("Пользователи")); return new TMDIUsers(AOwner);
    }
    // A data window without an object.
    RaiseExceptionPos(QStringLiteral("Неизвестный тип MDI-окна."));
}

int MDIObjId(const TObj *AObj) { return AObj->Id(); }
