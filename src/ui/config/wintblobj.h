#pragma once

#include "ui/data/wintbl.h"

#include <functional>

class TObj;
class TWinCardObj;

// The configurator's table of catalogue objects; knows the catalogue object
// of the focused row. Its cards save objects with their tables; deleting
// an object drops its tables.
class TWinTblObj : public TWinTbl {
public:
    using TWinTbl::TWinTbl;

    // The object of the focused row; null when no row is focused.
    TObj *CurrentObj = nullptr;
    // The card open for adding or editing; null otherwise.
    TWinCardObj *ActiveCard = nullptr;
    // Run before a change that frees catalogue objects or fields, so that
    // no other window goes on using them.
    std::function<void()> OnBeforeStructureChange;

    void FocusChanged() override;
    std::unique_ptr<TWinCard> CreateCard(bool ANew) override;
    bool ConfirmDelete() override;
    void DeleteRecord() override;
    void AfterDelete() override;
    bool DeleteChangesStructure() const override { return true; }
};
