#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <optional>

class CDBQuery;

// One person of the address book (a row of tbl_addressbook): a registration
// name with its registration server, an e-mail address, or both. An entry
// with a registration name always has a registration server.
class CUserAddress
{
    Q_GADGET

public:
    enum AFlags { A_None = 0, A_Invisible = 1 };
    Q_ENUM(AFlags)

    // The registration server of names stored without one.
    static QString defaultRegServerName() { return QStringLiteral("KorvalinkMaster"); }

    void readFromQuery(const CDBQuery &query);
    // Flags stay as they are when none are given.
    void setValues(quint32 id, const QString &userRegName, const QString &regServerName, const QString &regEmail,
                   std::optional<int> flags = std::nullopt);

    quint32 getID() const { return m_ID; }
    QString getUserRegName() const { return m_UserRegName; }
    QString getRegServerName() const { return m_RegServerName; }
    QString getRegEmail() const { return m_RegEmail; }
    int getAddressFlags() const { return m_AddressFlags; }
    bool isInvisible() const { return (m_AddressFlags & A_Invisible) != 0; }
    void setUserRegName(const QString &userRegName) { m_UserRegName = userRegName; }
    void setRegEmail(const QString &regEmail) { m_RegEmail = regEmail; }

    // The e-mail address of an entry without registration name, else empty.
    QString getEmailIfNoName() const;
    // The registration name is the current login's (letter case matters; the
    // registration server is not compared).
    bool isLocalUser() const;

    // The name the program shows; isEmail tells whether that is the e-mail
    // address. With display-full-name on, the full names the person uses in
    // the Spaces (and the local user's profile name) take precedence.
    QString getDisplayName(bool *isEmail = nullptr) const;
    // The display name with the e-mail address, "Name <address>".
    QString getDisplayNameAndEmail() const;

private:
    void applyDefaultRegServer();

    quint32 m_ID = 0;
    QString m_UserRegName;
    QString m_RegServerName;
    QString m_RegEmail;
    int m_AddressFlags = A_None;
};

Q_DECLARE_METATYPE(CUserAddress)

// "Name <address>", or only one of them where the other says nothing more:
// an empty part, a placeholder registration name, or a name that is the
// address itself (letter case ignored).
QString formatNameAndEmail(const QString &name, const QString &email);
// Registration names made up for people invited by e-mail: "$", four
// upper-case letters or digits, "-", then digits only (10 characters at least).
bool isPlaceholderRegName(const QString &text);
// Whether the text looks like an e-mail address ("?*@?*.?*").
bool isEmailPattern(const QString &text);
