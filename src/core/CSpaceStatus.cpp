// The status of a Space: status text, code and icon, server status, network
// errors and the results of its server requests.

#include "core/CHistory.h"
#include "core/CSpace.h"
#include "core/CSpaceLocker.h"
#include "core/LogPositionOrder.h"
#include "db/CDBAPI.h"
#include "threading/logging/CLogStream.h"

namespace {

// The codes that come with the status text.
enum StatusCode {
    // The numbers are written out and skip 9, so adding an entry does not shift the others.
    SC_OK = 0,
    SC_Deleted = 1,
    SC_DeletingOnServer = 2,
    SC_LeavingOrArchived = 3,
    SC_Joining = 4,
    SC_Recovering = 5,
    SC_RestoringLocalFiles = 6,
    SC_ReadOnly = 7,
    SC_KeyUnreadable = 8,
    SC_UpgradeRequired = 10,
    SC_DataVolumeFull = 11,
    SC_PathNotFound = 12,
    SC_NoDiskFreeSpace = 13,
    SC_Error = 14,
    SC_SynchronisationOff = 15,
    SC_Offline = 16,
};

// Passed to tr() as the disambiguation, which Qt uses with the source text to look up a
// translation. Changing it here would detach these texts from translations made for it.
const char *const SpaceFolder = "SPACEFOLDER";

} // namespace

// Works in two stages. The phase gives a first text, code and icon; then, in phases that use the
// server, the first matching problem replaces all three. The order of the checks is the priority:
// with SF_DataVolumeFull and SF_Offline both set, the caller gets code 11 and never hears of being
// offline.
QString CSpace::getStatus(int &code, Icon &icon) const
{
    CSpaceLocker locker(this, 1, __LINE__);
    QString text;
    switch (m_Phase) {
    case P_INIT_JOIN:
    case P_JOINING:
        text = tr("Joining Space", SpaceFolder);
        code = SC_Joining;
        icon = I_DISABLED;
        break;
    case P_INIT_RECOVER:
    case P_RECOVERING:
    case P_RECOVER_DELINFS:
    case P_RECOVER_BACKUPFS:
        text = tr("Recovering Space", SpaceFolder);
        code = SC_Recovering;
        icon = I_DISABLED;
        break;
    case P_UNPURGE_SPACE_IN_FS:
    case P_UNPURGING_SPACE_IN_FS:
    case P_UNPURGING_SPACE_FROM_BACKUP:
        text = tr("Restoring/removing local files");
        code = SC_RestoringLocalFiles;
        icon = I_DISABLED;
        break;
    case P_ACTIVE:
    case P_ACTIVE_IMPORT_SPACE_FROM_FS:
        text = m_ReadOnly ? tr("Space is Read Only", SpaceFolder) : tr("OK");
        code = m_ReadOnly ? SC_ReadOnly : SC_OK;
        // The mode goes before the read-only state: a read-only Space in another mode than
        // M_Normal has the code SC_ReadOnly but the icon I_META_ONLY.
        icon = m_Mode != M_Normal ? I_META_ONLY : (m_ReadOnly ? I_READONLY : I_OK);
        break;
    case P_USER_LEAVING_ARC:
    case P_USER_LEAVING_ARC_DELINFS:
        text = tr("Leaving Space", SpaceFolder);
        code = SC_LeavingOrArchived;
        icon = I_ARCHIVED;
        break;
    case P_USER_LEFT_ARCHIVE:
    case P_USER_LEFT_ARCHIVE_DELINFS:
    case P_ARCHIVED:
    case P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS:
        text = tr("Space Archived", SpaceFolder);
        code = SC_LeavingOrArchived;
        icon = I_ARCHIVED;
        break;
    case P_USER_LEAVING_DEL:
    case P_USER_LEAVING_DEL_DELINFS:
        text = tr("Leaving Space", SpaceFolder);
        code = SC_LeavingOrArchived;
        icon = I_DELETED;
        break;
    case P_USER_LEFT_DELETE:
    case P_USER_LEFT_DELETE_DELINFS:
    case P_KICKED_DELETE_DELINFS:
    case P_SERVER_DELETED:
    case P_SERVER_DELETED_DELINFS:
    case P_DELETED:
        text = tr("Space Deleted", SpaceFolder);
        code = SC_Deleted;
        icon = I_DELETED;
        break;
    case P_DELETE_SERVER:
    case P_DELETE_SERVER_DELINFS:
        text = tr("Deleting Space on Server", SpaceFolder);
        code = SC_DeletingOnServer;
        icon = I_DELETED;
        break;
    case P_SERVER_GONE:
        code = SC_DeletingOnServer;
        icon = I_DELETED;
        // Returns at once, so no flag or server status can replace this text.
        return tr("Space Deleted", SpaceFolder);
    default:
        // The text stays empty and icon keeps what the caller passed in, so callers should set it
        // beforehand, as getStatusText() does.
        code = SC_Error;
        break;
    }
    // Flags and server status matter only while the phase works with the server. An archived
    // Space, say, should not report a network error.
    if (!SERVER_USAGE_PHASE(m_Phase))
        return text;

    const quint32 flags = m_StatusFlags;
    // Sets code and icon together with the text, so nothing from the phase stage is left mixed in.
    const auto result = [&code, &icon](const QString &text, int newCode, Icon newIcon) {
        code = newCode;
        icon = newIcon;
        return text;
    };
    if (flags & SF_SpaceKeyUnreadable)
        return result(tr("Cannot read Space key, wrong user?", SpaceFolder), SC_KeyUnreadable, I_ERROR);
    if (flags & SF_UpgradeRequired)
        return result(tr("Upgrade Required"), SC_UpgradeRequired, I_ERROR);
    if (flags & SF_DataVolumeFull)
        return result(tr("Korvalink Data Volume Full"), SC_DataVolumeFull, I_ERROR);
    if (flags & SF_SpacePathNotFound)
        return result(tr("Space Path Not Found", SpaceFolder), SC_PathNotFound, I_ERROR);
    if (flags & SF_NoDiskFreeSpace)
        return result(tr("No Disk Free Space"), SC_NoDiskFreeSpace, I_ERROR);
    // Read-only is masked out because it is no failure. A status with just that bit falls through
    // to the check near the end, after every real problem and the switched-off transfer.
    if (m_ServerStatus & ~ATransfer::HS_ReadOnly) {
        bool disabled = false;
        const QString serverText = ATransfer::getStatusText(ATransfer::HostServerStatus(m_ServerStatus), &disabled);
        return result(serverText, SC_Error, disabled ? I_DISABLED : I_ERROR);
    }
    if (flags & SF_DecryptError)
        return result(tr("Error while decrypting Space data", SpaceFolder), SC_Error, I_ERROR);
    // Comes before SF_Offline because setNetworkError can set both flags, and the error text says
    // more than a plain "Offline".
    if (flags & SF_NetworkError)
        return result(m_NetworkErrorText, SC_Error, I_ERROR);
    if (flags & SF_Offline)
        return result(tr("Offline"), SC_Offline, I_OFFLINE);
    if (flags & SF_FileSystemWatchError)
        return result(tr("Error monitoring Space in file system", SpaceFolder), SC_Error, I_ERROR);
    // Catches flags that have no text of their own. It must stay behind the checks for single
    // flags, or it would hide them.
    if (flags != 0)
        return result(tr("Error caused synchronisation stop"), SC_Error, I_ERROR);
    if (!m_TransferEnabled)
        return result(tr("Synchronisation Off"), SC_SynchronisationOff, I_NO_SYNC);
    if (m_ServerStatus & ATransfer::HS_ReadOnly)
        return result(tr("Space is Read Only", SpaceFolder), SC_ReadOnly, I_READONLY);
    return text;
}

