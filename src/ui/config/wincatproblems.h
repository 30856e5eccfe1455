#pragma once

#include "catalogue/loadproblem.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;

// The configurator's list of what the catalogue could not use: one row per
// problem with the item, its row, the fault and what is unavailable. From
// it the administrator goes to the item's object (and field) in the
// configurator, deletes the broken rows where that repairs them (after a
// confirmation, in one transaction), and reloads the catalogue.
class TWinCatProblems : public QWidget {
public:
    explicit TWinCatProblems(QWidget *AParent);

    // Shows AProblems (a copy is kept).
    void SetProblems(const TLoadProblems &AProblems);
    int Count() const { return int(m_problems.size()); }
    // The problem of the focused row, null when none.
    const TLoadProblem *Focused() const;
    void Focus(int ARow);

    // Goes to the object and field a problem names.
    std::function<void(int AObjId, int AFldId)> OnOpen;
    // Reads the catalogue again; the window goes with it.
    std::function<void()> OnReload;

    QLabel *lbInfo = nullptr;
    QTreeWidget *tvProblems = nullptr;
    QPushButton *btOpen = nullptr;
    QPushButton *btDelete = nullptr;
    QPushButton *btReload = nullptr;

    void OpenClick();
    void DeleteClick();
    void ReloadClick();

private:
    void updateButtons();

    TLoadProblems m_problems;
    std::vector<bool> m_repaired;
};
