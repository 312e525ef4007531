/*
 * Carries out registration, login, password and activation requests against a registration server
 * and keeps the local login record in step with the answers. A request goes through a
 * CRegistration made for one server; for registering and logging in, handleRegistrationReply
 * parses the answer and storeLogin fills the record, which is then saved before start() is called.
 * login and requestTemporaryPassword can also try again under a user name found by e-mail address,
 * or at another server after a redirect. m_LoginMutex covers short changes of the record,
 * m_MessageMutex several of the exchanges; where both are needed, m_MessageMutex is taken first.
 */
#include "RegServerCom/CRegServer.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegExp>
#include <QRegularExpression>

#include "RegServerCom/CInviteMember.h"
#include "RegServerCom/CRegLookupPhrase.h"
#include "RegServerCom/CRegistration.h"
#include "core/CNetworkState.h"
#include "core/CServer.h"
#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "cryptography/CCryptoSecrets.h"
#include "cryptography/CHash.h"
#include "db/CDBAPI.h"
#include "kernel/CSettings.h"
#include "misc/CGlobalIDGenerator.h"
#include "misc/CXMLReader.h"
#include "threading/logging/CLogStream.h"

namespace {

// Looks texts up in the context "CRegServer", so the free functions of this namespace share that
// context's translations.
QString tr(const char *text, const char *disambiguation = nullptr)
{
    return QCoreApplication::translate("CRegServer", text, disambiguation);
}

// The values of the setting reg-name-complexity.
enum NameComplexity { BasicAscii = 0, NonSpaceAscii = 1, PrintableUnicode = 2, AllUnicode = 3 };

QString internalErrorText()
{
    return tr("A Registration Server internal error occurred.");
}

QString redirectFailedText(const QString &userName)
{
    return tr("Failed to obtain the URL of the Registration Server belonging to user \"%1\".").arg(userName);
}

// Answers carry authentication codes: logged as element names and lengths.
QString outline(const QString &answer)
{
    return CRegServerAccess::answerOutline(answer.toUtf8());
}

// Gives an empty string unless the setting allows the plain password; register and connect send
// the MD5 text beside it in either case.
QString sentPassword(const QString &password)
{
    return sSettings()->getBool(SettingID::SendPlaintextPassword) ? password : QString();
}

QString platformCode()
{
    return CSettings::getWindowsVersion();
}

} // namespace

// ---- hashes and names

QString CRegServer::getPasswordMD5(const QString &password)
{
    // The hex text of the salted hash is what the record keeps and what checkIfPasswordCorrect
    // compares, so a change of salt or format would make stored passwords fail that comparison.
    return QString::fromLatin1(CHash::md5(password + CCryptoSecrets::passwordSalt()).toHex());
}

// Unlike the MD5 this stays raw bytes: the document code hands it to CStaticKeyCrypter as the key
// for the user's own invitation copies.
QByteArray CRegServer::getPasswordSHA256(const QString &password)
{
    return CHash::sha256(password + CCryptoSecrets::passwordSalt());
}

bool CRegServer::checkUserName(const QString &userName, QString &error)
{
    // The setting picks the rule. AllUnicode and values outside the enum end in the default
    // branch, which accepts the name.
    switch (sSettings()->getInt(SettingID::RegNameComplexity)) {
    case BasicAscii: {
        // The + asks for at least one character, so an empty name fails here, while the loops of
        // the other two rules let it pass.
        static const QRegularExpression rule(QStringLiteral("^([A-Za-z0-9]|_|\\.|\\-)+$"));
        if (rule.match(userName).hasMatch())
            return true;
        error = tr("User names may only contain: A-Z, a-z, 0-9, '_', '.' or '-'.");
        return false;
    }
    case NonSpaceAscii:
        for (const QChar c : userName) {
            // Accepts the codes 33 to 126. A tab (9) gets the same message as a space (32); 127
            // falls under the ASCII message below.
            if (c.unicode() <= 32) {
                error = tr("Spaces are not allowed in user names.", "OTHER");
                return false;
            }
            if (c.unicode() >= 127) {
                error = tr("Only US-ASCII characters are allowed in user names.");
                return false;
            }
        }
        return true;
    case PrintableUnicode:
        for (const QChar c : userName) {
            // The loop sees UTF-16 units, and isPrint() is false for surrogates, so a character
            // stored as a pair is refused. The message names the unit in hex: a tab shows as 0x9.
            if (!c.isPrint()) {
                error = tr("The user name contains an unprintable character (0x%1).")
                            .arg(QString::number(c.unicode(), 16));
                return false;
            }
        }
        return true;
    default:
        return true;
    }
}

