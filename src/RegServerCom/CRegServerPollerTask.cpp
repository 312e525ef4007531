/*
 * Polls the registration server in repeated cycles and turns its answers into settings, login
 * state, acknowledged messages and signals. A cycle fetches one message at a time: each answer has
 * its control elements applied, its result code judged and its message decrypted, and the loop
 * goes on while the processing succeeds. Acknowledging a message deletes it on the server and
 * raises the last message ID, which the next request sends along. Atomic members hold that ID, the
 * time of the last poll and the counts of checks asked for and answered. Signals reach the rest of
 * the program through the switch board by queued connections. Invitations stored earlier are
 * loaded from the database separately, when the login starts.
 */
#include "RegServerCom/CRegServerPollerTask.h"

#include <cmath>
#include <limits>

#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistration.h"
#include "core/CNetworkState.h"
#include "core/CSwitchBoard.h"
#include "cryptography/CCryptoSecrets.h"
#include "cryptography/WOLQCache.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "kernel/CSettings.h"
#include "misc/CClock.h"
#include "threading/logging/CLog.h"
#include "threading/logging/CLogStream.h"

namespace {

// Relays a signal of the task to a signal of the switch board. The connection is queued, so the
// hub emits it from its own thread's event loop and not inside the polling code. A failed
// connection is only reported; the task goes on without that relay.
template <typename OwnSignal, typename HubSignal>
void forward(CRegServerPollerTask *task, OwnSignal own, HubSignal hub)
{
    if (!QObject::connect(task, own, sSwitchBoard(), hub, Qt::QueuedConnection))
        zqPrintAssert("connect_result", __FILE__, __LINE__);
}

} // namespace

// The last poll time starts at the current time, so a new task does not look overdue to
// setApplicationInactive. A signal added to this class needs its own forward line here to reach
// the hub.
CRegServerPollerTask::CRegServerPollerTask(CRegServer *owner)
    : CTask(QStringLiteral("CRegServerPollerTask"), TT_RegServerPoller, QString(), -1)
    , m_Owner(owner)
    , m_LastPollTime(CClock::nowMSecsSinceEpoch())
{
    forward(this, &CRegServerPollerTask::doNoNewInvitation, &CSwitchBoard::doNoNewInvitation);
    forward(this, &CRegServerPollerTask::doGotNewInvitation, &CSwitchBoard::doGotNewInvitation);
    forward(this, &CRegServerPollerTask::doGotDeclination, &CSwitchBoard::doGotDeclination);
    forward(this, &CRegServerPollerTask::doRegEmailChanged, &CSwitchBoard::doRegEmailChanged);
    forward(this, &CRegServerPollerTask::doSpaceDeletedOnServer, &CSwitchBoard::doSpaceDeletedOnServer);
    forward(this, &CRegServerPollerTask::doShowMessage, &CSwitchBoard::doShowMessage);
    forward(this, &CRegServerPollerTask::doRegistrationStatusChanged, &CSwitchBoard::doRegistrationStatusChanged);
    forward(this, &CRegServerPollerTask::doClientVersionExpired, &CSwitchBoard::doClientVersionExpired);
    forward(this, &CRegServerPollerTask::doUserDeactivated, &CSwitchBoard::doUserDeactivated);
    forward(this, &CRegServerPollerTask::doUserReactivated, &CSwitchBoard::doUserReactivated);
}

// Withdrawing happens here and not in the base destructor, because the members of this class still
// exist at this point.
CRegServerPollerTask::~CRegServerPollerTask()
{
    withdraw();
}

// ---- interval ------------------------------------------------------------------

