#pragma once

#include "CDesktopUser.h"

// A user sending a support request from the client's main window: Help >
// "Send Log Files...", OK on the privacy note, the contact data and the
// description typed into the form, then the form's step button (its
// rightmost: "Next", then "Send", then "Close"). The Help menu has no
// mnemonic: it is reached from the first menu of the menu bar with the arrow
// keys, and the form's fields are found on its picture.
class CSupportFormUser : public CDesktopUser
{
public:
    static const QString FormTitle;

    CSupportFormUser(const QProcessEnvironment &environment, qint64 processID, const QString &mainWindowTitle);

    // Up to the form, the privacy note answered with OK.
    bool openForm(int timeoutMs);
    bool fill(const QString &person, const QString &email, const QString &description);
    // One click on the rightmost button the form shows.
    bool clickStepButton();
    bool formShows();

private:
    bool openHelpMenu();
    bool answerPrivacyNote(int timeoutMs);
    // The middle of the person, e-mail and description fields on screen.
    bool findFields(QList<QPoint> *centres);
    QList<Window> menus();
    QList<Window> m_Known;
    Window m_Main;
    Window m_Form;
    QString m_MainTitle;
};
