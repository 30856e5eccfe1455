/*
 * Builds a modal dialog whose controls depend on its kind and shows refusals of the typed input
 * under the control they concern. The constructor creates only the fields of the kind. Each field
 * made through the row helper gets a hidden red label, stored in m_errors under its input, and one
 * bottom label is stored under None. The getters return empty text, 0 or false for controls the
 * kind lacks. "ОК" clears every message and runs OnSave, then accepts the dialog only if OnSave
 * returned without throwing; a refusal of the input is shown by ShowInputError and the dialog
 * stays open.
 */
#include "userdlg.h"

#include "db/tdb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Makes a text field with the given object name, masked when APassword is set, at least 260 pixels
// wide; the error labels take their names from this object name.
QLineEdit *edit(QWidget *AParent, const char *AName, bool APassword = false)
{
    auto *e = new QLineEdit(AParent);
    e->setObjectName(QString::fromLatin1(AName));
    if (APassword)
        e->setEchoMode(QLineEdit::Password);
    e->setMinimumWidth(260);
    return e;
}
}  // namespace

TUserDlg::TUserDlg(TKind AKind, QWidget *AParent, bool AOnServer, const std::vector<std::pair<int, QString>> &AGroups)
    : QDialog(AParent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_kind(AKind)
{
    setObjectName(QStringLiteral("UserDlg"));
    static const std::map<TKind, QString> titles = {
        {TKind::Add, QStringLiteral("Новый пользователь")},
        {TKind::Rename, QStringLiteral("Переименовать пользователя")},
        {TKind::Move, QStringLiteral("Перенести в группу")},
        {TKind::SetPassword, QStringLiteral("Пароль пользователя")},
        {TKind::OwnPassword, QStringLiteral("Смена пароля")},
        {TKind::MustChange, QStringLiteral("Смена пароля")},
    };
    setWindowTitle(titles.at(AKind));
    auto *lay = new QVBoxLayout(this);
    if (AKind == TKind::MustChange) {
        auto *note = new QLabel(QStringLiteral("Администратор требует сменить пароль при входе. Без нового пароля "
                                               "работа в программе невозможна."),
                                this);
        note->setObjectName(QStringLiteral("lbNote"));
        note->setWordWrap(true);
        lay->addWidget(note);
    }
    auto *form = new QFormLayout;
    lay->addLayout(form);
    // Adds a caption whose buddy is the control, so its & letter focuses it. On the next form row
    // it adds a hidden red error label named after the control: "leLogin" gets "leLoginError". The
    // label is registered in m_errors for AInput, replacing any earlier one.
    auto row = [&](TUserInput AInput, const QString &ACaption, QWidget *AControl) {
        auto *label = new QLabel(ACaption, this);
        label->setBuddy(AControl);
        form->addRow(label, AControl);
        auto *err = new QLabel(this);
        err->setObjectName(AControl->objectName() + QStringLiteral("Error"));
        err->setStyleSheet(QStringLiteral("color: #b00000;"));
        err->setWordWrap(true);
        err->setVisible(false);
        form->addRow(QString(), err);
        m_errors[AInput] = err;
    };
    // The old password is asked only when users change their own password: OwnPassword and
    // MustChange both count as own.
    const bool own = AKind == TKind::OwnPassword || AKind == TKind::MustChange;
    if (own) {
        leOld = edit(this, "leOld", true);
        row(TUserInput::OldPassword, QStringLiteral("&Старый пароль:"), leOld);
    }
    if (AKind == TKind::Add || AKind == TKind::Rename) {
        leLogin = edit(this, "leLogin");
        leLogin->setMaxLength(31);
        row(TUserInput::Login, QStringLiteral("&Логин:"), leLogin);
        leName = edit(this, "leName");
        leName->setMaxLength(100);
        row(TUserInput::Name, QStringLiteral("&Имя:"), leName);
    }
    if (AKind == TKind::Add || AKind == TKind::Move) {
        cbGroup = new QComboBox(this);
        cbGroup->setObjectName(QStringLiteral("cbGroup"));
        // Each group's id is kept as item data; GroupId and SetGroupId work on that id, not on the
        // item's position.
        for (const auto &[id, capt] : AGroups)
            cbGroup->addItem(capt, id);
        row(TUserInput::Group, QStringLiteral("&Группа:"), cbGroup);
    }
    if (AKind == TKind::Add) {
        chAdmin = new QCheckBox(QStringLiteral("&Администратор"), this);
        chAdmin->setObjectName(QStringLiteral("chAdmin"));
        form->addRow(QString(), chAdmin);
    }
    if (AKind == TKind::Rename && AOnServer) {
        auto *note =
            new QLabel(QStringLiteral("На сервере новый логин получает новый пароль (при смене логина):"), this);
        note->setWordWrap(true);
        form->addRow(note);
        leEnginePass = edit(this, "leEnginePass", true);
        row(TUserInput::EnginePassword, QStringLiteral("&Пароль:"), leEnginePass);
        leEngineRepeat = edit(this, "leEngineRepeat", true);
        // The repeat field is added without the row helper, so it gets no error label of its own.
        form->addRow(QStringLiteral("П&овтор пароля:"), leEngineRepeat);
    }
    if (AKind == TKind::Add || AKind == TKind::SetPassword || own) {
        lePass = edit(this, "lePass", true);
        row(TUserInput::Password, own ? QStringLiteral("&Новый пароль:") : QStringLiteral("&Пароль:"), lePass);
        leRepeat = edit(this, "leRepeat", true);
        row(TUserInput::Repeat, QStringLiteral("П&овтор пароля:"), leRepeat);
    }
    // The password rules appear whenever a password field exists: Add, SetPassword, both own
    // kinds, and Rename on a server.
    if (lePass || leEnginePass) {
        lbRules = new QLabel(PasswordRulesText(), this);
        lbRules->setObjectName(QStringLiteral("lbRules"));
        lbRules->setWordWrap(true);
        form->addRow(QString(), lbRules);
    }
    if (AKind == TKind::Add || AKind == TKind::SetPassword) {
        chMustChange = new QCheckBox(QStringLiteral("Сменить пароль при &входе"), this);
        chMustChange->setObjectName(QStringLiteral("chMustChange"));
        form->addRow(QString(), chMustChange);
    }
    // What is not tied to one control (the last administrator, the owner of
    // records) goes at the bottom.
    auto *err = new QLabel(this);
    err->setObjectName(QStringLiteral("lbError"));
    err->setStyleSheet(QStringLiteral("color: #b00000;"));
    err->setWordWrap(true);
    err->setVisible(false);
    lay->addWidget(err);
    // The None entry is created for every kind, so ShowInputError can always fall back to it.
    m_errors[TUserInput::None] = err;

    auto *buttons = new QDialogButtonBox(this);
    btOk = buttons->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setDefault(true);
    btCancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    lay->addWidget(buttons);
    connect(btOk, &QPushButton::clicked, this, [this] { okClick(); });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    // With a fixed size constraint the dialog follows its layout, growing and shrinking as error
    // labels are shown and hidden.
    lay->setSizeConstraint(QLayout::SetFixedSize);
}

QString TUserDlg::Login() const { return leLogin ? leLogin->text() : QString(); }
QString TUserDlg::Name() const { return leName ? leName->text() : QString(); }
// 0 when the kind has no group list or no item is current.
int TUserDlg::GroupId() const { return cbGroup && cbGroup->currentIndex() >= 0 ? cbGroup->currentData().toInt() : 0; }
bool TUserDlg::Admin() const { return chAdmin && chAdmin->isChecked(); }
QString TUserDlg::Password() const { return lePass ? lePass->text() : QString(); }
QString TUserDlg::Repeat() const { return leRepeat ? leRepeat->text() : QString(); }
QString TUserDlg::OldPassword() const { return leOld ? leOld->text() : QString(); }
QString TUserDlg::EnginePassword() const { return leEnginePass ? leEnginePass->text() : QString(); }
QString TUserDlg::EngineRepeat() const { return leEngineRepeat ? leEngineRepeat->text() : QString(); }
bool TUserDlg::MustChange() const { return chMustChange && chMustChange->isChecked(); }

void TUserDlg::SetGroupId(int AId)
{
    // findData gives -1 for an unknown id, and max turns that into the first group.
    if (cbGroup)
        cbGroup->setCurrentIndex(std::max(0, cbGroup->findData(AId)));
}

QWidget *TUserDlg::control(TUserInput AInput) const
{
    switch (AInput) {
    case TUserInput::Login: return leLogin;
    case TUserInput::Name: return leName;
    case TUserInput::Group: return cbGroup;
    case TUserInput::Password: return lePass;
    case TUserInput::Repeat: return leRepeat;
    case TUserInput::OldPassword: return leOld;
    case TUserInput::EnginePassword: return leEnginePass;
    case TUserInput::None: break;
    }
    return nullptr;
}

bool TUserDlg::ShowInputError(TUserInput AInput, const QString &AText)
{
    // An input with no label in this kind, such as Login in a Move dialog, falls back to the
    // bottom label.
    auto it = m_errors.find(AInput);
    if (it == m_errors.end())
        it = m_errors.find(TUserInput::None);
    it->second->setText(AText);
    it->second->setVisible(true);
    // The control, when the kind has one, gets the focus and a line edit's text is selected so it
    // can be retyped at once; None has no control, so the focus stays where it was.
    if (QWidget *c = control(AInput)) {
        c->setFocus();
        if (auto *e = qobject_cast<QLineEdit *>(c))
            e->selectAll();
    }
    return true;
}

QString TUserDlg::InputError(TUserInput AInput) const
{
    const auto it = m_errors.find(AInput);
    // Empty when the input has no label, or when its label is hidden, as it is after clearErrors.
    return it != m_errors.end() && it->second->isVisible() ? it->second->text() : QString();
}

void TUserDlg::clearErrors()
{
    for (auto &[input, label] : m_errors) {
        label->clear();
        label->setVisible(false);
    }
}

void TUserDlg::okClick()
{
    // Messages left from the previous attempt are removed before OnSave runs.
    clearErrors();
    bool saved = false;
    // saved becomes true only when OnSave returned without throwing; with no OnSave set, the
    // dialog simply accepts.
    GuardCall([&] {
        try {
            if (OnSave)
                OnSave(*this);
            saved = true;
        } catch (const EUserInput &e) {
            ShowInputError(e.Input, e.Message());
        } catch (const EIBError &) {
            // Engine errors leave the lambda unchanged, to be handled by GuardCall.
            throw;
        } catch (const ExceptionPos &e) {
            // A refusal of ours that names no control: at the bottom.
            if (ExceptionFullText(e) == e.Message())
                ShowInputError(TUserInput::None, e.Message());
            else
                throw;
        }
    });
    // accept runs outside GuardCall, and only after a save that threw nothing.
    if (saved)
        accept();
}