int CRegServerPollerTask::getPollInterval() const
{
    // The interval is in seconds. With a setting of 60 and a background factor of 3, it is 60
    // while the application is active and 180 while it is inactive.
    qint64 seconds = sSettings()->setting(SettingID::PollInterval).toInt();
    if (m_ApplicationInactive.load()) {
        double factor = sSettings()->setting(SettingID::BackgroundPollFactor).toDouble();
        // Written as a negated comparison so that NaN is caught as well as values below 1. The
        // background interval is therefore never shorter than the normal one.
        if (!(factor >= 1.0))
            factor = 1.0;
        seconds = qint64(std::round(factor * double(seconds)));
    }
    // The upper bound is the largest number of seconds whose milliseconds still fit in an int,
    // 2147483. A zero or negative setting is raised to MinPollSeconds.
    return int(qBound<qint64>(MinPollSeconds, seconds, std::numeric_limits<int>::max() / 1000));
}

void CRegServerPollerTask::setApplicationInactive(bool inactive)
{
    // The exchange returns the previous value, so repeating the same state does nothing. The flag
    // is already new when the interval is computed below.
    if (m_ApplicationInactive.exchange(inactive) == inactive)
        return;
    // Example: with 60 seconds active and 300 in the background, a return to the foreground 100
    // seconds after the last poll finds the check 40 seconds overdue and schedules it at once.
    const qint64 due = m_LastPollTime.load() + qint64(getPollInterval()) * 1000;
    if (CClock::nowMSecsSinceEpoch() >= due)
        scheduleAsap(0, false);
}

// Called just before each request, so the interval counts from when the last request was sent,
// whether or not it was answered.
void CRegServerPollerTask::touchLastPoll()
{
    sNetworkState()->updateLastCheck();
    m_LastPollTime.store(CClock::nowMSecsSinceEpoch());
}

// ---- one cycle -----------------------------------------------------------------

void CRegServerPollerTask::performTask()
{
    // Without a device ID there is nothing to poll for. The task only schedules itself again, so
    // polling begins by itself once an ID exists.
    if (m_Owner->getDeviceID() == 0) {
        schedule(NoDeviceDelayMSecs);
        return;
    }
    pollOnce();
    // A check asked for during the cycle gets its own at once.
    schedule(isUserRequestedCheck() ? 0 : qint64(getPollInterval()) * 1000);
}

// Runs one cycle: fetches and handles messages until none is left or one cannot be handled, then
// reports the outcome. The signals for invitations come after the loop, so several new invitations
// in one cycle cause a single doGotNewInvitation from here.
void CRegServerPollerTask::pollOnce()
{
    const QString distributor = m_Owner->getDistributor();
    const QString platform = CSettings::getWindowsVersion();
    bool newInvitation = false;
    bool fetchBanners = false;
    bool ok = true;
    const QString media = m_Owner->mediaHandler().getMediaList(fetchBanners);

    int status = 0;
    // A message whose answer is refused for its size is known by its id
    // alone: it is deleted unread, or it would end every cycle.
    qint32 refusedID = 0;
    // The checks asked for before the cycle's last request was sent are
    // the ones its answer ends.
    quint64 checksBeforeRequest = m_ChecksAsked.load();
    touchLastPoll();
    QString reply = m_Owner->fetchMessages(distributor, media, platform, m_LastMessageID.load(), status, &refusedID);
    while (!reply.isEmpty() || refusedID > 0) {
        // Even an answer refused for its size shows that the server was reached, so it counts as
        // online.
        sNetworkState()->setRegserverState(CNetworkState::eNetworkOnline);
        // Inside the loop an empty reply means that refusedID is set, so the message is discarded
        // by its ID. Otherwise the reply is processed in full.
        const bool next = reply.isEmpty()
            ? discardMessage(refusedID, int(CRegServerAccess::MaxAnswerBytes),
                             QStringLiteral("the answer is larger than %1 bytes").arg(CRegServerAccess::MaxAnswerBytes))
            : processRegServerResult(newInvitation, reply, fetchBanners);
        // Stopping here keeps a message that could not be dealt with from being fetched again and
        // again within one cycle.
        if (!next)
            break;
        checksBeforeRequest = m_ChecksAsked.load();
        touchLastPoll();
        reply = m_Owner->fetchMessages(distributor, media, platform, m_LastMessageID.load(), status, &refusedID);
    }
    // True only if the last request brought neither a message nor a refused ID. After a break this
    // is false, as the last answer was already dealt with inside the loop.
    if (reply.isEmpty() && refusedID == 0) {
        if (status == CRegServerAccess::eNoAnswer) {
            sNetworkState()->setRegserverState(CNetworkState::eNetworkOffline);
            ok = false;
        } else {
            handleResultCode(status);
        }
    }
    // A check the user asked for before the last request ends with this
    // answer.
    const bool checkAnswered = (ok || newInvitation) && m_ChecksAnswered.load() < checksBeforeRequest;
    if (checkAnswered)
        m_ChecksAnswered.store(checksBeforeRequest);
    // A cycle emits at most one of the two signals. Finding nothing is reported only if the user
    // asked, so routine polls stay silent.
    if (newInvitation)
        emit doGotNewInvitation(true);
    else if (checkAnswered)
        emit doNoNewInvitation();
    if (fetchBanners && ok)
        m_Owner->mediaHandler().fetchNewMediaFromServer();
    // Runs only with a working login and a reachable server, and only while the authentication
    // code is empty, so later cycles skip the request once a code is present.
    if (ok && m_Owner->getLoginState() == CRegServer::LoginOk
        && sNetworkState()->getRegserverState() == CNetworkState::eNetworkOnline
        && m_Owner->getAuthenticationCode().isEmpty())
        m_Owner->getRegistationInfo();
}

