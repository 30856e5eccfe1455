#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QDialog;
class QWidget;

// The standard message box with Russian captions ("Ошибка",
// "Подтверждение", "&Да", "&Нет"), placed on the given control. DETAILS,
// when given, is kept out of the text and shown under "Подробности...".
// ACAPTIONS, when given, names buttons in words of their own.
QMessageBox::StandardButton
ShowMsgDlg(const QString &AText, QMessageBox::Icon AType, QMessageBox::StandardButtons AButtons, QWidget *AControl,
           const QString &ADetails = QString(),
           const std::vector<std::pair<QMessageBox::StandardButton, QString>> &ACaptions = {});

// Places AForm centred on AControl, kept inside the screen's work area; with
// no control, centred over its owner window (the main window if none).
void SetFormPosByControl(QWidget *AControl, QWidget *AForm);

// Installs the message boxes as the session's error and debug boxes, and
// Qt's own Russian texts.
void InstallUiHooks();
// Qt's Russian translation of its own texts (the Debian package
// qt6-translations-l10n); false when it cannot be found.
bool InstallQtTranslation();

// For headless tests: when set, ShowMsgDlg does not run the modal box but
// hands the box (fully set up) to the hook and returns its answer.
using TMsgDlgHook = std::function<QMessageBox::StandardButton(QMessageBox &box)>;
void SetMsgDlgHook(TMsgDlgHook AHook);

// Runs DLG modally and returns its result. For headless tests: when a modal
// hook is set, the dialog is shown as a modal window and handed to the hook
// instead of running its own event loop; the hook drives it (fills edits,
// clicks buttons) and returns the result. A dialog still open after the
// hook is closed with that result.
using TModalHook = std::function<int(QDialog &dlg)>;
void SetModalHook(TModalHook AHook);
int ExecModal(QDialog &ADialog);
