#include "RegServerCom/CRegistrationData.h"

#include <QCoreApplication>

#include "IniFile/CIniFile.h"
#include "RegServerCom/CRegistration.h"
#include "core/CSwitchBoard.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "fs/CFile.h"
#include "kernel/CSettings.h"
#include "misc/CXMLReader.h"
#include "threading/logging/CLogStream.h"

namespace {

const char ListFileName[] = "[Reg Server List]";

// Plain http that the transport takes: to a loopback address only.
bool isLoopbackHttp(const CTransferUrl &url)
{
    return url.getScheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        && CRegServerAccess::isSecureTransport(url);
}

} // namespace

CRegistrationData::CRegistrationData()
{
    if (!connect(this, &CRegistrationData::doRegistrationChanged, sSwitchBoard(), &CSwitchBoard::doRegistrationChanged,
                 Qt::QueuedConnection))
        zqPrintAssert("connect_result", __FILE__, __LINE__);
}

CRegistrationData::~CRegistrationData() = default;

quint32 CRegistrationData::getDeviceID() const
{
    QMutexLocker locker(&m_LoginMutex);
    return m_DeviceID;
}

bool CRegistrationData::hasDevice() const
{
    return getDeviceID() != 0 && !getMD5PassWd().isEmpty();
}

bool CRegistrationData::readRow(const CDBQuery &query, QString &error)
{
    m_ID = query.getUInt(QStringLiteral("ID"));
    if (!unpackLoginData(query.getByteArray(QStringLiteral("LoginData")), error)) {
        m_ID = 0;
        return false;
    }
    unpackRegServerList(query.getByteArray(QStringLiteral("RegServerList")), true);
    return true;
}

bool CRegistrationData::loadRegistrationData(QString &error)
{
    m_ID = 0;
    CDBAPI api;
    CDBQuery rows = api.getRegistrations();
    if (!rows.isActive()) {
        error = QCoreApplication::translate("CRegistrationData", "Failed to read registration data from database.");
        ZQ_CRITICAL << "Failed to read registration data from database";
        return false;
    }
    bool anyRow = false;
    while (rows.next()) {
        anyRow = true;
        if (rows.getUInt(QStringLiteral("Current")) == 0)
            continue;
        if (!readRow(rows, error))
            return false;
        break;
    }
    if (!anyRow) {
        if (!loadRegistrationFile(error))
            return false;
        loadRegServerListFile();
        bool inserted = true;
        if (!getUserName().isEmpty()) {
            quint32 id = 0;
            inserted = api.insertRegistration(id, getUserName(), getCurrentUserEmail(), packLoginData(),
                                              packRegServerList());
            if (inserted)
                m_ID = id;
        }
        removeRegistrationFile();
        const CPath listFile = sSettings()->getPath(SettingID::RegServerListFile);
        if (CFile::exists(listFile) && !CFile::remove(listFile))
            ZQ_CRITICAL << "Failed to remove reg server list file" << listFile.toString();
        if (!inserted) {
            ZQ_CRITICAL << "Failed to add registration data to database";
            error = QCoreApplication::translate("CRegistrationData", "Failed to add registration data to database.");
            return false;
        }
    }
    if (m_ID == 0)
        clearRegistration();
    start();
    return true;
}

void CRegistrationData::loadRegServerListFile()
{
    QMutexLocker locker(&m_ListMutex);
    // A fresh installation has no list file of an earlier version: the
    // list then starts from its defaults, which is no fault.
    const CPath listFile = sSettings()->getPath(SettingID::RegServerListFile);
    const CIniFile ini(listFile, CFile::exists(listFile), true, false);
    readList(ini);
}

void CRegistrationData::saveRegistrationData()
{
    const QByteArray packed = packLoginData();
    const QString name = getUserName();
    if (name.isEmpty()) {
        ZQ_CRITICAL << "Unable to save registration information, no user name!";
        return;
    }
    // A stored login may lose its device (removal): that must reach the row,
    // or the next start would bring the removed device back.
    if (!hasDevice() && m_ID == 0) {
        ZQ_CRITICAL << "Unable to save registration information, no device!";
        return;
    }
    if (packed.isNull()) {
        ZQ_CRITICAL << "Unable to save registration information, failed to pack login data!";
        return;
    }
    CDBAPI api;
    bool saved = false;
    if (m_ID != 0) {
        saved = api.updateRegistration(m_ID, name, getCurrentUserEmail(), packed);
    } else {
        quint32 id = 0;
        saved = api.insertRegistration(id, name, getCurrentUserEmail(), packed, packRegServerList());
        if (saved)
            m_ID = id;
    }
    if (!saved) {
        ZQ_CRITICAL << "Failed to add registration data to database";
        return;
    }
    emit doRegistrationChanged();
}

