/*
 * Load only reports finished progress to a listener, when one is set; Clear does nothing.
 */
#include "objlist.h"

void TObjList::Load()
{
    // Position equals maximum, so progress reads 3 of 3.
    if (NotifyPosition)
        NotifyPosition(3, 3);
}

void TObjList::Clear() {}
