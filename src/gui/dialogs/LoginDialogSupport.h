#pragma once

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include "gui/dialogs/CEditUserName.h"

// What the parts of the login dialog share: its texts, the answers of the
// registration-server client it tells apart, focus and default buttons.
namespace LoginDialogSupport {

inline QString text(const char *source)
{
    return QCoreApplication::translate("CDialogLogin", source);
}

// Login states of the registration-server client.
enum LoginState { eNoLogin = 0, eNotActivated = 1, ePasswordWrong = 2, eUserDisabled = 3, eLoggedIn = 4 };

// Status codes the dialog tells apart.
enum Status {
    eSuccess = 0,
    eUserExists = -1,
    eUnknownUser = -2,
    eWrongPassword = -3,
    eDeviceExists = -7,
    eEmailRegistered = -8,
    eDeviceNotFound = -10,
    eNotActivatedYet = -1000,
    eDeviceRemoved = -1008,
    eSeveralUsers = -1011,
};

inline void makeDefault(QPushButton *button, bool isDefault)
{
    button->setAutoDefault(isDefault);
    button->setDefault(isDefault);
}

// A line edit has its text selected first.
inline void focusField(QWidget *widget)
{
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        edit->selectAll();
    widget->setFocus();
}

// The widget of a user-name field that takes the focus.
inline QWidget *userNameWidget(const CEditUserName *field)
{
    return field->isPicking() ? static_cast<QWidget *>(field->picker()) : field->edit();
}

} // namespace LoginDialogSupport