QString CSpace::getStatusText() const
{
    Icon icon = I_OK;
    return getStatusText(icon);
}

QString CSpace::getStatusText(Icon &icon) const
{
    int code = 0;
    return getStatus(code, icon);
}

void CSpace::setUpgradeRequired()
{
    setStatusFlags(SF_UpgradeRequired);
}

// Kept in memory only; the signal goes out just for a real change, after the locker is released.
void CSpace::setReadOnly(bool readOnly)
{
    {
        CSpaceLocker locker(this, 2, __LINE__);
        if (m_ReadOnly == readOnly)
            return;
        m_ReadOnly = readOnly;
    }
    emitSpaceModified();
}

void CSpace::setServerStatus(int status)
{
    bool changed = false;
    {
        CSpaceLocker locker(this, 2, __LINE__);
        changed = m_ServerStatus != status;
        m_ServerStatus = status;
    }
    if (changed)
        emitSpaceModified();
    // Not tied to changed: the history is told each time the server reports the deletion, even if
    // the status is the same as before.
    if (status & ATransfer::HS_SpaceDeleted)
        history()->spaceDeleted(m_ID);
}

int CSpace::getServerStatus() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_ServerStatus;
}

void CSpace::setNetworkError(const QString &text, bool offline)
{
    bool changed = false;
    {
        CSpaceLocker locker(this, 2, __LINE__);
        // Both network flags are dropped first and then set anew, so each call replaces the former
        // network state. Empty text with offline false clears it; empty text with offline true
        // leaves only SF_Offline.
        quint32 flags = m_StatusFlags & ~quint32(SF_NetworkError | SF_Offline);
        if (!text.isEmpty())
            flags |= SF_NetworkError;
        if (offline)
            flags |= SF_Offline;
        // The text is compared too, because one error can follow another while the flags stay
        // equal.
        changed = flags != m_StatusFlags || text != m_NetworkErrorText;
        m_StatusFlags = flags;
        m_NetworkErrorText = text;
    }
    if (changed)
        emitSpaceModified();
}