bool CRegistrationData::loadRegistrationForUser(const QString &name, QString &error)
{
    if (name.isEmpty())
        return true;
    if (name.compare(getUserName(), Qt::CaseInsensitive) == 0
        || name.compare(getCurrentUserEmail(), Qt::CaseInsensitive) == 0)
        return true;
    if (isStarted()) {
        error = QCoreApplication::translate("CRegistrationData", "Already registered as user: %1.").arg(getUserName());
        return false;
    }
    CDBAPI api;
    CDBQuery rows = api.findRegistration(name);
    if (rows.next() && !readRow(rows, error))
        return false;
    if (m_ID == 0)
        clearRegistration();
    return true;
}

void CRegistrationData::clearRegistration()
{
    {
        QMutexLocker locker(&m_LoginMutex);
        m_UserName.clear();
        m_Activated = false;
        m_PasswordWrong = false;
        m_UserDisabled = false;
        m_UserID = 0;
        m_DeviceID = 0;
        setUserEmail(QString());
        setNewUserEmail(QString());
        m_MD5PassWd.clear();
        m_SHA256PassWd.clear();
    }
    QMutexLocker locker(&m_ListMutex);
    unpackRegServerList(m_PendingList, true);
}

void CRegistrationData::unpackRegServerList(const QByteArray &data, bool encrypted, bool hostChangesAllowed)
{
    QByteArray text = data;
    if (!data.isNull() && encrypted) {
        CStaticMasterCrypter crypter;
        if (!crypter.decrypt(data, text)) {
            ZQ_CRITICAL << "Failed to decrypt Reg Server List from database";
            return;
        }
    }
    QMutexLocker locker(&m_ListMutex);
    // The list's URLs may carry credentials: the log gives its length only.
    if (text.size() > MaxListTextSize) {
        ZQ_WARNING << "Refused Reg Server List of" << text.size() << "bytes, more than" << MaxListTextSize;
        return;
    }
    if (!text.isNull() && !text.contains("reg-server-url")) {
        ZQ_CRITICAL << "Corrupted Reg Server List";
        ZQ_CRITICAL << "--------------------------";
        ZQ_CRITICAL << "length" << text.size();
        ZQ_CRITICAL << "--------------------------";
        return;
    }
    const CIniFile ini(text, CPath(QLatin1String(ListFileName)), false, false);
    readList(ini, hostChangesAllowed);
}

void CRegistrationData::readList(const CIniFile &ini, bool hostChangesAllowed)
{
    QMap<QString, CRegServerEntry> list;
    int count = 0;
    bool complete = true;
    const QStringList groups = ini.getGroups();
    for (const QString &name : groups) {
        if (name.isEmpty())
            continue;
        ++count;
        CRegServerEntry entry = CRegServerEntry::fromIni(ini, name);
        if (entry.lists[CRegServerEntry::eRegServerUrl].isEmpty())
            complete = false;
        const auto known = m_RegServers.constFind(name);
        if (!hostChangesAllowed && known != m_RegServers.constEnd() && !known->hasEveryHostOf(entry)) {
            ZQ_CRITICAL << "The entry of" << name << "in a list that did not come over verified https"
                        << "names other hosts: the known one stays";
            entry = *known;
        }
        if (!entry.pick(CRegServerEntry::eRegServerUrl).isEmpty())
            list.insert(name, entry);
    }
    if (count > 0 && complete)
        m_RegServers = list;
    mergeDistributorDefaults();
}

void CRegistrationData::mergeDistributorDefaults()
{
    const DistributorInfo info = sSettings()->getDistributorInfo();
    const QString name = info[DistributorInfo::eRegServerName];
    CRegServerEntry &entry = m_RegServers[name];
    entry.name = name;
    entry.mergeDefaults(info);
}

QByteArray CRegistrationData::packRegServerList() const
{
    QMutexLocker locker(&m_ListMutex);
    CIniFile ini(CPath(QLatin1String(ListFileName)), false, true, false);
    for (const CRegServerEntry &entry : m_RegServers)
        entry.writeIni(ini);
    return ini.getBytes();
}

void CRegistrationData::saveRegServerList()
{
    const QByteArray packed = packRegServerList();
    if (m_ID == 0) {
        QMutexLocker locker(&m_ListMutex);
        m_PendingList = packed;
        return;
    }
    CDBAPI api;
    if (!api.setRegServerList(m_ID, packed))
        ZQ_CRITICAL << "Unabled to save reg server list to the database";
}

bool CRegistrationData::getRegServerList(QByteArray &list, bool *overVerifiedHttps)
{
    CRegistration registration(getRegServerName());
    int status = 0;
    const QString answer = registration.getRegServerList(status);
    if (overVerifiedHttps)
        *overVerifiedHttps = registration.access().wasVerifiedHttps();
    if (answer.isEmpty()) {
        ZQ_CRITICAL << "Failed to getRegServerList" << status;
        return false;
    }
    CXMLReader reader;
    if (!reader.loadInXMLByString(answer)) {
        ZQ_CRITICAL << "Failed to parse XML";
        return false;
    }
    list = reader.getValue(QStringLiteral("list")).toUtf8();
    return true;
}

void CRegistrationData::setRegServerList(const QByteArray &list, bool overVerifiedHttps)
{
    unpackRegServerList(list, false, overVerifiedHttps);
    saveRegServerList();
}