// Returns true only if the message was dealt with and the next one may be fetched; false ends the
// cycle. newInvitation and fetchBanners are set by reference and collect over all answers of a
// cycle.
bool CRegServerPollerTask::processRegServerResult(bool &newInvitation, const QString &reply, bool &fetchBanners)
{
    // The guard of outside XML runs inside the reader; a refused answer
    // counts as one without the root element.
    CXMLReader reader;
    if (!reader.loadInXMLByString(reply) || !reply.contains(QLatin1String("<korvalink>"))) {
        ZQ_WARNING << "Invalid xml data recieved: " << reply.size() << "characters";
        return false;
    }
    // The control elements are applied before the result code is checked, so an answer that
    // refuses the login can still change the server address or the poll interval.
    checkRegServerUrl(reader.getValue(QStringLiteral("regserver")));
    checkVersionUpdate(reader.getValue(QStringLiteral("versionupdate")));
    checkDebugLevel(reader.getValue(QStringLiteral("debug")));
    checkPollInterval(reader.getValue(QStringLiteral("intervall")));
    const QString mediaResult = reader.getValue(QStringLiteral("mediaresult"));
    // This -11 belongs to the media list. It is separate from the -11 in handleResultCode, which
    // marks the client version as expired.
    if (!mediaResult.isEmpty() && mediaResult.toInt() == -11)
        fetchBanners = true;

    const int status = m_Owner->checkAndLogError(reader);
    if (!handleResultCode(status))
        return false;
    // A result of 0 shows that the server accepted the login, so a wrong-password or disabled mark
    // from an earlier answer no longer holds and is cleared.
    if (m_Owner->getLoginFlag(CRegServer::LF_PasswordWrong))
        m_Owner->changeLoginFlag(CRegServer::LF_PasswordWrong, false);
    if (m_Owner->getLoginFlag(CRegServer::LF_UserDisabled) && m_Owner->changeLoginFlag(CRegServer::LF_UserDisabled, false))
        emit doUserReactivated();

    const QString idText = reader.getValue(QStringLiteral("messageid"));
    const QString message = reader.getValue(QStringLiteral("message"));
    bool idOk = false;
    const int messageID = idText.toInt(&idOk);
    // An empty ID fails the number conversion, so an answer that carries no message ends the loop
    // here after its control elements have been applied.
    if (!idOk || messageID <= 0 || message.isEmpty())
        return false;

    // Both byte arrays are named variables because the call below gets raw pointers into them;
    // they must live until it returns.
    const QByteArray cipher = message.toUtf8();
    const QByteArray password = CCryptoSecrets::keyStorePassword();
    CSError error;
    const CSVarbin plain = WOLQCache::instance()->decryptMessage(CSVarchar(cipher.constData(), cipher.size()),
                                                                 password.constData(), error);
    if (plain.isEmpty()) {
        ZQ_CRITICAL << "ERROR" << error.code() << ":" << error.toString();
        // A message that cannot be decrypted is deleted as well. Left in the box, it would come
        // back in every cycle and hold up the messages behind it. When the deletion succeeds, the
        // loop goes on.
        return acknowledgeMessage(messageID);
    }
    return processRegServerMessage(messageID, QString::fromLatin1(plain.toByteArray()), newInvitation);
}

