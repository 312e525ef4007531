#pragma once

#include <QString>

class CEditUserName;
class QLineEdit;
class QWidget;

// The checks of what the user types into the login dialog's pages. Each
// returns true when the value passes, else false with the reason in error
// (left untouched on success). Texts in the context "CDialogLogin".

// With a field: the login pages (2 characters at least); without one: the
// registration page (the user-name rules, then 5 characters at least).
bool checkUserName(const CEditUserName *field, const QString &name, QString &error);
// strict: at least 8 characters, else at least one.
bool validatePassword(const QString &password, bool strict, QString &error);
bool validatePasswordVerification(const QString &repeat, const QString &password, QString &error);
bool checkTemporaryPassword(const QString &temporary, QString &error);
bool checkEmail(const QString &email, QString &error);
bool checkFullName(const QString &name, QString &error);

// A failed check shows on its field: red style and the message as tool tip;
// an empty message makes the field plain again.
void markField(const QString &message, QWidget *field);
// Plain again only while the field is empty.
void clearFieldMark(QLineEdit *field);
void markUserName(const QString &name, QLineEdit *field, const CEditUserName *userName);
void markEmail(const QString &email, QWidget *field);
void markTemporaryPassword(const QString &temporary, QWidget *field);
void markFullName(QWidget *field, const QString &name);
// The repeat field (when given and not empty) follows a changed password.
void markPassword(QLineEdit *passwordField, const QString &password, bool strict, QLineEdit *repeatField = nullptr);
void markPasswordVerify(QLineEdit *repeatField, const QString &repeat, QLineEdit *passwordField);
