#include "RegServerCom/CRegistration.h"

#include <QDomElement>
#include <QSet>

#include "RegServerCom/CRegServer.h"
#include "cryptography/CAtomicFile.h"
#include "cryptography/CCryptoSecrets.h"
#include "cryptography/CHash.h"
#include "cryptography/CSBase64.h"
#include "cryptography/WOLQCache.h"
#include "misc/CClientVersion.h"
#include "misc/CXMLReader.h"
#include "threading/logging/CLogStream.h"

namespace {

const char RootEnd[] = "</korvalink>";
const char DocumentEnd[] = "</document>";

CSVarchar keyText(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return CSVarchar(bytes.constData(), bytes.size());
}

QString cutAfter(const QString &text, const QString &end)
{
    const int position = text.indexOf(end);
    return position < 0 ? text : text.left(position + end.size());
}

QString outline(CXMLReader &reader)
{
    return CRegServerAccess::answerOutline(reader.toString().toUtf8());
}

// The text of a child element of node; empty when there is none.
QString childText(const QDomNode &node, const char *name)
{
    return node.firstChildElement(QLatin1String(name)).text();
}

} // namespace

CRegistration::CRegistration(const QString &regServerName)
    : m_RegServerName(regServerName)
{
    const CTransferUrl url = regServer()->getRegServerUrl(regServerName);
    if (!url.isValid()) {
        if (regServerName.isEmpty())
            ZQ_CRITICAL << "Invalid URL, no Reg Server specified";
        else
            ZQ_CRITICAL << "Invalid URL, or Reg Server name found" << regServerName;
    }
    m_Access.init(regServerName, CRegServerAccess::serverKeyName(regServerName), url,
                  CCryptoSecrets::keyStorePassword());
}

CRegistration::~CRegistration() = default;

// ---- element encoding

QByteArray CRegistration::clientVersionElement()
{
    return "<clientversion>" + CClientVersion().toShortString().toUtf8() + "</clientversion>";
}

QByteArray CRegistration::optionalElement(const char *name, const QString &value)
{
    return value.isEmpty() ? QByteArray() : CRegServerAccess::textElement(name, value);
}

QByteArray CRegistration::boolElement(const char *name, bool value)
{
    return QByteArray("<") + name + '>' + (value ? "true" : "false") + "</" + name + '>';
}

QByteArray CRegistration::intElement(const char *name, qint64 value)
{
    return QByteArray("<") + name + '>' + QByteArray::number(value) + "</" + name + '>';
}

// ---- the three ways of sending

namespace {

// The answer's intresult: a negative value is the status; a missing or
// unreadable one is an error when the caller needs it.
int readIntResult(CXMLReader &reader, qint64 *intResult, const char *where)
{
    const QDomNode node = reader.getNode(QStringLiteral("intresult"));
    bool ok = false;
    const qint64 value = node.isNull() ? 0 : node.toElement().text().trimmed().toLongLong(&ok);
    if (!ok) {
        if (!intResult && node.isNull())
            return CRegServerAccess::eOK;
        ZQ_CRITICAL << where << "ERROR in XML. Expected <intresult>-value is missing: " << outline(reader);
        return CRegServerAccess::eNoAnswer;
    }
    if (value < 0)
        return int(value);
    if (intResult)
        *intResult = value;
    return CRegServerAccess::eOK;
}

} // namespace

int CRegistration::sendAuthorizedRequest(CXMLReader *reader, qint64 *intResult, const char *command,
                                         const QByteArray &body)
{
    CXMLReader local;
    CXMLReader &answer = reader ? *reader : local;
    const int result = m_Access.sendAuthorized(command, body, nullptr, &answer);
    if (result != CRegServerAccess::eOK)
        return result;
    return readIntResult(answer, intResult, command);
}

