/*
 * Turns the login record into a running client and keeps the background tasks in step with the
 * login state. Control meets in start, which loads the login's data once and, when the background
 * is enabled, runs its one-time steps once and reschedules the tasks on every call. The state is
 * computed from flags under m_LoginMutex; the one-time blocks are serialised by m_StartMutex and
 * leave atomic flags behind. Opening the key store, naming the device and pinging the server are
 * handled here too.
 */
#include "RegServerCom/CRegServer.h"

#include <QCoreApplication>
#include <QDomElement>
#include <QDomNodeList>
#include <QSysInfo>
#include <QThread>

#include "RegServerCom/CInvitationMessage.h"
#include "RegServerCom/CRegServerMessage.h"
#include "RegServerCom/CRegistration.h"
#include "RegServerCom/CSendMessage.h"
#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CSpace.h"
#include "core/CSpaceIterator.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CUserManager.h"
#include "cryptography/WOLQCache.h"
#include "db/CDBAPI.h"
#include "fs/CFSVolumeInfo.h"
#include "kernel/CSettings.h"
#include "threading/logging/CLogStream.h"

ZQ_DEFINE_ACCESSOR(CRegServer, sRegServer)

CRegServer::CRegServer()
    : m_Poller(this)
    , m_Rebalance(this)
    , m_SendMessage(this)
    , m_ChangeRegEmail(this)
{
    // Made by whichever thread asks first; it belongs to the main thread.
    if (QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread())
        moveToThread(QCoreApplication::instance()->thread());
    // Queued, so whoever calls setUpdateAvailable does not run the switch board's receivers inside
    // its own call.
    if (!connect(this, &CRegServer::doUpdateAvailableChanged, sSwitchBoard(), &CSwitchBoard::doUpdateAvailableChanged,
                 Qt::QueuedConnection))
        zqPrintAssert("connect_result", __FILE__, __LINE__);
    init();
}

CRegServer::~CRegServer()
{
    // No task may run on a half-destroyed owner.
    withdrawTasks();
    // Uninstalls only itself: another object installed in the meantime stays in place.
    if (ICurrentLogin::current() == this)
        ICurrentLogin::install(nullptr);
    if (ICoreRegServer::current() == this)
        ICoreRegServer::install(nullptr);
}

