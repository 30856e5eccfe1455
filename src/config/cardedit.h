#pragma once

// Card layouts made and changed in the configurator: a new layout gets its
// root control; the designer places new controls next to or into the
// focused one and moves them in fixed steps; the layout's sizes and whole
// control tree are written in one transaction.

#include "db/refcodes.h"
#include "record/atr.h"

#include <QStringList>

class TCard;
class TCtrlTree;

// Groups of control types the designer decides each step by.
bool IsPositionedCtrl(TCtrlType AType);   // has a box position of its own
bool IsEditLikeCtrl(TCtrlType AType);     // an edit with a label
bool CtrlHasWidth(TCtrlType AType);       // its width is the layout's
bool CtrlHasHeight(TCtrlType AType);      // its height is the layout's
bool CtrlMayBeReadOnly(TCtrlType AType);  // for a control without a field
bool IsContainerCtrl(TCtrlType AType);    // holds other controls

// One row of the layout grid, and one step across.
constexpr int kCtrlRowStep = 22;
constexpr int kCtrlColStep = 8;

// Sets where the new control ANew goes next to the focused control
// AFocused, or into it when AFocused is a container: its label one row
// below the focused one's (or at 8, 11 in an empty container), its box
// aligned with the focused box (or at 96), its width taken from the
// focused control of its kind or from AWindowWidth, the pixel width of the
// container the new control lands in. ANew's type and field are set.
void PlaceNewControl(TCtrlTree &ANew, const TCtrlTree &AFocused, int AWindowWidth);

enum class TCtrlStep { Left, Right, Up, Down, WidthDown, WidthUp, HeightDown, HeightUp, LabelLeft, LabelRight };

// Moves or resizes AControl by one step: sideways by 8 and up or down by
// one row, the label with its control; the label steps alone move only the
// label. Returns whether anything changed (a step that does not apply to
// the control's kind changes nothing).
bool StepControl(TCtrlTree &AControl, TCtrlStep AStep);

// The record of a card layout (a row of CARD). A new one is 240 to 320
// pixels wide in steps of 8, its heights 200, and gets its root control in
// the same transaction.
class TAtrCard : public TAtr {
public:
    using TAtr::SetDefaultValues;
    void SetDefaultValues(TObjLink *AObjLink, const Variant &AParentId) override;
    void Post() override;
};

// The captions of the mandatory fields of the layout's object that no
// writable control of the layout fills: a record entered on such a card
// could never be saved.
QStringList MandatoryFieldsWithoutControl(const TCard &ACard);

// Writes the sizes and the control tree of the loaded layout ACard in one
// transaction: the CARD row's sizes, then every control anew, numbered
// depth first. The tree in memory takes the new keys and bounds after the
// commit and is as it was when the save fails, so it can be saved again.
// Returns the number of controls written, the root included.
int SaveCardLayout(TCard &ACard);