int CRegistration::sendRequest(const QByteArray &body, CXMLReader *reader, QString *url, QString *serverName)
{
    CXMLReader local;
    CXMLReader &answer = reader ? *reader : local;
    const int result = m_Access.sendRequest("sendPasswd", body, nullptr, &answer, true);
    if (result != CRegServerAccess::eOK)
        return result;
    qint64 value = 0;
    const int status = readIntResult(answer, &value, "sendPasswd");
    if (status < 0 && status != CRegServerAccess::eNoAnswer) {
        // The user is registered at another registration server.
        if (url)
            *url = answer.getValue(QStringLiteral("url"));
        if (serverName)
            *serverName = answer.getValue(QStringLiteral("servername"));
    }
    return status;
}

QString CRegistration::requestText(const char *command, const QByteArray &body, int &result)
{
    QString answer;
    result = m_Access.sendAuthorized(command, body, &answer);
    if (result != CRegServerAccess::eOK)
        return QString();
    if (answer.isEmpty()) {
        result = CRegServerAccess::eNoAnswer;
        return QString();
    }
    return cutAfter(answer, QLatin1String(RootEnd));
}

// ---- account and device commands

QString CRegistration::connect(const QString &userName, const QString &md5Password, const QString &password,
                               const QString &tmpPassword, const QString &deviceName, const QString &distributor,
                               bool removeDevice, const QString &platform, int &result)
{
    const QByteArray body = "<enduser>" + optionalElement("username", userName)
        + optionalElement("md5password", md5Password) + optionalElement("password", password)
        + optionalElement("tmppassword", tmpPassword) + optionalElement("devicename", deviceName)
        + optionalElement("distributor", distributor) + boolElement("removedevice", removeDevice)
        + clientVersionElement() + optionalElement("platform", platform) + "</enduser>";
    QString answer;
    result = m_Access.sendRequest("connect", body, &answer, nullptr, true);
    return result == CRegServerAccess::eOK ? answer : QString();
}

QString CRegistration::registerUser(const QString &email, bool emailSearchable, const QString &md5Password,
                                    const QString &password, const QString &userName, const QString &deviceName,
                                    const QString &distributor, const QString &language, const QString &session,
                                    const QString &platform, const QString &canvass, int &result)
{
    const QByteArray body = "<enduser>" + optionalElement("email", email) + boolElement("emailsearchable", emailSearchable)
        + optionalElement("md5password", md5Password) + optionalElement("password", password)
        + optionalElement("username", userName) + optionalElement("devicename", deviceName)
        + optionalElement("distributor", distributor) + clientVersionElement() + optionalElement("language", language)
        + optionalElement("session", session) + optionalElement("platform", platform)
        + optionalElement("canvass", canvass) + "</enduser>";
    QString answer;
    result = m_Access.sendRequest("register", body, &answer, nullptr, true);
    return result == CRegServerAccess::eOK ? cutAfter(answer, QLatin1String(RootEnd)) : QString();
}

int CRegistration::sendPasswd(const QString &userName, const QString &distributor, QString &url, QString &serverName)
{
    const QByteArray body = "<enduser>" + clientVersionElement() + optionalElement("username", userName)
        + optionalElement("distributor", distributor) + "</enduser>";
    return sendRequest(body, nullptr, &url, &serverName);
}

int CRegistration::setPasswordByTmp(const QString &userName, const QString &newMd5Password,
                                    const QString &newPassword, const QString &tmpPassword)
{
    const QByteArray body = "<enduser>" + CRegServerAccess::textElement("username", userName)
        + CRegServerAccess::textElement("newmd5password", newMd5Password)
        + CRegServerAccess::textElement("newpassword", newPassword)
        + CRegServerAccess::textElement("tmppassword", tmpPassword) + clientVersionElement() + "</enduser>";
    qint64 value = 0;
    return sendAuthorizedRequest(nullptr, &value, "setpasswordbytmp", body);
}

