/*
 * Keeps proxy logins in one encrypted setting and answers the network manager's proxy
 * authentication requests from it. The setting holds a map from host and port to user and
 * password, serialised, encrypted and Base64-coded; reading undoes these layers in reverse. A
 * request with a usable stored pair is filled in at once, otherwise a signal passes it on to the
 * switch board. Storing new credentials rewrites the whole map under a mutex and then triggers an
 * online check.
 */
#include "transfer/CProxyCredentials.h"

#include <QDataStream>
#include <QMutex>
#include <QNetworkAccessManager>

#include "IniFile/CredentialIdentity.h"
#include "core/CNetworkState.h"
#include "core/CSwitchBoard.h"
#include "cryptography/CSAESWrapper.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/CUserDataCrypter.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CProxyText.h"

namespace {

// One layout whatever the default of the Qt in use.
const QDataStream::Version StreamVersion = QDataStream::Qt_4_8;

// Serialises the read-modify-write of setCredentials and the clearing of an
// unreadable value against each other.
QMutex &storeMutex()
{
    static QMutex mutex;
    return mutex;
}

CProxyCredentials::Key keyOf(const QNetworkProxy &proxy)
{
    // The proxy type and user are not part of the key, so an HTTP and a SOCKS proxy on the same
    // host and port share one entry.
    return qMakePair(proxy.hostName(), proxy.port());
}

bool decryptStored(const QByteArray &encrypted, QByteArray &plain)
{
    // The current form is the user-data crypter's IV form; anything else is
    // the older form under the fixed key material.
    if (CSAESWrapper::isIVForm(encrypted))
        return CUserDataCrypter(credentialIdentity()).decrypt(encrypted, plain);
    return CStaticMasterCrypter().decrypt(encrypted, plain);
}

bool parseMap(const QByteArray &plain, CProxyCredentials::Map &map)
{
    QDataStream stream(plain);
    stream.setVersion(StreamVersion);
    stream >> map;
    // Bytes left over after the map also count as failure, so plain text that merely starts like a
    // map is rejected.
    return stream.status() == QDataStream::Ok && stream.atEnd();
}

// The caller must hold storeMutex(), since an unreadable value is cleared here.
CProxyCredentials::Map readLocked()
{
    CProxyCredentials::Map map;
    const QString text = sSettings()->getString(SettingID::ProxyCredentials);
    if (text.isEmpty())
        return map;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QByteArray plain;
    if (!decoded || decoded.decoded.isEmpty() || !decryptStored(decoded.decoded, plain) || !parseMap(plain, map)) {
        ZQ_CRITICAL << "Failed to decrypt proxy credentials";
        // Blanking the setting makes the next read take the early return above instead of failing
        // again; all stored logins are lost with it.
        sSettings()->setSetting(SettingID::ProxyCredentials, QString());
        return CProxyCredentials::Map();
    }
    return map;
}

} // namespace

CProxyCredentials::CProxyCredentials(QNetworkAccessManager *manager)
    : QObject(manager)
{
    bool connect_result = connect(manager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
                                  &CProxyCredentials::onProxyAuthenticationRequired);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &CProxyCredentials::doProxyAuthenticationRequired, sSwitchBoard(),
                             &CSwitchBoard::doProxyAuthenticationRequired, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
}

CProxyCredentials::Map CProxyCredentials::read()
{
    QMutexLocker locker(&storeMutex());
    return readLocked();
}

void CProxyCredentials::setCredentials(const QNetworkProxy &proxy, const QString &user, const QString &password)
{
    {
        QMutexLocker locker(&storeMutex());
        // Read and write share one lock, otherwise two callers changing different proxies could
        // each write back a map without the other's entry.
        Map map = readLocked();
        if (user.isEmpty() && password.isEmpty())
            map.remove(keyOf(proxy));
        else
            map.insert(keyOf(proxy), qMakePair(user, password));

        QByteArray plain;
        QDataStream stream(&plain, QIODevice::WriteOnly);
        stream.setVersion(StreamVersion);
        stream << map;
        QByteArray encrypted;
        if (!CUserDataCrypter(credentialIdentity()).encryptWithIV(plain, encrypted)) {
            ZQ_CRITICAL << "Failed to encrypt proxy credentials";
            return;
        }
        // An empty map is stored as an empty string, which readLocked() takes as no credentials
        // without decrypting.
        if (!sSettings()->setSetting(SettingID::ProxyCredentials,
                                     map.isEmpty() ? QString() : QString::fromLatin1(encrypted.toBase64()))) {
            ZQ_CRITICAL << "Failed to store proxy credentials";
            return;
        }
    }
    // Reached only after a successful store and with the mutex released; the queued call runs in
    // the event loop of the network state's thread.
    QMetaObject::invokeMethod(sNetworkState(), &CNetworkState::onCheckOnline, Qt::QueuedConnection);
}

QAuthenticator CProxyCredentials::getAuthenticator(const QNetworkProxy &proxy)
{
    const Credentials stored = read().value(keyOf(proxy));
    QAuthenticator authenticator;
    // Both parts are needed: a user stored with an empty password yields a null authenticator, and
    // the caller then asks for credentials.
    if (!stored.first.isEmpty() && !stored.second.isEmpty()) {
        authenticator.setUser(stored.first);
        authenticator.setPassword(stored.second);
    }
    return authenticator;
}

void CProxyCredentials::onProxyAuthenticationRequired(const QNetworkProxy &proxy, QAuthenticator *authenticator)
{
    ZQ_ASSERT(authenticator);
    if (!authenticator)
        return;
    const QAuthenticator stored = getAuthenticator(proxy);
    if (stored.isNull()) {
        ZQ_LOG << "requesting proxy credentials" << CProxyText(proxy);
        // The connection is queued, so this handler returns with the authenticator unchanged and
        // the current request goes without new credentials.
        emit doProxyAuthenticationRequired(proxy, authenticator->realm());
        return;
    }
    if (authenticator->user() == stored.user() && authenticator->password() == stored.password()) {
        // Offered before and refused: the user has to enter others.
        ZQ_LOG << "wrong proxy credentials supplied" << CProxyText(proxy);
        emit doProxyAuthenticationRequired(proxy, authenticator->realm());
        return;
    }
    authenticator->setUser(stored.user());
    authenticator->setPassword(stored.password());
}
