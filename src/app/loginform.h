#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The login dialog: connects, loads the catalogue and identifies the user.
// It closes with OK only when all of that succeeded.
class TLoginForm : public QDialog {
    Q_OBJECT
public:
    explicit TLoginForm(QWidget *AParent = nullptr);
    ~TLoginForm() override;

    // Catalogue-load progress.
    void LoginNotifyPosition(int APos, int AMax);

    QLineEdit *leLogin = nullptr;
    QLineEdit *lePass = nullptr;
    QPushButton *btOk = nullptr;
    QPushButton *btCancel = nullptr;
    QProgressBar *pb = nullptr;

private:
    void btOkClick();
};

// The login dialog while it is open, else null.
extern TLoginForm *LoginForm;

// Login name the dialog starts with when this desk remembers none.
inline constexpr const char *DefaultLoginName = "admin";

// The login of the last user who logged in on this desk (the desk
// settings of this user of the machine); empty when none is remembered.
QString RememberedLogin();
void RememberLogin(const QString &ALogin);