int CRegistration::setPassword(const QString &newMd5Password, const QString &newPassword)
{
    const QByteArray body = "<enduser>" + CRegServerAccess::textElement("newmd5password", newMd5Password)
        + CRegServerAccess::textElement("newpassword", newPassword) + clientVersionElement() + "</enduser>";
    qint64 value = 0;
    return sendAuthorizedRequest(nullptr, &value, "setpassword", body);
}

int CRegistration::changeEmail(const QString &email)
{
    qint64 value = 0;
    return sendAuthorizedRequest(nullptr, &value, "changeEmail",
                                 clientVersionElement() + CRegServerAccess::textElement("email", email));
}

int CRegistration::getActivation()
{
    qint64 value = 0;
    return sendAuthorizedRequest(nullptr, &value, "getactivation", clientVersionElement());
}

int CRegistration::isActivated()
{
    QByteArray body = clientVersionElement();
    // A device without keys gets them now: the server needs them to answer.
    const int keys = m_Access.addDevicePublicKeys(regServer()->getDeviceID(), body, true);
    if (keys != CRegServerAccess::eOK)
        return keys;
    qint64 value = 0;
    const int status = sendAuthorizedRequest(nullptr, &value, "isActivated", body);
    if (status != CRegServerAccess::eOK)
        return status;
    return value == 1 ? int(CRegServerAccess::eNotActivated) : int(CRegServerAccess::eOK);
}

int CRegistration::remove()
{
    qint64 value = 0;
    return sendAuthorizedRequest(nullptr, &value, "remove", clientVersionElement());
}

QString CRegistration::getInfo(int &result)
{
    const QByteArray body = "<deviceid>" + QByteArray::number(regServer()->getDeviceID()) + "</deviceid>"
        + clientVersionElement();
    QString answer;
    result = m_Access.sendAuthorized("getinfo", body, &answer);
    if (result == CRegServerAccess::eOK && answer.isEmpty())
        result = CRegServerAccess::eNoAnswer;
    return result == CRegServerAccess::eOK ? answer : QString();
}

int CRegistration::getDeviceID(const QString &userName, quint32 &deviceID)
{
    const QByteArray body =
        "<enduser>" + CRegServerAccess::textElement("username", userName) + clientVersionElement() + "</enduser>";
    CXMLReader reader;
    const int result = m_Access.sendAuthorized("getdeviceid", body, nullptr, &reader);
    if (result != CRegServerAccess::eOK)
        return result;
    bool ok = false;
    const qint64 id = reader.getValue(QStringLiteral("id")).trimmed().toLongLong(&ok);
    if (!ok || id > qint64(std::numeric_limits<quint32>::max())) {
        ZQ_CRITICAL << "ERROR in XML. Expected <id>-value is missing: " << outline(reader);
        return CRegServerAccess::eNoAnswer;
    }
    if (id < 0)
        return int(id);
    deviceID = quint32(id);
    return CRegServerAccess::eOK;
}

int CRegistration::installUserKey(quint32 deviceID)
{
    CXMLReader reader;
    const int result = requestDeviceKeys(deviceID, reader);
    return result == CRegServerAccess::eOK ? installDeviceKeys(deviceID, reader) : result;
}

int CRegistration::requestDeviceKeys(quint32 deviceID, CXMLReader &reader)
{
    const QByteArray body = "<device><id>" + QByteArray::number(qint32(deviceID)) + "</id></device>";
    return m_Access.sendAuthorized("getkey", body, nullptr, &reader);
}

int CRegistration::installDeviceKeys(quint32 deviceID, CXMLReader &reader)
{
    const QString name = deviceKeyName(deviceID);
    WOLQCache *store = WOLQCache::instance();
    CSError error;
    if (!store->installKey(name, keyText(reader.getValue(QStringLiteral("publickey"))), error)) {
        ZQ_CRITICAL << "ERROR" << error.code() << error.toString();
        return CRegServerAccess::eServerKeyFailed;
    }
    const QString key2 = reader.getValue(QStringLiteral("publickey2"));
    if (!key2.isEmpty() && !store->installKey(name, keyText(key2), error))
        ZQ_WARNING << "ERROR (key2)" << error.code() << error.toString();
    if (!store->keyExist(name, 0))
        zqPrintAssert("wolq.keyExist(device, 0)", __FILE__, __LINE__);
    return CRegServerAccess::eOK;
}