bool CRegistrationData::hasRegServer(const QString &name, bool *commsFailed)
{
    const quint32 id = m_ID;
    {
        QMutexLocker locker(&m_ListMutex);
        if (commsFailed)
            *commsFailed = false;
        if (m_RegServers.contains(name))
            return true;
        if (m_Fetched.value(id))
            return false;
    }
    QByteArray list;
    bool overVerifiedHttps = false;
    if (!getRegServerList(list, &overVerifiedHttps)) {
        if (commsFailed)
            *commsFailed = true;
        return false;
    }
    unpackRegServerList(list, false, overVerifiedHttps);
    saveRegServerList();
    QMutexLocker locker(&m_ListMutex);
    m_Fetched[id] = true;
    return m_RegServers.contains(name);
}

void CRegistrationData::setRegServerUrl(const QString &text)
{
    QMutexLocker locker(&m_ListMutex);
    CRegServerEntry &entry = m_RegServers[getRegServerName()];
    if (entry.name.isEmpty())
        entry.name = getRegServerName();
    QString newText = text;
    if (!text.contains(QLatin1Char('/'))) {
        if (text.contains(QLatin1Char('|')))
            return;
        QUrl url = entry.pick(CRegServerEntry::eRegServerUrl).getUrl();
        url.setHost(text);
        newText = CTransferUrl(url).asString(CTransferUrl::eAllParts);
    }
    if (entry.lists[CRegServerEntry::eRegServerUrl].join(QLatin1Char('|')) == newText)
        return;
    // Plain http to loopback is the local run's and the tests': a server
    // reached over https is never moved onto it.
    const bool loopbackNow = isLoopbackHttp(entry.pick(CRegServerEntry::eRegServerUrl));
    for (const QString &part : newText.split(QLatin1Char('|'))) {
        const CTransferUrl url(part);
        if (!CRegServerAccess::isSecureTransport(url) || (isLoopbackHttp(url) && !loopbackNow)) {
            ZQ_CRITICAL << "New address of" << entry.name << "refused: not https:"
                        << url.toString(QUrl::RemoveUserInfo);
            return;
        }
    }
    entry.lists[CRegServerEntry::eRegServerUrl] = newText.split(QLatin1Char('|'));
    saveRegServerList();
}

bool CRegistrationData::isKeyRegistered(const QString &name) const
{
    QMutexLocker locker(&m_ListMutex);
    auto it = m_RegServers.constFind(name);
    return it == m_RegServers.constEnd() || it->keyRegistered;
}

void CRegistrationData::setKeyRegistered(const QString &name)
{
    QMutexLocker locker(&m_ListMutex);
    auto it = m_RegServers.find(name);
    if (it != m_RegServers.end())
        it->keyRegistered = true;
}

CRegServerEntry CRegistrationData::getRegServerEntry(const QString &name) const
{
    QMutexLocker locker(&m_ListMutex);
    return m_RegServers.value(name);
}

CRegServerEntry CRegistrationData::currentEntry() const
{
    return getRegServerEntry(getRegServerName());
}

CTransferUrl CRegistrationData::pickCurrent(int list) const
{
    return currentEntry().pick(list);
}

CTransferUrl CRegistrationData::getRegServerUrl(const QString &name) const
{
    return getRegServerEntry(name).pick(CRegServerEntry::eRegServerUrl);
}

QString CRegistrationData::getRegServerUrlList(const QString &name) const
{
    return getRegServerEntry(name).joined(CRegServerEntry::eRegServerUrl);
}

CTransferUrl CRegistrationData::getNotificationUrl(const QString &name) const
{
    return getRegServerEntry(name).pick(CRegServerEntry::eNotificationUrl);
}

CTransferUrl CRegistrationData::getMediaServerUrl() const
{
    return pickCurrent(CRegServerEntry::eMediaServerUrl);
}

CTransferUrl CRegistrationData::getUpdateProgramUrl() const
{
    return pickCurrent(CRegServerEntry::eUpdateProgramUrl);
}

CTransferUrl CRegistrationData::getLogUploadUrl() const
{
    return pickCurrent(CRegServerEntry::eLogUploadUrl);
}

CTransferUrl CRegistrationData::getRedirectorUrl() const
{
    return currentEntry().pickAt(CRegServerEntry::eRedirectorUrl, CRegServerEntry::ePingUrl);
}

CTransferUrl CRegistrationData::getPingUrl() const
{
    return pickCurrent(CRegServerEntry::ePingUrl);
}

CTransferUrl CRegistrationData::getRegistrationUrl() const
{
    return currentEntry().textUrl(CRegServerEntry::eRegistrationUrl);
}

CTransferUrl CRegistrationData::getLostPasswordUrl() const
{
    return currentEntry().textUrl(CRegServerEntry::eLostPasswordUrl);
}

CTransferUrl CRegistrationData::getChangeEmailUrl() const
{
    return currentEntry().textUrl(CRegServerEntry::eChangeEmailUrl);
}