bool CRegServer::isRegServerOnline(const QString &userName)
{
    return sNetworkState()->checkRegServer(userName);
}

void CRegServer::clearCurrentLogin()
{
    CDBAPI api;
    api.setCurrentLogin(0);
}

// getMyCloudServer searches for the server by this text, so the name depends on both the display
// name and the translation in use.
QString CRegServer::cloudServerName(const QString &displayName)
{
    return tr("%1's Korvalink Server").arg(displayName);
}

int CRegServer::refusedRegistrationAnswer(int status, QString &error)
{
    // The transport refused what came back (no XML, beyond the outside-XML
    // limits, no root element): the server did not answer as it must.
    error = internalErrorText();
    return status;
}

// ---- the login record

void CRegServer::storeLogin(const QString &regServerName, const QString &userName, const QString &password,
                            const QString &email, const QString &distributor, const QString &authenticationCode,
                            quint32 userID, quint32 deviceID, bool defaultToLogin)
{
    // One lock spans the whole record, so a thread that takes m_LoginMutex never sees the new user
    // with the old device or password. Saving is left to the caller.
    QMutexLocker locker(&m_LoginMutex);
    setUserName(userName);
    setRegServerName(regServerName);
    m_UserID = userID;
    setDeviceID(deviceID);
    setMD5PassWd(getPasswordMD5(password));
    setSHA256PassWd(getPasswordSHA256(password));
    setUserEmail(email);
    setDistributor(distributor);
    setAuthenticationCode(authenticationCode);
    m_DefaultToLogin = defaultToLogin;
    // A new device starts as not activated; checkIfRegistrationActivated asks the server later and
    // then sets the flag.
    m_Activated = false;
    m_PasswordWrong = false;
}

// Both hashes change under one lock, because they must belong to the same password.
// checkIfPasswordCorrect uses this to try a password and to put the old hashes back.
void CRegServer::storePasswordHashes(const QString &md5, const QByteArray &sha256)
{
    QMutexLocker locker(&m_LoginMutex);
    setMD5PassWd(md5);
    setSHA256PassWd(sha256);
}

// Called after isActivated() came back with 0 for the stored hashes, which is why the
// wrong-password mark is cleared together with setting the flag.
void CRegServer::markActivated()
{
    QMutexLocker locker(&m_LoginMutex);
    m_Activated = true;
    m_PasswordWrong = false;
}

// ---- registration and login

int CRegServer::registerUser(const QString &userName, const QString &password, const QString &email,
                             const QString &canvass, QString &url, QString &error)
{
    if (!sSettings()->getBool(SettingID::EnableRegistration)) {
        error = tr("Registration is not permitted.");
        return CRegServerAccess::eServerException;
    }
    // Comes before the state check, which has to judge the record of this user and not of one
    // loaded earlier.
    if (!loadRegistrationForUser(userName, error))
        return CRegServerAccess::eServerException;
    if (getLoginState() != LoginNoDevice) {
        ZQ_CRITICAL << "Device already registered!" << getDeviceID() << userName;
        error = tr("The user: \"%1\", already exists, please login.").arg(userName);
        return -1;
    }

    // Held until the answer has been handled. storeLogin takes m_LoginMutex inside it, so code
    // holding m_LoginMutex must not wait for this mutex.
    QMutexLocker locker(&m_MessageMutex);
    const QString deviceName = getDeviceName();
    CRegistration registration(getRegServerName());
    // Created only while empty, so a repeated attempt sends the same session id as the one before.
    if (m_RegistrationSessionID.isEmpty())
        m_RegistrationSessionID = QString::fromLatin1(CGlobalIDGenerator::instance()->createGlobalID());
    int status = 0;
    const QString answer = registration.registerUser(
        email, true, getPasswordMD5(password), sentPassword(password), userName, deviceName, getDistributor(),
        QLocale::system().name(), m_RegistrationSessionID, platformCode(), canvass, status);
    // No text means no registration, whatever the status says: a status of 0 with an empty answer
    // becomes eNoAnswer, since passing the 0 on would look like success.
    if (answer.isEmpty()) {
        if (status == CRegServerAccess::eBadAnswer)
            return refusedRegistrationAnswer(status, error);
        return handleStatusCode(status == 0 ? int(CRegServerAccess::eNoAnswer) : status, userName, error);
    }
    // Filled by the reply but not used: registering follows no redirect, and the caller gets just
    // the url and the error.
    QString serverName;
    return handleRegistrationReply(answer, registration.regServerName(), userName, password, email, false, url,
                                   serverName, error);
}

