#include "gui/dialogs/CDialogLogin.h"

#include <QCoreApplication>
#include <QLineEdit>

#include "RegServerCom/CRegServer.h"
#include "core/CUserAddress.h"
#include "gui/dialogs/CEditUserName.h"

namespace {

constexpr int MinLoginNameLength = 2;
constexpr int MinRegistrationNameLength = 5;
constexpr int MinStrictPasswordLength = 8;
constexpr int TemporaryPasswordLength = 8;
constexpr int MinEmailLength = 6;

QString text(const char *source)
{
    return QCoreApplication::translate("CDialogLogin", source);
}

const char *const ErrorStyle
    = "border: 1px solid red; background-color: rgb(255, 204, 204); selection-background-color: darkgray;";

void markWith(bool passed, const QString &error, QWidget *field)
{
    markField(passed ? QString() : error, field);
}

} // namespace

bool checkUserName(const CEditUserName *field, const QString &name, QString &error)
{
    if (name.isEmpty()) {
        error = field && field->isPicking() ? text("Please select a user name.") : text("Please enter a user name.");
        return false;
    }
    if (!field && !CRegServer::checkUserName(name, error))
        return false;
    const int minimum = field ? MinLoginNameLength : MinRegistrationNameLength;
    if (name.size() < minimum) {
        error = text("User name must be at least %1 characters long.").arg(minimum);
        return false;
    }
    return true;
}

bool validatePassword(const QString &password, bool strict, QString &error)
{
    if (password.isEmpty()) {
        error = text("Please enter a password.");
        return false;
    }
    if (password.size() < (strict ? MinStrictPasswordLength : 1)) {
        error = text("Password must be at least %1 characters long.").arg(MinStrictPasswordLength);
        return false;
    }
    return true;
}

bool validatePasswordVerification(const QString &repeat, const QString &password, QString &error)
{
    if (repeat.isEmpty()) {
        error = text("Please verify the password.");
        return false;
    }
    if (repeat != password) {
        error = text("The verification password does not match the new password.");
        return false;
    }
    return true;
}

bool checkTemporaryPassword(const QString &temporary, QString &error)
{
    if (temporary.isEmpty()) {
        error = text("Please enter the temporary password you received via email.");
        return false;
    }
    if (temporary.size() < TemporaryPasswordLength) {
        error = text("Temporary password is incorrect.");
        return false;
    }
    return true;
}

bool checkEmail(const QString &email, QString &error)
{
    if (email.isEmpty()) {
        error = text("An email address is required.");
        return false;
    }
    if (email.size() < MinEmailLength || !isEmailPattern(email)) {
        error = text("Email address is invalid.");
        return false;
    }
    return true;
}

bool checkFullName(const QString &name, QString &error)
{
    if (name.trimmed().isEmpty()) {
        error = text("A user name is required.");
        return false;
    }
    return true;
}

void markField(const QString &message, QWidget *field)
{
    if (message.isEmpty()) {
        field->setStyleSheet(QString());
        field->setToolTip(QString());
        return;
    }
    field->setStyleSheet(QString::fromLatin1(ErrorStyle));
    QString tip = message;
    if (tip.endsWith(QLatin1Char('.')))
        tip.chop(1);
    field->setToolTip(tip);
}

void clearFieldMark(QLineEdit *field)
{
    if (field->text().isEmpty())
        markField(QString(), field);
}

void markUserName(const QString &name, QLineEdit *field, const CEditUserName *userName)
{
    QString error;
    markWith(checkUserName(userName, name, error), error, field);
}

void markEmail(const QString &email, QWidget *field)
{
    QString error;
    markWith(checkEmail(email, error), error, field);
}

void markTemporaryPassword(const QString &temporary, QWidget *field)
{
    QString error;
    markWith(checkTemporaryPassword(temporary, error), error, field);
}

void markFullName(QWidget *field, const QString &name)
{
    QString error;
    markWith(checkFullName(name, error), error, field);
}

void markPassword(QLineEdit *passwordField, const QString &password, bool strict, QLineEdit *repeatField)
{
    QString error;
    markWith(validatePassword(password, strict, error), error, passwordField);
    if (repeatField && !repeatField->text().isEmpty())
        markPasswordVerify(repeatField, repeatField->text(), passwordField);
}

void markPasswordVerify(QLineEdit *repeatField, const QString &repeat, QLineEdit *passwordField)
{
    QString error;
    markWith(validatePasswordVerification(repeat, passwordField->text(), error), error, repeatField);
}