// Turns a result code into login state and signals, and returns true only for 0. It serves both
// answers with a document and requests that ended with just a status.
bool CRegServerPollerTask::handleResultCode(int status)
{
    switch (status) {
    case 0:
        return true;
    case -10:
    case -1008:
        // The signal depends on removeRegistration reporting success, so listeners are told only
        // when a registration was really removed.
        if (m_Owner->removeRegistration(true))
            emit doRegistrationStatusChanged();
        return false;
    case -2:
        if (m_Owner->removeRegistration(false))
            emit doRegistrationStatusChanged();
        return false;
    case -1000:
        m_Owner->changeLoginFlag(CRegServer::LF_Activated, false);
        emit doRegistrationStatusChanged();
        return false;
    case -3:
        // A second -3 in a row leaves the flag as it is, so nothing is saved or started again, but
        // the signal is emitted each time.
        m_Owner->changeLoginFlag(CRegServer::LF_PasswordWrong, true);
        emit doRegistrationStatusChanged();
        return false;
    case -14:
        m_Owner->changeLoginFlag(CRegServer::LF_UserDisabled, true);
        emit doUserDeactivated();
        return false;
    case -11:
        m_Owner->setClientVersionExpired(true);
        emit doClientVersionExpired();
        return false;
    // Ends the cycle without a state change, a signal or the warning that unlisted codes get.
    case -1001:
        return false;
    default:
        ZQ_WARNING << "Got error when polling Reg Server" << status;
        return false;
    }
}

// ---- control elements ----------------------------------------------------------

void CRegServerPollerTask::checkRegServerUrl(const QString &text)
{
    if (text.isEmpty())
        return;
    ZQ_INFO << "Setting new RegServerURL:" << CTransferUrl(text);
    m_Owner->setRegServerUrl(text);
}

void CRegServerPollerTask::checkVersionUpdate(const QString &text)
{
    // Text that is not a number converts to 0 and is passed on as 0; only empty text leaves the
    // update state alone.
    if (!text.isEmpty())
        m_Owner->setUpdateAvailable(text.toInt());
}

void CRegServerPollerTask::checkDebugLevel(const QString &text)
{
    if (text.isEmpty())
        return;
    bool ok = false;
    const uint level = text.toUInt(&ok);
    // Negative or unreadable text fails the conversion, and a number above the debug level is out
    // of range. Both leave the logging as it is.
    if (!ok || level > uint(CLog::eLevelDebug))
        return;
    // A pushed level may lower the logging, never raise it above what the
    // user's setting asks for.
    const int allowed = CLog::levelFromSettingIndex(int(sSettings()->setting(SettingID::LogLevel).toInt()));
    // The comparison is with the user's setting, not the current level. With a setting of 2, a
    // pushed 1 lowers the logging and a later 2 restores it, while 3 is ignored.
    if (int(level) > allowed)
        return;
    CLog *log = sLog();
    if (log && log->getLogLevel() != int(level))
        log->setLogLevel(int(level));
}