ICoreRegServer::DeviceKey CRegistration::deviceKeyState(quint32 deviceID)
{
    if (deviceID == 0)
        return ICoreRegServer::DK_Missing;
    CXMLReader reader;
    const int result = requestDeviceKeys(deviceID, reader);
    if (result == CRegServerAccess::eOK) {
        // The key of a device this one has exchanged messages with came
        // from that server before and is installed here already.
        if (WOLQCache::instance()->keyExist(deviceKeyName(deviceID), 0))
            return ICoreRegServer::DK_Held;
        return installDeviceKeys(deviceID, reader) == CRegServerAccess::eOK ? ICoreRegServer::DK_Held
                                                                              : ICoreRegServer::DK_Missing;
    }
    switch (result) {
    case -2: // unknown user
    case CRegServerAccess::eDeviceNotFound:
    case -12: // no active devices
    case CRegServerAccess::eUserDeactivated:
    case -15:
    case -16:
    case -17: // user or device deactivated or reset
    case CRegServerAccess::eDeviceRemoved:
    case CRegServerAccess::eInvalidUrl: // a server this client does not know
        return ICoreRegServer::DK_Missing;
    default:
        return ICoreRegServer::DK_NoAnswer;
    }
}

void CRegistration::removeMyKey(quint32 deviceID)
{
    CSError error;
    if (!WOLQCache::instance()->removeKeys(deviceKeyName(deviceID), error))
        ZQ_WARNING << "ERROR - deleteKey()" << error.code() << error.toString();
}

int CRegistration::pingRegServer()
{
    CXMLReader reader;
    if (m_Access.sendClearCommand(QString(), nullptr, QByteArray(), nullptr, &reader) != CRegServerAccess::eOK)
        return CRegServerAccess::eNoAnswer;
    qint64 value = 0;
    return readIntResult(reader, &value, "ping");
}

QString CRegistration::getBalanceServer(int &result)
{
    return requestText("getBalanceServer", clientVersionElement(), result);
}

QString CRegistration::getRegServerList(int &result)
{
    return requestText("getRegServerList", clientVersionElement(), result);
}

QByteArray CRegistration::getDepot(int &result)
{
    CXMLReader reader;
    result = m_Access.sendAuthorized("getrepository", clientVersionElement(), nullptr, &reader);
    if (result != CRegServerAccess::eOK)
        return QByteArray();
    const QByteArray text = reader.getValue(QStringLiteral("depot")).toLatin1();
    if (text.trimmed().isEmpty()) {
        ZQ_CRITICAL << "ERROR in XML. Expected <depot>-value is missing: " << outline(reader);
        result = CRegServerAccess::eNoAnswer;
        return QByteArray();
    }
    CSError error;
    QByteArray depot = fromBase64(text.constData(), text.size(), error).toByteArray();
    if (error.isError() || depot.isEmpty()) {
        ZQ_CRITICAL << "ERROR" << error.code() << error.toString();
        result = CRegServerAccess::eBadAnswer;
        return QByteArray();
    }
    const int end = depot.indexOf(DocumentEnd);
    if (end >= 0)
        depot.truncate(end + int(sizeof(DocumentEnd)) - 1);
    // The caller parses it: the outside-XML limits hold for it too.
    if (!CXMLReader::withinLimits(depot)) {
        result = CRegServerAccess::eBadAnswer;
        return QByteArray();
    }
    return depot;
}

// ---- message, notification, lookup and media commands

int CRegistration::sendMessage(const QString &userName, const QString &document, const QString &spaceHash)
{
    return send("send", userName, document, spaceHash);
}

