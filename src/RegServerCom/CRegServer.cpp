#include "RegServerCom/CRegServer.h"

#include <QCoreApplication>
#include <QDomElement>
#include <QDomNodeList>
#include <QSysInfo>
#include <QThread>

#include "core/CGlobal.h"
#include "cryptography/WOLQCache.h"
#include "fs/CFSVolumeInfo.h"
#include "kernel/CSettings.h"
#include "threading/logging/CLogStream.h"

ZQ_DEFINE_ACCESSOR(CRegServer, sRegServer)

CRegServer::CRegServer()
{
    // Made by whichever thread asks first; it belongs to the main thread.
    if (QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread())
        moveToThread(QCoreApplication::instance()->thread());
    init();
}

CRegServer::~CRegServer()
{
    if (ICurrentLogin::current() == this)
        ICurrentLogin::install(nullptr);
}

void CRegServer::init()
{
    WOLQCache *store = WOLQCache::instance();
    DumpFile &file = store->getDumpFile();
    if (file.getPath().isEmpty())
        store->setPath(CPath(sSettings()->expandVariables(QStringLiteral("@korvalink_home/WOLQ.Keys"))));
    CSError error;
    if (!store->init(error))
        ZQ_CRITICAL << "Unable to initialize WOLQ, Error:" << error.code() << ":" << error.toString();
}

QString CRegServer::deviceName(bool portable, quint32 volumeSerial, const QString &hostName)
{
    if (portable)
        return QStringLiteral("USB_%1").arg(volumeSerial);
    return hostName.left(MaxComputerNameLength);
}

QString CRegServer::getDeviceName() const
{
    const bool portable = sSettings()->isPortableInstallation();
    const quint32 serial = portable ? CFSVolumeInfo(sSettings()->getResourceFolder()).getSerialNumber() : 0;
    return deviceName(portable, serial, QSysInfo::machineHostName());
}

void CRegServer::getDeviceInfo(int &deviceType, QString &deviceName, QString &productText) const
{
    deviceType = DeviceType;
    deviceName = getDeviceName();
    CSettings::getWindowsVersion(&productText);
}

QString CRegServer::firstElementText(const QDomDocument &document, const QString &tagName)
{
    const QDomNodeList nodes = document.elementsByTagName(tagName);
    if (nodes.isEmpty())
        return QString();
    const QDomElement element = nodes.at(0).toElement();
    return element.isNull() ? QString() : element.text();
}

void CRegServer::start()
{
    // The start-up and the tasks may both get here.
    QMutexLocker locker(&m_StartMutex);
    if (m_Started)
        return;
    m_Started = true;
    ZQ_TRACE << "registration-server client started";
}