void CRegServerPollerTask::checkPollInterval(const QString &text)
{
    if (text.isEmpty())
        return;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    if (!ok)
        return;
    // The server's value limits the setting instead of replacing it: a fifth of it becomes the
    // lowest allowed interval. For example, 600 gives a minimum of 120 seconds. A value of 4 gives
    // 0, and then the MinPollSeconds bound in getPollInterval still applies. Large values are
    // capped at the int maximum.
    const qint64 minimum = qint64(qMin<quint64>(value / 5, quint64(std::numeric_limits<int>::max())));
    sSettings()->setting(SettingID::PollInterval).setRange(minimum, std::numeric_limits<qint64>::max());
}

// ---- message box ---------------------------------------------------------------

bool CRegServerPollerTask::acknowledgeMessage(int messageID)
{
    // The server copy is deleted first. If that fails, the last message ID stays where it was and
    // the message can be fetched again in a later cycle.
    CRegistration registration(m_Owner->getRegServerName());
    if (registration.deleteMessage(quint32(messageID)) < 0)
        return false;
    qint32 last = m_LastMessageID.load();
    // Raises the stored ID but never lowers it. On failure the exchange reloads last, so the test
    // is repeated with the current value: with 40 stored, 42 is written and 38 is not, and if
    // another thread stores 45 first, the loop ends.
    while (messageID > last && !m_LastMessageID.compare_exchange_weak(last, messageID)) {
    }
    return true;
}

void CRegServerPollerTask::loadInvitations()
{
    CDBAPI api;
    const QString userName = m_Owner->getUserName();
    QList<quint32> unreadable;
    QList<QPair<quint32, QString>> clearRows;
    CDBQuery rows = api.getInvitations(m_Owner->getRegistrationID());
    while (rows.isActive() && rows.next()) {
        const quint32 id = rows.getUInt(QStringLiteral("ID"));
        QSharedPointer<CInvitation> invitation(new CInvitation);
        QString document;
        bool clear = false;
        // The document is parsed only if it could be opened. A failure of either step puts the row
        // on the list for removal, and the other rows are still loaded.
        if (!CInvitation::openFromStorage(userName, rows.getString(QStringLiteral("MessageText")), document, clear)
            || !invitation->loadDocument(document)) {
            unreadable.append(id);
            continue;
        }
        invitation->setRowID(id);
        invitation->setRead(rows.getUInt(QStringLiteral("Read")) != 0);
        invitation->setServerMessageID(rows.getUInt(QStringLiteral("ServerMessageID")));
        // A row found in clear text is usable at once; its ID and document are kept so that it can
        // be written back encrypted below.
        if (clear)
            clearRows.append({ id, document });
        m_Owner->addInvitation(invitation);
    }
    // Removed or rewritten once the listing is done, not under its open
    // statement.
    for (quint32 id : qAsConst(unreadable)) {
        ZQ_WARNING << "stored invitation" << id << "cannot be read and is removed";
        if (!api.deleteInvitation(id))
            ZQ_CRITICAL << "Unable to delete invitation" << id;
    }
    for (const auto &row : qAsConst(clearRows))
        storeEncrypted(api, row.first, row.second);
    // Runs on the thread that starts the login: told to the hub at once.
    if (m_Owner->getInvitationCount() > 0)
        emit sSwitchBoard()->doGotNewInvitation(false);
}

// Seals with the same user name that loadInvitations opens the rows with; a different name here
// would break that pairing. If sealing fails, the update is skipped, so the row keeps its text and
// the next load tries again.
void CRegServerPollerTask::storeEncrypted(CDBAPI &api, quint32 rowID, const QString &document)
{
    QString sealed;
    if (!CInvitation::sealForStorage(m_Owner->getUserName(), document, sealed)
        || !api.updateInvitationText(rowID, sealed))
        ZQ_CRITICAL << "Unable to store invitation" << rowID << "encrypted";
}
