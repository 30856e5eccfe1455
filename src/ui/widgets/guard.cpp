/*
 * Accepts the dialog only when its guarded body runs to the end.
 */
#include "guard.h"

bool GuardAccept(QDialog *ADialog, const std::function<void()> &ABody)
{
    if (!GuardCall(ABody))
        return false;
    ADialog->accept();
    return true;
}
