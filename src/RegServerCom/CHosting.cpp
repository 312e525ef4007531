/*
 * Builds XML requests to a hosting service and sends them either in clear or encrypted for a named
 * server key. Statistics take one of two routes depending on the URL type, and the encrypted route
 * first needs the server's name and this device's public keys. Creating a Space takes the server
 * key name from the caller and uses the encrypted way. Both strip the Space's user name and
 * password from the URL before sending.
 */
#include "RegServerCom/CHosting.h"

#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegServerAccess.h"
#include "RegServerCom/CRegistration.h"
#include "cryptography/CCryptoSecrets.h"
#include "cryptography/WOLQCache.h"
#include "misc/CClientVersion.h"
#include "misc/CXMLReader.h"
#include "threading/logging/CLogStream.h"

const char CHosting::ApplicationPath[] = "/velk/r4_as/r4a/";
const char CHosting::NoServerAnswer[] =
    "<korvalink><spacelist><space><spaceid>-1</spaceid></space></spacelist></korvalink>";

namespace {

const char HostingServicePage[] = "service.htm";
constexpr int MaxServerNameLength = 255;

// Affects only the log text; the statistics request ends with an empty result for any export
// error.
bool isHostingKeyNotFound(int code)
{
    return code == CSError::eKeyNotFound || code == -18123 || code == -18109;
}

// The list text is the caller's: server Space ids joined by ",".
QByteArray spaceElement(const QString &list)
{
    // Digits and commas need no escaping, so the list goes in as it stands: "12,15" becomes
    // <list>12,15</list>.
    return "<space><version>" + CClientVersion().toShortString().toUtf8() + "</version><list>" + list.toUtf8()
        + "</list></space>";
}

} // namespace

CTransferUrl CHosting::serviceUrl(CTransferUrl url, const CTransferPath &path)
{
    url.setUserName(QString());
    url.setPassword(QString());
    url.setPath(path);
    return url;
}

// Accepts 1 to 255 UTF-16 units without white space or control characters: "host1" passes, "host
// 1" does not.
bool CHosting::isAcceptableServerName(const QString &name)
{
    // It names a key of the key store and is kept with the Spaces.
    if (name.isEmpty() || name.size() > MaxServerNameLength)
        return false;
    for (const QChar c : name) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

int CHosting::sendRequest(const CTransferUrl &url, const QString &serverKeyName, const char *command,
                          const QByteArray &body, QString *reply, CXMLReader *reader)
{
    CRegServerAccess access;
    access.init(QString(), serverKeyName, url, CCryptoSecrets::keyStorePassword());
    return access.sendRequest(command, body, reply, reader);
}

int CHosting::sendClearCommand(const CTransferUrl &url, const QString &page, const char *command,
                               const QByteArray &body, QString *reply, CXMLReader *reader)
{
    CRegServerAccess access;
    access.init(QString(), QString(), url, CCryptoSecrets::keyStorePassword());
    return access.sendClearCommand(page, command, body, reply, reader);
}

// Type eZQP needs one clear request to the server's root; eZQ2 goes on to the name, key and
// encryption steps; other types give an empty result.
QString CHosting::getSpaceStatistic(int deviceID, CTransferUrl url, const QString &list, QString &serverName)
{
    if (url.getType() == CTransferUrl::eZQP) {
        const CTransferUrl server = serviceUrl(url, CTransferPath());
        QString reply;
        if (sendClearCommand(server, QString(), "GetSpaceStatistik", spaceElement(list), &reply, nullptr) != 0)
            return QString();
        return reply;
    }
    if (url.getType() != CTransferUrl::eZQ2)
        return QString();

    const CTransferUrl service = serviceUrl(url, CTransferPath(QLatin1String(ApplicationPath)));
    // A name handed in by the caller saves this request; one learned here is handed back for the
    // next call.
    if (serverName.isEmpty()) {
        CXMLReader reader;
        if (sendClearCommand(service, QLatin1String(HostingServicePage), "getServerName", QByteArray(), nullptr, &reader) != 0)
            return QString();
        const QString named = reader.getValue(QStringLiteral("servername")).trimmed();
        // An empty name is no error here: it means the service names no server and leads to
        // NoServerAnswer below. Only a non-empty, unusable name ends the request.
        if (!named.isEmpty() && !isAcceptableServerName(named)) {
            ZQ_CRITICAL << "getServerName: the hosting service named no usable server," << named.size() << "characters";
            return QString();
        }
        serverName = named;
    }
    // Returns a well-formed answer with Space id -1, so the caller can tell this case from a
    // failure, which is empty.
    if (serverName.isEmpty())
        return QLatin1String(NoServerAnswer);

    const QString keyName = CRegServerAccess::deviceKeyName(quint32(deviceID), sRegServer()->getRegServerName());
    CSVarchar newest;
    CSVarchar version1;
    CSError error;
    if (!WOLQCache::instance()->exportPublicKeys(keyName, newest, version1, error)) {
        if (isHostingKeyNotFound(error.code()))
            ZQ_CRITICAL << "vkey not found." << keyName;
        else
            ZQ_CRITICAL << "ERROR" << error.code() << ":" << error.toString();
        return QString();
    }
    // The version 1 key is required and fills "publickey"; the newest key is optional and is added
    // as "publickey2".
    if (version1.isEmpty()) {
        ZQ_CRITICAL << "vkey not found." << keyName;
        return QString();
    }
    QByteArray body = "<enduser><deviceid>" + QByteArray::number(deviceID) + "</deviceid><publickey>"
        + version1.toByteArray() + "</publickey>";
    if (!newest.isEmpty())
        body += "<publickey2>" + newest.toByteArray() + "</publickey2>";
    body += "</enduser>" + spaceElement(list);
    QString reply;
    if (sendRequest(service, serverName, "getSpaceStatistic", body, &reply, nullptr) != 0)
        return QString();
    return reply;
}

int CHosting::newSpace(int deviceID, const CTransferUrl &url, int repositoryID, const QString &contract,
                       const QString &password, const QString &title, quint32 sizeEstimate,
                       const QString &serverKeyName, const QString &userName, const QString &email,
                       const QString &language, int endUserID, QString &reply)
{
    // "enduser" stays open on purpose: addDevicePublicKeys() gets the body to add the device's
    // keys inside it, and the closing tag follows only after that.
    QByteArray body = "<enduser>" + CRegistration::intElement("deviceid", deviceID)
        + CRegServerAccess::textElement("email", email) + CRegServerAccess::textElement("language", language)
        + CRegServerAccess::textElement("username", userName)
        + "<firstname></firstname><lastname></lastname><birthday></birthday><gender></gender>"
        + CRegistration::intElement("id", endUserID);
    CRegServerAccess access;
    // Any status but 0 is returned as it is, before anything has been sent to the hosting service.
    const int keys = access.addDevicePublicKeys(quint32(deviceID), body, false);
    if (keys != 0)
        return keys;
    body += "</enduser><repository>" + CRegistration::intElement("id", repositoryID)
        + CRegServerAccess::textElement("contract", contract) + CRegServerAccess::textElement("password", password)
        + "</repository><space>" + CRegServerAccess::textElement("title", title)
        + CRegistration::intElement("sizeestimate", sizeEstimate) + "<version>"
        + CClientVersion().toShortString().toUtf8() + "</version></space>";
    // Keeps the path of the given URL, unlike the eZQ2 statistics, which replace it with
    // ApplicationPath.
    const CTransferUrl service = serviceUrl(url, url.getPath());
    return sendRequest(service, serverKeyName, "newspace", body, &reply, nullptr);
}
