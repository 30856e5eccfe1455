#pragma once

#include "users/users.h"

#include <QDialog>

#include <functional>
#include <map>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The dialogs of the users' window and of a user's own password. Each shows
// only the controls of its kind; "ОК" runs OnSave, and the dialog closes
// only when that succeeded. A refusal of what was typed is shown in red
// under its control; a failure of the engine in the error box, with the
// engine's text under its details.
class TUserDlg : public QDialog {
    Q_OBJECT
public:
    enum class TKind {
        Add,          // a new user: login, name, group, administrator, password twice
        Rename,       // login and name (on a server, the new login's password)
        Move,         // another group
        SetPassword,  // an administrator sets a user's password
        OwnPassword,  // the user's own: old, new twice
        MustChange    // his own, right after a login that demands it
    };
    // AGroups: the groups to choose from, (id, caption indented by depth).
    TUserDlg(TKind AKind, QWidget *AParent, bool AOnServer = false,
             const std::vector<std::pair<int, QString>> &AGroups = {});

    std::function<void(TUserDlg &)> OnSave;

    // What was typed.
    QString Login() const;
    QString Name() const;
    int GroupId() const;
    bool Admin() const;
    QString Password() const;
    QString Repeat() const;
    QString OldPassword() const;
    QString EnginePassword() const;
    QString EngineRepeat() const;
    bool MustChange() const;
    void SetGroupId(int AId);

    // The message under the control of AInput (nothing shown: false).
    bool ShowInputError(TUserInput AInput, const QString &AText);
    QString InputError(TUserInput AInput) const;

    QLineEdit *leOld = nullptr, *leLogin = nullptr, *leName = nullptr, *lePass = nullptr, *leRepeat = nullptr,
              *leEnginePass = nullptr, *leEngineRepeat = nullptr;
    QComboBox *cbGroup = nullptr;
    QCheckBox *chAdmin = nullptr, *chMustChange = nullptr;
    QLabel *lbRules = nullptr;
    QPushButton *btOk = nullptr, *btCancel = nullptr;

private:
    void okClick();
    void clearErrors();
    QWidget *control(TUserInput AInput) const;
    std::map<TUserInput, QLabel *> m_errors;
    TKind m_kind;
};
