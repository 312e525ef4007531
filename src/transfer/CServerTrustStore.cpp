/*
 * Keeps two string lists in the settings file, one of pinned certificates and one of plain-http
 * origins, and answers lookups by comparing whole entries. A change reads the list, edits the copy
 * and writes it back under one mutex, which the lookups take too. Nothing is cached here, so a
 * lookup goes by what the settings hold at that moment.
 */
#include "transfer/CServerTrustStore.h"

#include <QCryptographicHash>
#include <QMutex>

#include "IniFile/CIniFileSettings.h"
#include "core/CGlobal.h"
#include "kernel/CSettings.h"

namespace {

const QString CertificatesKey = QStringLiteral("TrustedServers/Certificates");
const QString PlainHttpKey = QStringLiteral("TrustedServers/PlainHttpOrigins");

// Guards the read-modify-write of the lists.
QMutex &trustStoreMutex()
{
    static QMutex mutex;
    return mutex;
}

// Null both when there is no settings file and when it is not open, so callers need a single test.
CIniFileSettings *settingsFile()
{
    CIniFileSettings *file = sSettings()->getSettingsFile();
    return file && file->isOpen() ? file : nullptr;
}

QStringList readList(const QString &key)
{
    CIniFileSettings *file = settingsFile();
    return file ? file->value(key).toStringList() : QStringList();
}

void writeList(const QString &key, const QStringList &list)
{
    CIniFileSettings *file = settingsFile();
    if (!file)
        return;
    file->setValue(key, list);
    file->sync();
}

// An entry is "<host> <port> <hex fingerprint>"; host names hold no spaces.
QString hostPortPrefix(const QString &host, quint16 port)
{
    // The closing space keeps ports apart: "h 80 " does not match an entry that begins with "h
    // 8080 ".
    return host.toLower() + QLatin1Char(' ') + QString::number(port) + QLatin1Char(' ');
}

QStringList withoutPrefix(const QStringList &list, const QString &prefix)
{
    QStringList result;
    for (const QString &entry : list)
        if (!entry.startsWith(prefix))
            result.append(entry);
    return result;
}

} // namespace

QByteArray CServerTrustStore::fingerprint(const QSslCertificate &certificate)
{
    return certificate.digest(QCryptographicHash::Sha256);
}

// Drops the older pin of this host and port before adding the new one, so trusting certificate A
// and then B leaves B alone trusted there.
void CServerTrustStore::trustCertificate(const QString &host, quint16 port, const QSslCertificate &certificate)
{
    QMutexLocker locker(&trustStoreMutex());
    const QString prefix = hostPortPrefix(host, port);
    QStringList list = withoutPrefix(readList(CertificatesKey), prefix);
    list.append(prefix + QString::fromLatin1(fingerprint(certificate).toHex()));
    writeList(CertificatesKey, list);
}

void CServerTrustStore::forgetCertificate(const QString &host, quint16 port)
{
    QMutexLocker locker(&trustStoreMutex());
    writeList(CertificatesKey, withoutPrefix(readList(CertificatesKey), hostPortPrefix(host, port)));
}

// Takes the mutex itself, which is not recursive, so it must not be called by code that already
// holds it.
bool CServerTrustStore::isCertificateTrusted(const QString &host, quint16 port, const QSslCertificate &certificate)
{
    // A missing peer certificate is refused before the list is looked at.
    if (certificate.isNull())
        return false;
    QMutexLocker locker(&trustStoreMutex());
    const QString entry = hostPortPrefix(host, port) + QString::fromLatin1(fingerprint(certificate).toHex());
    return readList(CertificatesKey).contains(entry);
}

QList<QSslError> CServerTrustStore::expectedErrors(const QString &host, quint16 port, const QSslCertificate &peer,
                                                   const QList<QSslError> &errors)
{
    QList<QSslError> expected;
    if (!isCertificateTrusted(host, port, peer))
        return expected;
    // An error that names no certificate counts as covered. One about another certificate, such as
    // an issuer in the chain, is left out of the result.
    for (const QSslError &error : errors)
        if (error.certificate().isNull() || error.certificate() == peer)
            expected.append(error);
    return expected;
}

QString CServerTrustStore::origin(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

void CServerTrustStore::acceptPlainHttp(const QUrl &url)
{
    QMutexLocker locker(&trustStoreMutex());
    QStringList list = readList(PlainHttpKey);
    const QString entry = origin(url);
    // An origin already listed causes neither a duplicate nor a write.
    if (!list.contains(entry))
        writeList(PlainHttpKey, list << entry);
}

void CServerTrustStore::forgetPlainHttp(const QUrl &url)
{
    QMutexLocker locker(&trustStoreMutex());
    QStringList list = readList(PlainHttpKey);
    if (list.removeAll(origin(url)) > 0)
        writeList(PlainHttpKey, list);
}

bool CServerTrustStore::isPlainHttpAccepted(const QUrl &url)
{
    QMutexLocker locker(&trustStoreMutex());
    return readList(PlainHttpKey).contains(origin(url));
}