// Checks the answer in stages (size limits, XML, status, ids) and touches the login record only
// after the last one, so a refused answer leaves the existing login as it was. Returns 0 once the
// new login is stored, saved and started.
int CRegServer::handleRegistrationReply(const QString &answer, const QString &regServerName, const QString &userName,
                                        const QString &password, const QString &email, bool defaultToLogin,
                                        QString &url, QString &serverName, QString &error)
{
    if (answer.isEmpty()) {
        zqPrintAssert("!answer.isEmpty()", __FILE__, __LINE__);
        return CRegServerAccess::eServerException;
    }
    // Has to precede loadInXMLByString, so that text beyond the limits never reaches the parser.
    if (!CXMLReader::withinLimits(answer)) {
        ZQ_CRITICAL << "Invalid Reg Server response" << outline(answer);
        error = internalErrorText();
        return CRegServerAccess::eBadAnswer;
    }
    CXMLReader reader;
    if (!reader.loadInXMLByString(answer)) {
        ZQ_CRITICAL << "Invalid Reg Server response" << outline(answer);
        error = tr("Invalid reply from Registration Server.");
        return CRegServerAccess::eBadAnswer;
    }
    bool ok = false;
    // toInt() gives 0 for text that is no number, and 0 means success here. The ok flag keeps an
    // empty or garbled status from passing as a registration.
    const int status = reader.getValue(QStringLiteral("status")).trimmed().toInt(&ok);
    if (!ok) {
        ZQ_CRITICAL << "Error in Reg Server response" << outline(answer);
        error = internalErrorText();
        return CRegServerAccess::eBadAnswer;
    }
    if (status != 0) {
        // Read before the status is handled, because the callers need them on failure: login takes
        // the server name from here when the result is -13.
        url = reader.getValue(QStringLiteral("url"));
        serverName = reader.getValue(QStringLiteral("servername"));
        ZQ_CRITICAL << "Error on Reg Server" << status << outline(answer);
        return handleStatusCode(status, userName, error);
    }

    // Ids that are no numbers would leave a login without a device.
    const QString deviceText = reader.getValue(QStringLiteral("deviceid")).trimmed();
    const QString userText = reader.getValue(QStringLiteral("userid")).trimmed();
    bool deviceOk = false;
    // Starts as true because an empty userid is allowed and skips the conversion. With deviceid
    // "17" an empty userid is stored as 0, a userid "x" is refused, and a deviceid "0" is refused
    // whatever the userid.
    bool userOk = true;
    const quint32 deviceID = deviceText.toUInt(&deviceOk);
    const quint32 userID = userText.isEmpty() ? 0 : userText.toUInt(&userOk);
    if (!deviceOk || deviceID == 0 || !userOk) {
        ZQ_CRITICAL << "Error in Reg Server response" << outline(answer);
        error = internalErrorText();
        return CRegServerAccess::eBadAnswer;
    }
    QString distributor = reader.getValue(QStringLiteral("distributor"));
    if (distributor.isEmpty())
        distributor = getDistributor();
    // regServerName is the server that gave this answer. After a redirect in login that is the new
    // server, which from here on becomes the stored one.
    storeLogin(regServerName, userName, password, email, distributor,
               reader.getValue(QStringLiteral("authenticationcode")), userID, deviceID, defaultToLogin);
    saveRegistrationData();
    start();
    return 0;
}