int CRegistration::notify(const QString &userName, const QString &document, const QString &spaceHash)
{
    return send("notify", userName, document, spaceHash);
}

int CRegistration::send(const char *command, const QString &userName, const QString &document,
                        const QString &spaceHash)
{
    quint32 device = 0;
    int status = getDeviceID(userName, device);
    if (status != CRegServerAccess::eOK || device == 0)
        return status;
    // The server names the next device after each post; a server that
    // names one twice would keep this thread for ever.
    QSet<quint32> sent;
    for (;;) {
        if (sent.contains(device) || sent.size() >= MaxDevicesPerUser) {
            ZQ_CRITICAL << command << "device walk stopped: device" << device << "named again or more than"
                        << MaxDevicesPerUser << "devices";
            return CRegServerAccess::eDeviceWalkStopped;
        }
        sent.insert(device);
        ZQ_INFO << "Sending message to " + m_RegServerName + " Device: " << device;
        qint64 next = 0;
        status = sendToDevice(command, spaceHash, device, document, next);
        if (status != CRegServerAccess::eOK || next == 0)
            return status;
        if (next > qint64(std::numeric_limits<quint32>::max())) {
            ZQ_CRITICAL << command << "the server named no valid next device";
            return CRegServerAccess::eNoAnswer;
        }
        device = quint32(next);
    }
}

int CRegistration::encryptDocument(const QString &keyName, const QString &document, QByteArray &cipher)
{
    const QByteArray plain = document.toUtf8();
    CSError error;
    const CSVarchar message = WOLQCache::instance()->encryptForKey(keyName, plain.constData(), plain.size(), error);
    if (message.isEmpty()) {
        ZQ_CRITICAL << "ERROR" << error.code() << error.toString();
        return CRegServerAccess::eEncryptFailed;
    }
    cipher = message.toByteArray();
    return CRegServerAccess::eOK;
}

int CRegistration::sendToDevice(const char *command, const QString &spaceHash, quint32 deviceID,
                                const QString &document, qint64 &nextDevice)
{
    if (!WOLQCache::instance()->keyExist(deviceKeyName(deviceID), 0)) {
        const int installed = installUserKey(deviceID);
        if (installed != CRegServerAccess::eOK)
            return installed;
    }
    QByteArray cipher;
    const int encrypted = encryptDocument(deviceKeyName(deviceID), document, cipher);
    if (encrypted != CRegServerAccess::eOK)
        return encrypted;
    const QByteArray body = "<device><id>" + QByteArray::number(qint32(deviceID)) + "</id>" + clientVersionElement()
        + "</device><spacehash>" + spaceHash.toUtf8() + "</spacehash><message>" + cipher + "</message>";
    return sendAuthorizedRequest(nullptr, &nextDevice, command, body);
}

int CRegistration::sendsf(const QString &userName, const QString &spaceHash, const QString &email,
                          const QString &document)
{
    // The server key comes with the first authorized command; fetch it
    // here when none was sent yet.
    if (!WOLQCache::instance()->keyExist(serverKeyName(), 0)) {
        const int installed = m_Access.installServerKey();
        if (installed != CRegServerAccess::eOK)
            return installed;
    }
    QByteArray cipher;
    const int encrypted = encryptDocument(serverKeyName(), document, cipher);
    if (encrypted != CRegServerAccess::eOK)
        return encrypted;
    const QByteArray body = "<enduser>" + clientVersionElement() + "<origin>"
        + QByteArray::number(regServer()->getDeviceID()) + "</origin>" + optionalElement("email", email)
        + optionalElement("username", userName) + "</enduser><spacehash>" + spaceHash.toUtf8()
        + "</spacehash><message>" + cipher + "</message>";
    qint64 value = 0;
    return sendAuthorizedRequest(nullptr, &value, "sendsf", body);
}