QString CSpace::getNetworkErrorText() const
{
    CSpaceLocker locker(this, 1, __LINE__);
    return m_NetworkErrorText;
}

// Turns the outcome of a server request into the Space's state. A success clears the errors, an
// accepted restore resets them and reports it through restoreIDReset, and anything else is
// recorded as server status and network error.
void CSpace::setTransferResult(const ATransfer &result, bool &restoreIDReset)
{
    restoreIDReset = false;
    if (!result.isError()) {
        // Running out of disk space on the server outlasts a request that
        // needed none; every other server state ends with a success.
        bool changed = false;
        {
            CSpaceLocker locker(this, 2, __LINE__);
            // If the status was HS_OutOfDiskSpace together with HS_ReadOnly, only the first bit
            // remains.
            const int kept = m_ServerStatus & int(ATransfer::HS_OutOfDiskSpace);
            changed = kept != m_ServerStatus;
            m_ServerStatus = kept;
        }
        if (changed)
            emitSpaceModified();
        setNetworkError(QString(), false);
        return;
    }
    // The server can ask for a restore by a status bit or by an error code; either one is enough.
    const bool restoreRequested = (result.getHostServerStatus() & ATransfer::HS_RestoreRequired)
        || result.getHostServerErrorCode() == ATransfer::eHostServerErrorClientRecoveryRequired;
    // If applyRestore refuses or cannot store the ID, the result is handled below like any other
    // error and restoreIDReset stays false.
    if (restoreRequested && applyRestore(result)) {
        restoreIDReset = true;
        return;
    }
    bool offline = false;
    // A text for the server's own error code goes first. The network error is looked at only
    // without one, so offline stays false whenever the server gave a reason.
    QString text = ATransfer::getErrorText(result.getHostServerErrorCode());
    if (text.isEmpty())
        text = networkErrorTextOf(result, offline);
    if (text.isEmpty() && result.getProtocolError() == ATransfer::eProtocolRedirected)
        text = tr("Unknown network error");
    setServerStatus(int(result.getHostServerStatus()));
    setNetworkError(text, offline);
}

// The server was restored: a restore that starts before the Space's log
// position is an older one and changes nothing.
bool CSpace::applyRestore(const ATransfer &result)
{
    {
        // The locker covers the comparison and the write, so the log position cannot move between
        // them.
        CSpaceLocker locker(this, 3, __LINE__);
        if (isLogPositionGreater(m_LogPosition, result.getRestoreLogPosition()))
            return false;
        CDBAPI api;
        if (!api.setSpaceRestoreID(m_ID, result.getRestoreID())) {
            ZQ_WARNING << "Failed to store the restore id of Space" << m_ID;
            return false;
        }
        // Memory follows the successful write. Setting the server status to 0 also removes the bit
        // that asked for the restore.
        m_RestoreID = qint64(result.getRestoreID());
        m_ServerStatus = 0;
    }
    ZQ_INFO << "Space" << m_ID << "restore id reset to" << result.getRestoreID() << "at"
            << result.getRestoreLogPosition();
    // Left until the locker is released, because setNetworkError may emit a signal. The signal
    // after it is needed as well, since setNetworkError stays silent when no network error was
    // set.
    setNetworkError(QString(), false);
    emitSpaceModified();
    return true;
}

// The text for a failed request from its network error; offline when the
// network or the server could not be reached at all.
QString CSpace::networkErrorTextOf(const ATransfer &result, bool &offline) const
{
    offline = false;
    switch (result.getNetworkError()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        offline = true;
        // The empty text is on purpose: the caller then sets only SF_Offline, and getStatus shows
        // "Offline" in place of an error.
        return QString();
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
        // A proxy failure has its own text and leaves offline false, so it is shown as an error.
        return tr("Unable to connect to Proxy");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return tr("Proxy Authentication Failed");
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::AuthenticationRequiredError:
        return tr("Access to Content Denied");
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentReSendError:
        return tr("Failed to Access Content");
    case QNetworkReply::ContentNotFoundError:
        return tr("Content Not Found");
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return tr("Communications Protocol Failure");
    default:
        // No text and not offline; the caller can still supply its general text for a redirect.
        return QString();
    }
}

// Remembers the last two different results and ignores a repeat of either. Two results that keep
// alternating are therefore logged when they first appear and not in every round.
void CSpace::printDebugResult(const ATransfer &result)
{
    ATransfer previous;
    {
        CSpaceLocker locker(this, 2, __LINE__);
        if (result == m_LastResult || result == m_PreviousResult)
            return;
        m_PreviousResult = m_LastResult;
        m_LastResult = result;
        // Copied so that the logging can run without the lock.
        previous = m_PreviousResult;
    }
    // A success that directly replaces an error is logged too, which shows in the log where the
    // error ended. One success after another stays out.
    if (result.isError() || previous.isError())
        ZQ_LOG << "Space" << m_ID << result << previous;
}