// Settles a login from the local record where possible. True means that result is final, errors
// included; false means that no device is left in the way and the caller should connect. userName
// may be replaced by the stored name.
bool CRegServer::checkExistingLogin(QString &userName, const QString &password, const QString &tmpPassword,
                                    QString &url, QString &error, int &result)
{
    Q_UNUSED(url)
    if (!loadRegistrationForUser(userName, error)) {
        result = CRegServerAccess::eServerException;
        return true;
    }
    const int state = getLoginState();
    // Relies on the order of the login states: from LoginPasswordWrong upwards the existing
    // registration is kept and only the password is checked or, with a temporary password,
    // replaced.
    if (state >= LoginPasswordWrong) {
        userName = getUserName();
        result = tmpPassword.isEmpty() ? checkIfPasswordCorrect(userName, password, error)
                                       : setPasswordByTemporary(userName, password, tmpPassword, error);
        return true;
    }
    // A device left over in a lower state is removed first. If that fails the login stops, so the
    // old device id is not overwritten while the server may still count it.
    if (getDeviceID() != 0 && !removeRegistration(true)) {
        error = tr("Unable to remove current registration.");
        result = CRegServerAccess::eServerException;
        return true;
    }
    return false;
}

int CRegServer::login(const QString &userName, const QString &password, const QString &tmpPassword, QString &url,
                      QString &error, QStringList *foundUsers)
{
    QString name = userName;
    int result = 0;
    if (checkExistingLogin(name, password, tmpPassword, url, error, result))
        return result;

    // Taken after checkExistingLogin, because the password checks called there lock this mutex
    // themselves.
    QMutexLocker locker(&m_MessageMutex);
    const QString deviceName = getDeviceName();
    const QString plainPassword = sentPassword(password);
    QString attemptServer = getRegServerName();
    QString email;
    // Allows one change from address to user name; a second single hit ends with -1017 instead of
    // another round.
    bool emailRetryUsed = false;
    for (;;) {
        // A CRegistration belongs to one server, so a round gets its own for attemptServer.
        CRegistration registration(attemptServer);
        int status = 0;
        const QString answer = registration.connect(name, getPasswordMD5(password), plainPassword, tmpPassword,
                                                    deviceName, getDistributor(), true, platformCode(), status);
        if (answer.isEmpty()) {
            if (status == CRegServerAccess::eBadAnswer)
                return refusedRegistrationAnswer(status, error);
            return handleStatusCode(status == 0 ? int(CRegServerAccess::eNoAnswer) : status, name, error);
        }
        url.clear();
        QString replyServer;
        result = handleRegistrationReply(answer, attemptServer, name, password, email, true, url, replyServer, error);

        // -2 leads to the e-mail lookup. If the name has not the form of an address,
        // lookupUsersByEmail hands the -2 back and the list stays empty.
        if (result == -2 && sSettings()->getBool(SettingID::AllowEmailLogin)) {
            QStringList found;
            result = lookupUsersByEmail(result, name, error, found);
            if (found.size() == 1 && !emailRetryUsed) {
                emailRetryUsed = true;
                email = name;
                name = found.first();
                // The user found may already have a registration on this device, so the local
                // check runs again for the new name. It may take m_MessageMutex itself, hence the
                // unlock before and the relock after.
                locker.unlock();
                if (checkExistingLogin(name, password, tmpPassword, url, error, result))
                    return result;
                locker.relock();
                continue;
            }
            if (found.size() == 1) {
                error = statusText(-1017, QString(), QString());
                return -1017;
            }
            // A caller that passed a list gets the names found, to offer a choice, with the result
            // unchanged. Without a list, several hits (-1011) are reported as -1017 below.
            if (foundUsers) {
                *foundUsers = found;
                return result;
            }
            if (result == -1011) {
                error = statusText(-1017, QString(), QString());
                return -1017;
            }
            return result;
        }

        // Only the first attempt can be redirected.
        if (result == -13 && attemptServer == getRegServerName()) {
            locker.unlock();
            bool fetchFailed = false;
            // Two failures are told apart: a server that is merely unknown keeps the error text of
            // the reply, while a failed fetch replaces it with the redirect text.
            const bool known = !replyServer.isEmpty() && hasRegServer(replyServer, &fetchFailed);
            if (known) {
                // Locked again only for another round; the return below leaves the mutex released.
                locker.relock();
                attemptServer = replyServer;
                continue;
            }
            if (fetchFailed)
                error = redirectFailedText(name);
            return result;
        }
        return result;
    }
}

