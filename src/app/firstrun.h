#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The user's data folder: $XDG_DATA_HOME/Velmarix (by default
// ~/.local/share/Velmarix), where the first start creates its database.
QString UserDataDir();

// Writes the user's client.ini (UserClientIniPath) naming ADatabaseName,
// readable by the user alone: it may hold the server password. An empty
// APassword writes no password key. Raises ExceptionPos when the file cannot
// be written.
void WriteUserClientIni(const QString &ADatabaseName, const QString &AUser, const QString &APassword);

// The first start of a client with no client.ini anywhere: creates a new
// database (empty, or the demo company) in the user's data folder, or
// names a database on a server, and writes the user's client.ini. Accepted
// once the file is written; nothing is written when it is cancelled or a
// step fails.
class TFirstRunForm : public QDialog {
    Q_OBJECT
public:
    explicit TFirstRunForm(QWidget *AParent = nullptr);

    QLabel *lbIntro = nullptr;
    QRadioButton *rbDemo = nullptr;
    QRadioButton *rbEmpty = nullptr;
    QRadioButton *rbServer = nullptr;
    QLabel *lbFile = nullptr;
    QLineEdit *leFile = nullptr;
    QPushButton *btFile = nullptr;
    QLabel *lbLogins = nullptr;
    QLineEdit *leHost = nullptr;
    QLineEdit *lePath = nullptr;
    QLineEdit *leUser = nullptr;
    QLineEdit *lePassword = nullptr;
    QLabel *lbStatus = nullptr;
    QPushButton *btOk = nullptr;
    QPushButton *btCancel = nullptr;

    // The connection string written to client.ini once accepted.
    QString DatabaseName() const { return m_databaseName; }

    void btOkClick();
    void btFileClick();

private:
    void UpdateControls();
    void CreateLocal();
    void ConnectServer();

    QString m_databaseName;
};

// Before the first login: when no client.ini is found (next to the
// executable or in the user's configuration folder), runs the first-start
// dialog over AParent. False when the user cancelled it: the program then
// ends.
bool EnsureClientIni(QWidget *AParent = nullptr);