int CRegistration::sendfd(quint32 userID, const QString &spaceHash, const QString &document)
{
    if (!WOLQCache::instance()->keyExist(serverKeyName(), 0)) {
        const int installed = m_Access.installServerKey();
        if (installed != CRegServerAccess::eOK)
            return installed;
    }
    QByteArray cipher;
    const int encrypted = encryptDocument(serverKeyName(), document, cipher);
    if (encrypted != CRegServerAccess::eOK)
        return encrypted;
    const QByteArray body = "<enduser>" + clientVersionElement() + "<origin>"
        + QByteArray::number(regServer()->getDeviceID()) + "</origin><userid>" + QByteArray::number(userID)
        + "</userid><spacehash>" + spaceHash.toUtf8() + "</spacehash></enduser><message>" + cipher + "</message>";
    qint64 value = 0;
    return sendAuthorizedRequest(nullptr, &value, "sendfd", body);
}

namespace {

QByteArray emailOrUser(const QString &userName, const QString &email)
{
    if (!userName.isEmpty())
        return CRegServerAccess::textElement("emailoruser", userName) + CRegServerAccess::textElement("username", userName);
    return CRegServerAccess::textElement("emailoruser", email) + CRegServerAccess::textElement("email", email);
}

} // namespace

int CRegistration::revoke(const QString &userName, const QString &email, const QString &spaceHash, bool ownSpace)
{
    const QByteArray body = "<enduser>" + clientVersionElement() + emailOrUser(userName, email)
        + CRegServerAccess::textElement("regservername", m_RegServerName)
        + CRegServerAccess::textElement("spacehash", spaceHash) + boolElement("ownspace", ownSpace) + "</enduser>";
    qint64 value = 0;
    return sendAuthorizedRequest(nullptr, &value, "revoke", body);
}

int CRegistration::sendEmail(const QString &userName, const QString &email, const QString &text,
                             const QString &space, const QString &distributor, int invitationType, qint64 &intResult)
{
    const QByteArray body = clientVersionElement() + emailOrUser(userName, email)
        + CRegServerAccess::textElement("text", text) + CRegServerAccess::textElement("space", space)
        + CRegServerAccess::textElement("distributor", distributor)
        + CRegServerAccess::textElement("sender", regServer()->getUserName())
        + CRegServerAccess::textElement("senderemail", regServer()->getCurrentUserEmail())
        + intElement("invitationtype", invitationType);
    return sendAuthorizedRequest(nullptr, &intResult, "sendEmail", body);
}

QString CRegistration::getMessage(const QString &distributor, const QString &media, const QString &platform,
                                  qint32 lastMessageID, int &status, qint32 *refusedMessageID)
{
    const auto bodyAfter = [&](qint32 last) -> QByteArray {
        return clientVersionElement() + CRegServerAccess::textElement("distributor", distributor)
            + optionalElement("media", media) + CRegServerAccess::textElement("platform", platform)
            + intElement("lastmessageid", last);
    };
    QString answer;
    status = m_Access.sendAuthorized("getMessage", bodyAfter(lastMessageID), &answer);
    if (refusedMessageID) {
        *refusedMessageID = status == CRegServerAccess::eBadAnswer ? m_Access.refusedAnswerMessageID() : 0;
        if (status == CRegServerAccess::eBadAnswer && *refusedMessageID == 0)
            *refusedMessageID = m_Access.confirmRefusedMessage("getMessage", bodyAfter);
    }
    if (status == CRegServerAccess::eOK && answer.isEmpty())
        status = CRegServerAccess::eNoAnswer;
    return status == CRegServerAccess::eOK ? answer : QString();
}

int CRegistration::deleteMessage(quint32 messageID)
{
    qint64 value = 0;
    return sendAuthorizedRequest(nullptr, &value, "deleteMessage",
                                 clientVersionElement() + intElement("messageid", messageID));
}

