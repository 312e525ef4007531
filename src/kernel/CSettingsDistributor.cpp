// The distributor file: the signed ini file beside the program that brands an
// installation (distributor code, registration server, service URLs) and may
// impose setting values.

#include "kernel/CSettings.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include "threading/logging/CLogStream.h"

namespace {

const QString DistributorFileName = QStringLiteral("DISTRIBUTOR");

#ifdef KL_TESTING_BUILD
// The whole file, unchanged; empty when it is missing or empty.
QByteArray readTestingFile(const CPath &path)
{
    QFile file(path.toString());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The replaced URL keeps the scheme it had, so https is never downgraded.
QString schemeOf(const QString &url)
{
    const QString scheme = QUrl(url).scheme();
    return scheme.isEmpty() ? QStringLiteral("http") : scheme;
}
#endif

} // namespace

CPath CSettings::findDistributorFile() const
{
    const CPath folder = getResourcePath();
    const QStringList names = QDir(folder.toString())
                                  .entryList(QStringList() << DistributorFileName << DistributorFileName + QStringLiteral(".*"),
                                             QDir::Files, QDir::Time);
    return folder + CPath(names.isEmpty() ? DistributorFileName : names.first());
}

bool CSettings::openDistributorFile()
{
    DistributorInfo info = DistributorInfo::defaults();
    m_DistributorFile = std::make_unique<CIniFile>(findDistributorFile(), true, false, true);
    if (m_DistributorFile->isEmpty()) {
        ZQ_ERROR << "Failed to open DISTRIBUTOR file";
        return false;
    }
    // Nothing of an unverified file is used; start-up stops on its state.
    if (m_DistributorFile->getSignatureState() != CIniFile::eSignatureValid) {
        ZQ_ERROR << "DISTRIBUTOR file signature not verified, nothing of it is used:" << m_DistributorFile->getPath().toString();
        return false;
    }
    const QStringList &keys = DistributorInfo::keys();
    for (int field = 0; field < DistributorInfo::eFieldCount; ++field)
        info[field] = m_DistributorFile->value(keys.at(field), info[field]);
    info[DistributorInfo::eCode] = info[DistributorInfo::eCode].toUpper();

    applyTestingOverrides(info);
    m_Distributor = info;
    return true;
}

void CSettings::applyTestingOverrides(DistributorInfo &info) const
{
#ifdef KL_TESTING_BUILD
    // Read from the program's folder only, never from the working folder.
    const QByteArray host = readTestingFile(getResourcePath() + CPath(QStringLiteral("_testing_host.txt")));
    const QByteArray path = readTestingFile(getResourcePath() + CPath(QStringLiteral("_testing_path.txt")));
    const QString hostText = QString::fromLatin1(host);
    if (!path.isEmpty()) {
        QString &url = info[DistributorInfo::eRegServerUrl];
        url = schemeOf(url) + QStringLiteral("://") + hostText + QString::fromLatin1(path);
        ZQ_WARNING << "Testing override of the registration-server URL:" << url;
    }
    if (hostText == DistributorInfo::testHostName()) {
        QString &notification = info[DistributorInfo::eNotificationUrl];
        notification = schemeOf(notification) + QStringLiteral("://") + hostText + QStringLiteral("/velk/zq2as/reg/");
        QString &update = info[DistributorInfo::eUpdateProgramUrl];
        update = schemeOf(update) + QStringLiteral("://") + hostText + QStringLiteral("/velk/zq2as/upd/update.xml");
        ZQ_WARNING << "Testing override of the notification URL:" << notification;
        ZQ_WARNING << "Testing override of the update URL:" << update;
    }
#else
    Q_UNUSED(info)
#endif
}

DistributorInfo CSettings::getDistributorInfo() const
{
    return m_Distributor;
}

QString CSettings::getDistributorCode() const
{
    return m_Distributor[DistributorInfo::eCode];
}

QString CSettings::getDefaultRegServerName() const
{
    return m_Distributor[DistributorInfo::eRegServerName];
}

QString CSettings::getRegServerListUrl() const
{
    return m_Distributor[DistributorInfo::eRegServerListUrl];
}