void CRegServer::installAsCurrent()
{
    ICurrentLogin::install(this);
    ICoreRegServer::install(this);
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

// The serial is written in decimal: 305419896 gives "USB_305419896". A host name
// "ACCOUNTING-PC-0042" becomes "ACCOUNTING-PC-0"; a shorter one is unchanged.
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

// Takes the first match in document order. An element without text also gives an empty string, so
// the caller cannot tell it from a missing one.
QString CRegServer::firstElementText(const QDomDocument &document, const QString &tagName)
{
    const QDomNodeList nodes = document.elementsByTagName(tagName);
    if (nodes.isEmpty())
        return QString();
    const QDomElement element = nodes.at(0).toElement();
    return element.isNull() ? QString() : element.text();
}

// ---- login state and start ----------------------------------------------------

int CRegServer::getLoginState() const
{
    QMutexLocker locker(&m_LoginMutex);
    if (m_DeviceID == 0 || m_MD5PassWd.isEmpty())
        return LoginNoDevice;
    if (!m_Activated)
        return LoginNotActivated;
    // Tested before the disabled flag: with both set the state is LoginPasswordWrong, and
    // isUserDisabled still returns true.
    if (m_PasswordWrong)
        return LoginPasswordWrong;
    if (m_UserDisabled)
        return LoginUserDisabled;
    return LoginOk;
}

bool CRegServer::isUserDisabled() const
{
    QMutexLocker locker(&m_LoginMutex);
    return m_UserDisabled;
}

bool CRegServer::isStarted() const
{
    return m_LoginStarted.load();
}

void CRegServer::setBackgroundEnabled()
{
    m_BackgroundEnabled.store(true);
}

// Must be called again after each change of the login state. Once the login has started, a later
// bad state still passes the check below, and that is how scheduleTasks gets to cancel the running
// tasks.
void CRegServer::start()
{
    if (getLoginState() == LoginOk)
        startLogin();
    if (!m_BackgroundEnabled.load() || !m_LoginStarted.load())
        return;
    // The state is read again because m_LoginStarted stays set when the login later becomes
    // invalid.
    if (startBackgroundOnce() && getLoginState() == LoginOk)
        getMyCloudServer(false);
    scheduleTasks();
    spaceManager()->updateAllSpaceTasks();
}

void CRegServer::startLogin()
{
    QMutexLocker locker(&m_StartMutex);
    // Tested under the mutex: a second caller waits until the first has loaded everything, then
    // returns here.
    if (m_LoginStarted.load())
        return;
    ZQ_INFO << "starting the login of registration" << getRegistrationID();
    CDBAPI().setCurrentLogin(getRegistrationID());
    setRegistrationSettings();
    userManager()->loadAddressBook();
    spaceManager()->init();
    if (!history()->initHistory())
        ZQ_WARNING << "the history was not completely initialised";
    history()->getFilterTask()->scheduleAsap(1, false);
    // Set last, so that isStarted, which takes no lock, turns true only after the steps above. A
    // history that failed to initialise does not hold it back and is not tried again here.
    m_LoginStarted.store(true);
}

bool CRegServer::startBackgroundOnce()
{
    QMutexLocker locker(&m_StartMutex);
    if (m_TasksStarted.load())
        return false;
    m_TasksStarted.store(true);
    m_Poller.loadInvitations();
    spaceManager()->start();
    return true;
}

// ---- task scheduling -----------------------------------------------------------

namespace {

void scheduleOrCancel(CTask &task, bool allowed)
{
    if (allowed)
        task.scheduleAsap(0, false);
    else
        task.unschedule();
}

} // namespace

// A disabled user keeps the poller alone; in the other states short of LoginOk all these tasks are
// cancelled. Without withRebalance the balancing task keeps whatever schedule it has.
void CRegServer::scheduleRegServerTasks(bool withRebalance)
{
    const int state = getLoginState();
    const bool loggedIn = state == LoginOk;
    scheduleOrCancel(m_Poller, loggedIn || state == LoginUserDisabled);
    scheduleOrCancel(m_SendMessage, loggedIn);
    if (withRebalance)
        scheduleOrCancel(m_Rebalance, loggedIn);
    scheduleOrCancel(m_ChangeRegEmail, loggedIn);
    scheduleOrCancel(m_InvitationSenderTask, loggedIn);
}

void CRegServer::scheduleTasks()
{
    scheduleRegServerTasks(true);
}

void CRegServer::syncNow()
{
    scheduleRegServerTasks(false);
    scheduleSpaceTasks();
}

// Asks for the disabled flag itself, not for LoginOk, so a wrong password does not stop the
// triggers here.
void CRegServer::scheduleSpaceTasks()
{
    // Without a registry there is no Space to sync.
    if (isUserDisabled() || !hasSpaceManager())
        return;
    CSpaceIterator spaces = spaceManager()->getSpaceIterator();
    QSharedPointer<CSpace> space;
    while (spaces.next(space, 0, __FILE__, __LINE__)) {
        // Each trigger tests its own condition (transfer out possible,
        // download possible, server phase).
        space->triggerLogPoller();
        space->triggerDownloader();
        space->triggerMessageBuilder();
        space->triggerTransferOut();
    }
}

// Covers every task the object owns, including the lookup and sync-complete tasks that
// scheduleRegServerTasks leaves alone.
void CRegServer::withdrawTasks()
{
    m_InviteUserLookupTask.withdraw();
    m_InvitationSenderTask.withdraw();
    m_ChangeRegEmail.withdraw();
    m_SendMessage.withdraw();
    m_Rebalance.withdraw();
    m_SyncNowComplete.withdraw();
    m_Poller.withdraw();
}

void CRegServer::setPasswordWrong(bool wrong)
{
    {
        // The lock ends with this block because start takes m_LoginMutex again through
        // getLoginState.
        QMutexLocker locker(&m_LoginMutex);
        if (m_PasswordWrong == wrong)
            return;
        m_PasswordWrong = wrong;
    }
    saveRegistrationData();
    start();
}

void CRegServer::setUpdateAvailable(int value)
{
    // The exchange stores and compares in one step, so when two threads report the same new value
    // only one announces it: 0 to 2 emits, a second 2 does not.
    if (m_UpdateAvailable.exchange(value) != value)
        emit doUpdateAvailableChanged();
}

// ---- what the core asks of the client ------------------------------------------

int CRegServer::pingRegServer()
{
    const CTransferUrl url = getPingUrl();
    if (!url.isValid()) {
        ZQ_WARNING << "no ping URL for registration server" << getRegServerName();
        return NoConnection;
    }
    CRegistration registration(getRegServerName());
    registration.setUrl(url);
    return registration.pingRegServer();
}

bool CRegServer::sendMessage(quint32 spaceId, quint32 fileId, quint32 versionId, const QString &message,
                             const QStringList &receivers, const QString &subject)
{
    return CSendMessage::send(spaceId, fileId, versionId, subject, message, receivers);
}

bool CRegServer::addInvitationJob(const QSharedPointer<CInvitationMessage> &job)
{
    // The cast selects the overload that stores the job; passing job as it is would call this
    // method again without end.
    return addInvitationJob(qSharedPointerCast<CRegServerMessage>(job));
}