int CRegistration::sendNotification(const QString &distributor, quint32 type, const QStringList &receivers,
                                    const QString &subject, const QString &text, QString &failureList)
{
    QByteArray body = "<enduser>" + clientVersionElement() + CRegServerAccess::textElement("distributor", distributor)
        + "</enduser><message>" + intElement("type", type) + "<recievers>";
    for (const QString &receiver : receivers)
        body += CRegServerAccess::textElement("username", receiver);
    body += "</recievers>" + CRegServerAccess::textElement("subject", subject)
        + CRegServerAccess::textElement("text", text) + "</message>";
    CXMLReader reader;
    qint64 value = 0;
    const int status = sendAuthorizedRequest(&reader, &value, "sendNotification", body);
    if (reader.isLoaded())
        failureList = reader.getValue(QStringLiteral("failurelist"));
    return status;
}

int CRegistration::search(bool lookupByEmail, const QString &searchPhrase, bool ask, CXMLReader *reader)
{
    const QByteArray body =
        clientVersionElement() + boolElement("askzqns", ask) + CRegServerAccess::textElement("searchphrase", searchPhrase);
    return sendAuthorizedRequest(reader, nullptr, lookupByEmail ? "lookupemail" : "search", body);
}

bool CRegistration::isBannerFileName(const QString &name)
{
    static const QStringList names { QStringLiteral("BannerZQMain.html"), QStringLiteral("BannerZQMain.png"),
                                     QStringLiteral("BannerZQWizard.html"), QStringLiteral("BannerZQWizard.png") };
    return names.contains(name);
}

int CRegistration::getMediaUpdate(quint32 deviceID, const QString &distributor, const QString &language,
                                  const CPath &folder)
{
    const QByteArray body = "<enduser>" + intElement("deviceid", deviceID) + clientVersionElement()
        + CRegServerAccess::textElement("distrib", distributor) + CRegServerAccess::textElement("language", language)
        + "</enduser>";
    CXMLReader reader;
    const int result = m_Access.sendRequest("getMediaUpdate", body, nullptr, &reader, true);
    if (result != CRegServerAccess::eOK)
        return result;
    writeBanner(reader, "main", folder);
    writeBanner(reader, "wizard", folder);
    return CRegServerAccess::eOK;
}

bool CRegistration::writeBanner(CXMLReader &reader, const char *node, const CPath &folder)
{
    const QDomNode banner = reader.getNode(QLatin1String(node));
    if (banner.isNull())
        return false;
    const QString name = childText(banner, "name");
    const QString pageName = name.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".html");
    // The media server names the files: only the banner files are ours to
    // replace, and a name never leads out of the media folder.
    if (!isBannerFileName(name) || !isBannerFileName(pageName)) {
        ZQ_CRITICAL << "Refusing banner file name from the media server:" << name.left(64);
        return false;
    }
    const bool image = writeFileToDisk(childText(banner, "file").toLatin1(), folder.childPath(name),
                                       childText(banner, "md5").toLatin1());
    const bool page = writeFileToDisk(childText(banner, "html").toLatin1(), folder.childPath(pageName),
                                      childText(banner, "md5html").toLatin1());
    return image && page;
}

bool CRegistration::writeFileToDisk(const QByteArray &base64, const CPath &path, const QByteArray &md5)
{
    QByteArray text = base64;
    text.replace(QByteArrayLiteral("\r"), QByteArray()).replace('\n', QByteArray()).replace(' ', QByteArray())
        .replace('\t', QByteArray());
    if (text.isEmpty())
        return false;
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        ZQ_CRITICAL << "Could not decode banner " << path.toString();
        return false;
    }
    if (CHash::md5(decoded.decoded).toHex().toUpper() != md5) {
        ZQ_CRITICAL << "Could not write banner " << path.toString();
        return false;
    }
    QString error;
    const QFileDevice::Permissions readable =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (!CAtomicFile::write(path, decoded.decoded, readable, &error)) {
        ZQ_CRITICAL << "Error writing media file to disk: " << error;
        return false;
    }
    return true;
}
