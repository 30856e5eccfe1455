#pragma once

#include "ui/widgets/mdi.h"

// The child windows this program opens, by kind: the factory of the main
// window's registry.
TMDI *CreateMDIWindow(QMdiArea *AOwner, TMDIType AMDIType, TObj *AObj);
// The id of a catalogue object, for the registry.
int MDIObjId(const TObj *AObj);
