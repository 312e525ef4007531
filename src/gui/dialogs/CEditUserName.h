#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QStackedWidget;
class QToolButton;

// The user-name field of the login dialog's pages: a line edit with a
// button for the stored logins, or, when the registration server named
// several users for one e-mail address, a picker of those users. It owns
// no widget: the dialog's form does.
class CEditUserName : public QObject
{
    Q_OBJECT

public:
    CEditUserName(QStackedWidget *pickOrEdit, QLineEdit *edit, QComboBox *picker, QToolButton *pickButton,
                  int *userCount, QObject *parent = nullptr);

    // The typed name (trimmed), or the picked user; empty while the picker
    // shows its first or last entry.
    QString getUserName() const;
    void setUserName(const QString &name);
    void copyTo(CEditUserName &other) const;
    void enableEditing();
    void setUserList(const QString &email, const QStringList &users);
    bool isPicking() const;

    QLineEdit *edit() const { return m_Edit; }
    QComboBox *picker() const { return m_Picker; }

private:
    QStackedWidget *m_PickOrEdit;
    QLineEdit *m_Edit;
    QComboBox *m_Picker;
    QToolButton *m_PickButton;
    int *m_UserCount;
};
