#include "mdikinds.h"

#include "db/exceptionpos.h"
#include "ui/access/winacc.h"
#include "ui/data/mdidata.h"

TMDI *CreateMDIWindow(QMdiArea *AOwner, TMDIType AMDIType, TObj *AObj)
{
    switch (AMDIType) {
    case TMDIType::mtNone: return new TMDI(AOwner);
    case TMDIType::mtData:
        if (!AObj)
            break;
        return new TMDIData(AOwner, AObj);
    case TMDIType::mtConfig: CheckAdminAccess(QStringLiteral("Конфигуратор")); break;
    case TMDIType::mtAcc: CheckAdminAccess(QStringLiteral("Права доступа")); return new TMDIAcc(AOwner);
    }
    // The configurator is not part of the program yet.
    RaiseExceptionPos(QStringLiteral("Неизвестный тип MDI-окна."));
}
