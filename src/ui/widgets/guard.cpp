#include "guard.h"

bool GuardAccept(QDialog *dialog, const std::function<void()> &body)
{
    if (!GuardCall(body))
        return false;
    dialog->accept();
    return true;
}
