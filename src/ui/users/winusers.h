#pragma once

#include "ui/widgets/mdi.h"

#include <memory>
#include <vector>

class QAction;
class QLabel;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TUsers;

// The administrators' window "Пользователи": the user groups as the rights
// editor shows them, each with its users, and what an administrator does
// to a user (users/users.h). After each change the tree shows what was
// committed.
class TMDIUsers : public TMDI {
    Q_OBJECT
public:
    explicit TMDIUsers(QMdiArea *AOwner);
    ~TMDIUsers() override;

    // Reads the groups and users again; the chosen user stays chosen.
    void Reload();
    // The chosen user's key, 0 when a group (or nothing) is chosen.
    int SelectedUserId() const;
    // The group chosen, or the chosen user's group; 0 for none.
    int SelectedGroupId() const;
    void SelectUser(int AId);
    QTreeWidgetItem *UserItem(int AId) const;

    void AddClick();
    void RenameClick();
    void MoveClick();
    void BlockClick();
    void DeleteClick();
    void PasswordClick();
    void MustChangeClick();
    void AdminClick();

    QToolBar *tb = nullptr;
    QAction *acAdd = nullptr, *acRename = nullptr, *acMove = nullptr, *acBlock = nullptr, *acDelete = nullptr,
            *acPassword = nullptr, *acMustChange = nullptr, *acAdmin = nullptr, *acRefresh = nullptr;
    QTreeWidget *tv = nullptr;
    QLabel *lbInfo = nullptr;  // what the last change did, or why it was refused
    std::unique_ptr<TUsers> Users;

private:
    void fill();
    void updateActions();
    void done(const QString &AText);
    std::vector<std::pair<int, QString>> m_groups;  // (id, indented caption) in tree order
};
