/*
 * Each helper runs a save or delete step passed in as a callback and rethrows its exception with a
 * better place or message. The helpers change where or how an error is shown; none of them
 * swallows one, so the caller still sees every failure.
 */
#include "confcards.h"

#include "record/atr.h"
#include "ui/data/tblgrid.h"
#include "ui/data/winatr.h"
#include "ui/data/winctrltree.h"
#include "ui/data/wintbl.h"
#include "ui/widgets/treegrid.h"

#include <QLineEdit>
#include <QToolButton>

void FocusFailedControl(TWinAtr &AWinAtr, const std::function<void()> &ASave)
{
    try {
        ASave();
    } catch (ECheckFldException &e) {
        if (TWinCtrlTree *c = e.AtrItem ? AWinAtr.GetWinCtrlTreeByFld(e.AtrItem->Fld) : nullptr) {
            c->SetFocus();
            e.Parent = c->FocusWidget();
        }
        // A bare throw rethrows the same exception object, so the Parent set above goes with it.
        throw;
    }
}

bool ConfirmStructureDelete(TWinTbl &ATbl, const std::function<void()> &ACheck, const std::function<void()> &ABefore)
{
    try {
        ACheck();
    } catch (ExceptionPos &e) {
        e.Parent = ATbl.vt;
        throw;
    }
    if (!ATbl.TWinTbl::ConfirmDelete())
        return false;
    if (ABefore)
        ABefore();
    return true;
}

void CompleteSecondStep(const QString &AMsg, const std::function<void()> &AStep)
{
    try {
        AStep();
    } catch (const EAbort &) {
        // An abort passes through unchanged, so a cancel is not turned into a retry message.
        throw;
    } catch (...) {
        ExceptionPos e(AMsg + QStringLiteral(" Нажмите \"ОК\" ещё раз, чтобы повторить."), nullptr,
                       std::current_exception());
        throw e;
    }
}
