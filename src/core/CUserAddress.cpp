/*
 * Fills address book entries from a query row or from given values and works out the text shown
 * for a person. Both ways of filling end with the default registration server, so a named entry
 * doesn't stay without one. The display name prefers full names, then the registration name, with
 * the e-mail address standing in for a missing or placeholder name. The text rules for this are
 * free functions, which CUserManager uses too.
 */
#include "core/CUserAddress.h"

#include <QRegExp>

#include "core/CGlobal.h"
#include "core/CUserManager.h"
#include "core/ICoreRegServer.h"
#include "db/CDBQuery.h"
#include "IniFile/CIniFileSettings.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"

namespace {

bool isUpperLetterOrDigit(QChar c)
{
    // Plain ASCII ranges, because QChar's own tests also accept letters and digits of other
    // scripts.
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

QString localProfileName()
{
    const CIniFileSettings *settingsFile = sSettings()->getSettingsFile();
    if (!settingsFile || !settingsFile->isOpen())
        return QString();
    return settingsFile->getUserProfile().getName();
}

} // namespace

void CUserAddress::readFromQuery(const CDBQuery &query)
{
    m_ID = query.getUInt(QStringLiteral("ID"));
    m_UserRegName = query.getString(QStringLiteral("UserRegName"));
    m_RegServerName = query.getString(QStringLiteral("RegServerName"));
    m_RegEmail = query.getString(QStringLiteral("RegEmail"));
    m_AddressFlags = query.getInt(QStringLiteral("AddressFlags"));
    applyDefaultRegServer();
}

void CUserAddress::setValues(quint32 id, const QString &userRegName, const QString &regServerName,
                             const QString &regEmail, std::optional<int> flags)
{
    m_ID = id;
    m_UserRegName = userRegName;
    m_RegServerName = regServerName;
    m_RegEmail = regEmail;
    if (flags)
        m_AddressFlags = *flags;
    applyDefaultRegServer();
}

void CUserAddress::applyDefaultRegServer()
{
    if (!m_UserRegName.isEmpty() && m_RegServerName.isEmpty())
        m_RegServerName = defaultRegServerName();
}

QString CUserAddress::getEmailIfNoName() const
{
    return m_UserRegName.isEmpty() ? m_RegEmail : QString();
}

bool CUserAddress::isLocalUser() const
{
    const ICoreRegServer *login = ICoreRegServer::current();
    // Without the test for an empty name, an entry known only by e-mail would match a login whose
    // user name is empty.
    if (!login || m_UserRegName.isEmpty())
        return false;
    return m_UserRegName == login->getUserName();
}

QString CUserAddress::getDisplayName(bool *isEmail) const
{
    if (m_UserRegName.isEmpty()) {
        if (isEmail)
            *isEmail = true;
        return m_RegEmail;
    }
    if (sSettings()->getBool(SettingID::DisplayFullName)) {
        QStringList names;
        if (isLocalUser()) {
            const QString profileName = localProfileName();
            if (!profileName.isEmpty())
                names.append(profileName);
        }
        // collectFullNames skips names already in the list, so a profile name that is also used in
        // a Space shows once.
        sUserManager()->collectFullNames(m_ID, names);
        if (!names.isEmpty())
            return names.join(QStringLiteral("; "));
    }
    const bool showEmail = !m_RegEmail.isEmpty() && isPlaceholderRegName(m_UserRegName);
    if (isEmail)
        *isEmail = showEmail;
    return showEmail ? m_RegEmail : m_UserRegName;
}

QString CUserAddress::getDisplayNameAndEmail() const
{
    // Has to start as false: getDisplayName returns joined full names without writing the flag.
    bool isEmail = false;
    const QString name = getDisplayName(&isEmail);
    return isEmail ? name : formatNameAndEmail(name, m_RegEmail);
}

QString formatNameAndEmail(const QString &name, const QString &email)
{
    if (email.isEmpty())
        return name;
    if (name.isEmpty() || isPlaceholderRegName(name) || name.compare(email, Qt::CaseInsensitive) == 0)
        return email;
    // The two-argument arg fills both places in one pass, so a "%2" inside the name stays text;
    // chained calls would replace it.
    return QStringLiteral("%1 <%2>").arg(name, email);
}

bool isPlaceholderRegName(const QString &text)
{
    // The length test comes first and keeps at(5) in range. "$A1B2-0042" has 10 characters and
    // passes; "$A1B2-042" has 9 and fails here.
    if (text.size() < 10 || text.at(0) != QLatin1Char('$') || text.at(5) != QLatin1Char('-'))
        return false;
    for (int i = 1; i <= 4; ++i) {
        if (!isUpperLetterOrDigit(text.at(i)))
            return false;
    }
    for (int i = 6; i < text.size(); ++i) {
        if (!isDigit(text.at(i)))
            return false;
    }
    return true;
}

bool isEmailPattern(const QString &text)
{
    if (!text.contains(QLatin1Char('@')))
        return false;
    // Each "?*" needs at least one character, so the shortest text that matches has five.
    const QRegExp pattern(QStringLiteral("?*@?*.?*"), Qt::CaseInsensitive, QRegExp::Wildcard);
    return pattern.exactMatch(text);
}