// Turns an e-mail address into user names. It returns the given code if the text is no address,
// the lookup's status if that fails, -2 if no hit names a user, and otherwise the handling of
// -1011, even for one hit. Callers therefore look at the size of the list before the result.
int CRegServer::lookupUsersByEmail(int code, const QString &text, QString &error, QStringList &userNames)
{
    const QRegExp address(QStringLiteral("?*@?*.?*"), Qt::CaseInsensitive, QRegExp::Wildcard);
    if (!address.exactMatch(text))
        return code;
    CInviteMemberList hits;
    CRegLookupPhrase lookup;
    const int status = lookup.lookupPhrase(true, text, hits, error);
    if (status != 0)
        return status;
    for (const CInviteMember &hit : qAsConst(hits)) {
        // Addresses offered for an invitation by e-mail name no user.
        if (!hit.getRegName().isEmpty())
            userNames.append(hit.getRegName());
    }
    if (userNames.isEmpty()) {
        error = statusText(-2, text, QString());
        return -2;
    }
    return handleStatusCode(-1011, text, error);
}

// Follows the same e-mail and redirect steps as login but stores no password; the new one is set
// later through setPasswordByTemporary. userName is taken by value because the loop replaces it
// with the stored or found name.
int CRegServer::requestTemporaryPassword(QString userName, QString &url, QString &error, QStringList *foundUsers)
{
    QString attemptServer = getRegServerName();
    bool emailRetryUsed = false;
    for (;;) {
        // Repeated in every round, since the e-mail lookup may have changed the name and the state
        // below must belong to the new one.
        if (!loadRegistrationForUser(userName, error))
            return CRegServerAccess::eServerException;
        if (getLoginState() != LoginNoDevice)
            userName = getUserName();
        CRegistration registration(attemptServer);
        url.clear();
        QString replyServer;
        const int status = registration.sendPasswd(userName, getDistributor(), url, replyServer);
        // The answer comes in clear: only over verified https may it remove
        // this device's registration.
        int result = registration.access().wasVerifiedHttps() ? handleStatusCode(status, userName, error)
                                                                : handleUntrustedStatus(status, userName, error);

        if (result == -2 && sSettings()->getBool(SettingID::AllowEmailLogin)) {
            QStringList found;
            result = lookupUsersByEmail(result, userName, error, found);
            if (found.size() == 1 && !emailRetryUsed) {
                emailRetryUsed = true;
                userName = found.first();
                continue;
            }
            if (found.size() == 1) {
                error = statusText(-1017, QString(), QString());
                return -1017;
            }
            if (foundUsers) {
                *foundUsers = found;
                return result;
            }
            if (result == -1011) {
                error = statusText(-1017, QString(), QString());
                return -1017;
            }
            return result;
        }
        if (result == -13 && attemptServer == getRegServerName()) {
            bool fetchFailed = false;
            if (!replyServer.isEmpty() && hasRegServer(replyServer, &fetchFailed)) {
                attemptServer = replyServer;
                continue;
            }
            if (fetchFailed)
                error = redirectFailedText(userName);
            return result;
        }
        return result;
    }
}

