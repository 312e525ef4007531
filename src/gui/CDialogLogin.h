#pragma once

#include <QDialog>

// The login and registration dialog. Its pages and the login itself come
// with the account dialogs; here it is run through the modal seam.
class CDialogLogin : public QDialog
{
    Q_OBJECT

public:
    explicit CDialogLogin(QWidget *parent = nullptr);

    // A login is needed unless the user is logged in or disabled.
    static bool isLoginRequired();
    // Runs the dialog; whether it was accepted.
    bool runLogin();
};