// Sets the new password at the server first and in the record afterwards, so a refusal leaves the
// old hashes valid. Both hashes and the cleared wrong-password mark change under one lock, which
// is released before saving.
int CRegServer::setPasswordByTemporary(const QString &userName, const QString &newPassword,
                                       const QString &tmpPassword, QString &error)
{
    QMutexLocker locker(&m_MessageMutex);
    CRegistration registration(getRegServerName());
    const QString md5 = getPasswordMD5(newPassword);
    const int status = registration.setPasswordByTmp(userName, md5, newPassword, tmpPassword);
    if (status != 0)
        return handleStatusCode(status, QString(), error);
    {
        QMutexLocker login(&m_LoginMutex);
        setMD5PassWd(md5);
        setSHA256PassWd(getPasswordSHA256(newPassword));
        m_PasswordWrong = false;
    }
    saveRegistrationData();
    start();
    return 0;
}

// ---- password and activation checks

int CRegServer::checkIfPasswordCorrect(const QString &userName, const QString &password, QString &error)
{
    if (!loadRegistrationForUser(userName, error))
        return CRegServerAccess::eServerException;
    const int state = getLoginState();
    if (state == LoginNoDevice) {
        ZQ_CRITICAL << "Device not registered!";
        error = tr("This device is not registered.");
        return CRegServerAccess::eServerException;
    }
    // In these two states the stored hash decides and no request is sent. The other states with a
    // device go on to ask the server.
    if (state == LoginUserDisabled || state == LoginOk) {
        if (getPasswordMD5(password) != getMD5PassWd()) {
            error = tr("Password is incorrect.");
            return CRegServerAccess::ePasswordIncorrect;
        }
        return 0;
    }

    QMutexLocker locker(&m_MessageMutex);
    CRegistration registration(getRegServerName());
    // Copies for the way back: the trial hashes replace the record during the request, and a
    // nonzero status restores these.
    const QString keptMD5 = getMD5PassWd();
    const QByteArray keptSHA256 = getSHA256PassWd();
    // The request is authorized with the hashes of the password to check.
    storePasswordHashes(getPasswordMD5(password), getPasswordSHA256(password));
    const int status = registration.isActivated();
    if (status != 0) {
        storePasswordHashes(keptMD5, keptSHA256);
        return handleStatusCode(status, userName, error);
    }
    bool activated = false;
    {
        QMutexLocker login(&m_LoginMutex);
        // Copied out so that the lock ends before getRegistationInfo, which takes m_LoginMutex
        // itself.
        activated = m_Activated;
    }
    // The information is fetched only if the device was not yet marked as activated. A failure
    // here skips the marking and the saving.
    if (!activated && !getRegistationInfo()) {
        error = tr("Unable to contact Registration Server.");
        return CRegServerAccess::eServerException;
    }
    markActivated();
    saveRegistrationData();
    start();
    return 0;
}

int CRegServer::checkIfRegistrationActivated(QString &error)
{
    {
        QMutexLocker login(&m_LoginMutex);
        // Once activated, the answer comes from the flag without a request.
        if (m_Activated)
            return 0;
    }
    if (!hasDevice()) {
        ZQ_CRITICAL << "Device not registered!" << getDeviceID();
        error = tr("This device is not registered.");
        return CRegServerAccess::eServerException;
    }
    CRegistration registration(getRegServerName());
    const int status = registration.isActivated();
    if (status != 0)
        return handleStatusCode(status, getUserName(), error);
    // Fetched before the device is marked, so a failure leaves it not activated and the next call
    // asks the server again.
    if (!getRegistationInfo()) {
        error = tr("Unable to contact Registration Server.");
        return CRegServerAccess::eServerException;
    }
    markActivated();
    saveRegistrationData();
    // The result is not checked: a missing cloud server does not undo the activation, which is
    // already saved.
    getMyCloudServer(false);
    mediaHandler().fetchNewMediaFromServer();
    start();
    return 0;
}

bool CRegServer::requestActivationEmail(int *status)
{
    CRegistration registration(getRegServerName());
    const int result = registration.getActivation();
    // Zero and positive results both count as sent and are reported as status 0; a negative one,
    // such as -5, is passed on unchanged. status may be null.
    if (result >= 0) {
        if (status)
            *status = 0;
        return true;
    }
    ZQ_CRITICAL << "Failed resend activation email" << result;
    if (status)
        *status = result;
    return false;
}

// ---- removal, personal cloud server, account information

bool CRegServer::removeRegistration(bool defaultToLogin)
{
    // Without a device there is nothing to remove, and that counts as success.
    if (!hasDevice())
        return true;
    const quint32 deviceID = getDeviceID();
    CRegistration registration(getRegServerName());
    const int status = registration.remove();
    switch (status) {
    case 0:
        break;
    case -2:
    case CRegServerAccess::ePasswordIncorrect:
    case CRegServerAccess::eDeviceNotFound:
    case CRegServerAccess::eDeviceRemoved:
        // The server no longer knows this device as ours: removed all the same.
        ZQ_WARNING << "Error when removing device" << deviceID << status;
        break;
    // With other codes the server may still hold the device, so record and key stay as they are
    // and the removal can be tried again.
    default:
        ZQ_CRITICAL << "Unable to remove device" << deviceID << status;
        return false;
    }
    // The key goes only after the server has removed or disowned the device, and before the stored
    // id is reset.
    registration.removeMyKey(deviceID);
    {
        QMutexLocker login(&m_LoginMutex);
        m_DefaultToLogin = defaultToLogin;
        // Ends the link to the device but leaves the user name, server, e-mail and password hashes
        // in place.
        m_UserID = 0;
        setDeviceID(0);
        setAuthenticationCode(QString());
        m_Activated = false;
        m_PasswordWrong = false;
    }
    saveRegistrationData();
    start();
    return true;
}

bool CRegServer::getMyCloudServer(bool force)
{
    QString name = cloudServerName(getDisplayName());
    if (QSharedPointer<CServer> existing = spaceManager()->getServerByName(name)) {
        // Only the existence of the server counts here, so it is unlocked at once. With force the
        // import below runs all the same.
        existing->unlock();
        if (!force)
            return true;
    }
    if (!hasDevice()) {
        ZQ_CRITICAL << "Cannot get ZQ cloud server, no device";
        return false;
    }
    CRegistration registration(getRegServerName());
    int status = 0;
    const QByteArray document = registration.getDepot(status);
    if (document.isEmpty()) {
        ZQ_CRITICAL << "Cannot get ZQ cloud server" << getDeviceID() << status;
        return false;
    }
    bool created = false;
    return spaceManager()->importServerFromData(document, true, name, force, false, created);
}

// Refreshes the record from the server. Empty values are skipped, so an answer without an e-mail,
// for instance, does not erase the stored one.
bool CRegServer::getRegistationInfo()
{
    CRegistration registration(getRegServerName());
    int status = 0;
    const QString answer = registration.getInfo(status);
    if (answer.isEmpty()) {
        ZQ_CRITICAL << "Failed to get registration information" << status;
        return false;
    }
    CXMLReader reader;
    if (!reader.loadInXMLByString(answer)) {
        ZQ_CRITICAL << "Could not parse XML " << outline(answer);
        return false;
    }
    const QString userName = reader.getValue(QStringLiteral("username"));
    const QString email = reader.getValue(QStringLiteral("email"));
    const QString authenticationCode = reader.getValue(QStringLiteral("authenticationcode"));
    const QString clientSettings = reader.getValue(QStringLiteral("clientsettings"));
    {
        // Callers must not hold m_LoginMutex. The block ends before the settings are applied and
        // the record is saved.
        QMutexLocker login(&m_LoginMutex);
        if (!userName.isEmpty())
            setUserName(userName);
        if (!email.isEmpty())
            setUserEmail(email);
        if (!authenticationCode.isEmpty())
            setAuthenticationCode(authenticationCode);
    }
    if (!clientSettings.isEmpty())
        setClientSettings(clientSettings);
    saveRegistrationData();
    if (!email.isEmpty())
        userManager()->addAddressOnOwnRegServer(userName.isEmpty() ? getUserName() : userName, email);
    return true;
}
