/*
 * Runs transfer operations and blocks the caller until each has ended. An operation checks its
 * blob, file or message name, gets its back end from backEnd(), starts it and enters
 * waitForResult, whose local event loop delivers the back end's signals. onRequestFinished,
 * abort() and endOutOfBounds leave that loop with different exit codes, which decide the result
 * and the return value. The last two also give up the back end, so the next operation creates a
 * new one. getPublishedUrl and getSpaceStatistic do not enter the loop.
 */
#include "transfer/CHostTransfer.h"

#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/ICoreRegServer.h"
#include "core/LogPositionOrder.h"
#include "kernel/ICurrentLogin.h"
#include "misc/CClock.h"
#include "misc/GlobalIDName.h"
#include "threading/logging/CLogStream.h"
#include "threading/threads/CBasicThread.h"
#include "transfer/CDAV2.h"
#include "transfer/CHTTPImpl.h"
#include "transfer/CZQ2Protocol.h"

namespace {

// Exit codes of the wait loop, by which waitForResult learns who ended it. A code other than
// FinishedCode and OutOfBoundsCode is treated as a cancellation.
const int FinishedCode = 42;
const int AbortedCode = 43;
const int OutOfBoundsCode = 44;
const int StopCheckIntervalMs = 200;

// Builds the status for results made up here rather than taken from a reply; the HTTP status is 0
// because no answer stands behind it.
CHTTPImpl::CStatus statusWithoutRequest(int networkError)
{
    CHTTPImpl::CStatus status;
    status.networkError = networkError;
    status.httpStatus = 0;
    return status;
}

QString publishedPath(const QString &folder, const QString &name)
{
    // Both placeholders are filled in one pass, so percent signs inside folder or name are not
    // taken for further placeholders.
    return QStringLiteral("%1/%2").arg(folder, name);
}

} // namespace

CHostTransfer::CHostTransfer(int progressFlags)
    : m_ProgressFlags(progressFlags)
{
}

CHostTransfer::~CHostTransfer()
{
    // A request still running is aborted by the back end's destructor; its
    // last signals must not reach this object on the way out.
    if (m_TransferProtocol)
        disconnect(m_TransferProtocol.get(), nullptr, this, nullptr);
}

bool CHostTransfer::isLogPositionGreater(const QString &first, const QString &second)
{
    return ::isLogPositionGreater(first, second);
}

bool CHostTransfer::isValidBlobName(const QString &name)
{
    return isGlobalIDName(name);
}

bool CHostTransfer::isValidPublishedName(const QString &folder, const QString &name)
{
    // The name becomes the last component of a path, so "." and ".." are refused here and
    // separators below: "a.txt" passes, "../a.txt" does not.
    if (!isGlobalIDName(folder) || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// ---- back end -----------------------------------------------------------------

ATransferProtocol *CHostTransfer::backEnd(const CTransferUrl &url)
{
    // The first URL decides the type. Later calls get the same back end whatever their URL says,
    // until abort() or endOutOfBounds releases it.
    if (m_TransferProtocol)
        return m_TransferProtocol.get();
    const CTransferUrl::Type type = url.getType();
    switch (type) {
    case CTransferUrl::eZQ2:
    case CTransferUrl::eZQP:
        m_TransferProtocol = std::make_unique<CZQ2Protocol>();
        break;
    case CTransferUrl::eDAV:
        m_TransferProtocol = std::make_unique<CDAV2>();
        break;
    default:
        ZQ_WARNING << "no transfer back end for the URL type" << int(type);
        return nullptr;
    }
    m_Type = type;
    bool connect_result = true;
    if (m_ProgressFlags & UploadProgress)
        connect_result = connect_result
            && connect(m_TransferProtocol.get(), &ATransferProtocol::doUploadProgress, this, &CHostTransfer::onProgress);
    // Connected whatever the flags say, because onDownloadProgress also enforces the download
    // bounds; it looks at the DownloadProgress flag itself before passing progress on.
    connect_result = connect_result
        && connect(m_TransferProtocol.get(), &ATransferProtocol::doDownloadProgress, this,
                   &CHostTransfer::onDownloadProgress);
    connect_result = connect_result
        && connect(m_TransferProtocol.get(), &ATransferProtocol::doRequestFinished, this,
                   &CHostTransfer::onRequestFinished);
    ZQ_ASSERT(connect_result);
    return m_TransferProtocol.get();
}

// Logs at most 64 characters of the name plus its full length, so an overlong name cannot flood
// the log. It returns false so that callers can return its value directly, with m_Result already
// telling the reason.
bool CHostTransfer::refuse(ATransfer::Job job, const char *what, const QString &name)
{
    ZQ_CRITICAL << "transfer refused:" << what << "is no global id:" << name.left(64) << name.size() << "characters";
    m_Result = ATransfer(job, ATransfer::eProtocolReadingSource, statusWithoutRequest(CHTTPImpl::NoReplyError));
    return false;
}

bool CHostTransfer::waitForResult(ATransfer::Job job)
{
    // The timer runs only when there is a stop check or a deadline to watch. It fires from within
    // the wait loop, so a request that sends nothing at all can still be ended.
    QTimer stopCheck;
    if (m_StopCheck || m_DownloadDeadline > 0) {
        connect(&stopCheck, &QTimer::timeout, this, [this] {
            if (m_StopCheck && m_StopCheck())
                abort();
            else if (m_DownloadDeadline > 0 && CClock::monotonicNow() >= m_DownloadDeadline)
                endOutOfBounds("the download passed its deadline; milliseconds late:",
                               CClock::monotonicNow() - m_DownloadDeadline);
        });
        stopCheck.start(StopCheckIntervalMs);
    }
    // Set only while the loop runs; abort() and endOutOfBounds do nothing without it, as there
    // would be no loop to leave.
    m_Waiting = true;
    const int code = m_WaitLoop.exec();
    m_Waiting = false;
    stopCheck.stop();
    // The bounds serve one wait. They are cleared on each way out, so the next operation starts
    // without them unless they are set again.
    setDownloadBounds(0, 0);
    // The interrupted back end was disconnected and delivers no result of its own, so one is made
    // here that reads as corrupted content instead of a cancellation.
    if (code == OutOfBoundsCode) {
        m_Result = ATransfer(job, ATransfer::eProtocolCorrupted, statusWithoutRequest(QNetworkReply::UnknownContentError));
        return false;
    }
    if (code != FinishedCode) {
        // Left by someone else: the request did not end as it should.
        m_Result = ATransfer(job, statusWithoutRequest(QNetworkReply::OperationCanceledError));
        return false;
    }
    if (!m_TransferProtocol)
        return false;
    if (!m_TransferProtocol->isRequestFinished()) {
        ZQ_ASSERT(m_TransferProtocol->isRequestFinished());
        return false;
    }
    return !m_Result.isError();
}

void CHostTransfer::onRequestFinished(ATransfer result)
{
    // The result must be stored before the loop is left, since waitForResult judges m_Result as
    // soon as exec() returns.
    m_Result = result;
    m_WaitLoop.exit(FinishedCode);
}

void CHostTransfer::onProgress(qint64 done, qint64 total)
{
    // When the thread is to stop, only the request is aborted here. Unlike in abort(), the back
    // end stays owned and connected and the loop keeps running until something exits it, such as
    // the back end's finished signal.
    if (!CBasicThread::shouldContinue()) {
        if (m_TransferProtocol)
            m_TransferProtocol->abort();
        return;
    }
    if (!m_HistoryKey.isEmpty())
        sHistory()->setTransferProgress(m_HistoryKey, done, total);
}

void CHostTransfer::onDownloadProgress(qint64 done, qint64 total)
{
    // The stated total is tested as well as the bytes received, so an oversized download ends
    // early: with a bound of 1000, a report of 0 done out of 5000 already ends it, and 5000 is
    // logged.
    if (m_MaxDownloadBytes > 0 && (done > m_MaxDownloadBytes || total > m_MaxDownloadBytes)) {
        endOutOfBounds("the download states or brings more bytes than expected:", qMax(done, total));
        return;
    }
    // Also here: a busy stream of short answers may keep the timer waiting.
    if (m_DownloadDeadline > 0 && CClock::monotonicNow() >= m_DownloadDeadline) {
        endOutOfBounds("the download passed its deadline; milliseconds late:",
                       CClock::monotonicNow() - m_DownloadDeadline);
        return;
    }
    if (m_ProgressFlags & DownloadProgress)
        onProgress(done, total);
}

void CHostTransfer::setDownloadBounds(qint64 maxBytes, qint64 deadline)
{
    // Negative values become 0, which means no bound.
    m_MaxDownloadBytes = qMax<qint64>(maxBytes, 0);
    m_DownloadDeadline = qMax<qint64>(deadline, 0);
}

void CHostTransfer::endOutOfBounds(const char *why, qint64 value)
{
    if (!m_Waiting || !m_TransferProtocol)
        return;
    ZQ_WARNING << why << value;
    m_OutOfBounds = true;
    // This can run inside a signal of the back end itself, so the object is released and deleted
    // later, not at once. Disconnecting before abort() keeps a late finished signal from
    // overwriting m_Result or leaving the loop with FinishedCode.
    ATransferProtocol *protocol = m_TransferProtocol.release();
    disconnect(protocol, nullptr, this, nullptr);
    protocol->abort();
    protocol->deleteLater();
    m_WaitLoop.exit(OutOfBoundsCode);
}

QByteArray CHostTransfer::getUnreadableLogEntry() const
{
    // Empty as well after an abort or a passed bound, because the back end that held the digest
    // has been given up by then.
    return m_TransferProtocol ? m_TransferProtocol->unreadableLogEntry() : QByteArray();
}

void CHostTransfer::abort()
{
    // The loop and the back end belong to this object's thread, so a call from another thread is
    // queued there. It is delivered by the running wait loop.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &CHostTransfer::abort, Qt::QueuedConnection);
        return;
    }
    if (!m_Waiting || !m_TransferProtocol)
        return;
    // The back end may still retry after its request was aborted: it goes
    // with its request, and the next operation gets a new one.
    ATransferProtocol *protocol = m_TransferProtocol.release();
    disconnect(protocol, nullptr, this, nullptr);
    protocol->abort();
    protocol->deleteLater();
    // waitForResult turns this code into the canceled result; m_Result is not touched here.
    m_WaitLoop.exit(AbortedCode);
}

// ---- operations ---------------------------------------------------------------

bool CHostTransfer::getLog(const QString &historyKey, const CTransferUrl &spaceUrl, const CPath &folder,
                           QString &position, QString &nextPosition, QByteArray &messageID, int logPageSize)
{
    m_HistoryKey = historyKey.toLatin1();
    ATransferProtocol *protocol = backEnd(spaceUrl);
    if (!protocol)
        return false;
    protocol->getLog(spaceUrl, position, folder, logPageSize);
    // A failed wait leaves position, nextPosition and messageID as the caller passed them.
    if (!waitForResult(ATransfer::eGetLog))
        return false;
    position.clear();
    nextPosition.clear();
    messageID.clear();
    // The pointer is still good here: a wait that ended by releasing the back end has returned
    // false above.
    protocol->getLogMessage(position, nextPosition, messageID);
    // An empty id is accepted, as it means nothing new. A malformed one clears all three outputs,
    // so the caller can neither use it as a file name nor move on in the log, and m_Result is
    // replaced to match the false returned.
    if (!messageID.isEmpty() && !isGlobalIDName(QString::fromLatin1(messageID))) {
        ZQ_CRITICAL << "the back end handed out a message id that is no global id" << messageID.size();
        position.clear();
        nextPosition.clear();
        messageID.clear();
        m_Result = ATransfer(ATransfer::eGetLog, ATransfer::eProtocolCorrupted,
                             statusWithoutRequest(CHTTPImpl::NoReplyError));
        return false;
    }
    return true;
}

bool CHostTransfer::putLog(const CPath &messageFile, const CTransferUrl &spaceUrl, const QString &logPosition,
                           int logPageSize)
{
    m_HistoryKey.clear();
    // The last component of the path is the message id: for "in/X" it is "X". It is checked before
    // backEnd(), so a refused file creates no back end.
    const QString globalID = QFileInfo(messageFile.toString()).fileName();
    if (!isGlobalIDName(globalID))
        return refuse(ATransfer::ePutLog, "message id", globalID);
    ATransferProtocol *protocol = backEnd(spaceUrl);
    if (!protocol)
        return false;
    protocol->putLog(messageFile, spaceUrl, logPosition, logPageSize);
    return waitForResult(ATransfer::ePutLog);
}

bool CHostTransfer::getBlob(const QString &historyKey, const QString &blobName, const CTransferUrl &spaceUrl,
                            const CPath &folder, CSpace::SpaceServerFlags serverFlags)
{
    m_HistoryKey = historyKey.toLatin1();
    // Reset at the start, so outOfBounds() does not report an earlier download's failure for this
    // one.
    m_OutOfBounds = false;
    ATransferProtocol *protocol = isValidBlobName(blobName) ? backEnd(spaceUrl) : nullptr;
    if (!protocol) {
        // This way out never reaches waitForResult, which otherwise clears the bounds; left set,
        // they would apply to the next operation.
        setDownloadBounds(0, 0);
        return isValidBlobName(blobName) ? false : refuse(ATransfer::eGetBlob, "blob name", blobName);
    }
    protocol->getBlob(spaceUrl, blobName, folder, serverFlags);
    return waitForResult(ATransfer::eGetBlob);
}

bool CHostTransfer::putBlob(const QString &historyKey, const CPath &file, const CTransferUrl &spaceUrl,
                            const QByteArray &md5, CSpace::SpaceServerFlags serverFlags)
{
    m_HistoryKey = historyKey.toLatin1();
    const QString blobName = QFileInfo(file.toString()).fileName();
    if (!isValidBlobName(blobName))
        return refuse(ATransfer::ePutBlob, "blob name", blobName);
    ATransferProtocol *protocol = backEnd(spaceUrl);
    if (!protocol)
        return false;
    // The false goes with a plain blob name; publishBlob passes true with a "folder/name" path
    // instead.
    protocol->putBlob(file, spaceUrl, blobName, md5, false, serverFlags);
    return waitForResult(ATransfer::ePutBlob);
}

bool CHostTransfer::deleteBlob(const CTransferUrl &spaceUrl, const QString &blobName,
                               CSpace::SpaceServerFlags serverFlags)
{
    m_HistoryKey.clear();
    if (!isValidBlobName(blobName))
        return refuse(ATransfer::eDeleteBlob, "blob name", blobName);
    ATransferProtocol *protocol = backEnd(spaceUrl);
    if (!protocol)
        return false;
    protocol->deleteBlob(spaceUrl, blobName, false, serverFlags);
    return waitForResult(ATransfer::eDeleteBlob);
}

bool CHostTransfer::publishBlob(const CPath &file, const CTransferUrl &spaceUrl, const QString &folder,
                                const QString &name, const QByteArray &md5, CSpace::SpaceServerFlags serverFlags)
{
    m_HistoryKey.clear();
    // Folder and name are checked apart, before they are joined; in the joined path a slash inside
    // the name could no longer be told from the separator.
    if (!isValidPublishedName(folder, name))
        return refuse(ATransfer::ePutBlob, "published file", publishedPath(folder, name));
    ATransferProtocol *protocol = backEnd(spaceUrl);
    if (!protocol)
        return false;
    protocol->putBlob(file, spaceUrl, publishedPath(folder, name), md5, true, serverFlags);
    return waitForResult(ATransfer::ePutBlob);
}

bool CHostTransfer::unpublishBlob(const CTransferUrl &spaceUrl, const QString &folder, const QString &name,
                                  CSpace::SpaceServerFlags serverFlags)
{
    m_HistoryKey.clear();
    if (!isValidPublishedName(folder, name))
        return refuse(ATransfer::eDeleteBlob, "published file", publishedPath(folder, name));
    ATransferProtocol *protocol = backEnd(spaceUrl);
    if (!protocol)
        return false;
    protocol->deleteBlob(spaceUrl, publishedPath(folder, name), true, serverFlags);
    return waitForResult(ATransfer::eDeleteBlob);
}

bool CHostTransfer::deleteSpace(const CTransferUrl &spaceUrl)
{
    m_HistoryKey.clear();
    ATransferProtocol *protocol = backEnd(spaceUrl);
    if (!protocol)
        return false;
    protocol->deleteSpace(spaceUrl);
    return waitForResult(ATransfer::eDeleteSpace);
}

bool CHostTransfer::createSpace(int deviceID, const CTransferUrl &serverUrl, int repositoryID,
                                const QString &contract, const QString &title, quint32 sizeEstimate,
                                const QString &serverKeyName, const QString &userName, const QString &email,
                                const QString &language, int endUserID, CTransferUrl &createdUrl)
{
    m_HistoryKey.clear();
    ATransferProtocol *protocol = backEnd(serverUrl);
    if (!protocol)
        return false;
    protocol->createSpace(deviceID, serverUrl, repositoryID, contract, title, sizeEstimate, serverKeyName, userName,
                          email, language, endUserID);
    // createdUrl is written only after success; on failure it keeps the caller's value.
    if (!waitForResult(ATransfer::eCreateSpace))
        return false;
    protocol->getCreatedSpaceUrl(createdUrl);
    return true;
}

QString CHostTransfer::getPublishedUrl(const CTransferUrl &spaceUrl, const QString &folder, const QString &name,
                                       bool logicalProtocol, CSpace::SpaceServerFlags serverFlags)
{
    if (!isValidPublishedName(folder, name)) {
        // No operation runs here, so the refusal is recorded under eNoJob. The caller sees only
        // the empty text.
        refuse(ATransfer::eNoJob, "published file", publishedPath(folder, name));
        return QString();
    }
    ATransferProtocol *protocol = backEnd(spaceUrl);
    if (!protocol)
        return QString();
    const CTransferUrl url = protocol->getBlobUrl(spaceUrl, publishedPath(folder, name), true, serverFlags);
    if (url.isEmpty())
        return QString();
    return url.asString(0x7C, logicalProtocol);
}

bool CHostTransfer::getSpaceStatistic(const CTransferUrl &spaceUrl, const QString &spaceList, QString &serverName,
                                      QString &reply)
{
    reply.clear();
    // The back end is not used for the request; this only turns away URL types that have none. It
    // does bind this object to the URL's type if it was still unbound.
    if (!backEnd(spaceUrl))
        return false;
    const ICurrentLogin *login = ICurrentLogin::current();
    // Without a login the device id is 0, and without a registration server the reply stays empty,
    // which returns false. m_Result is not updated by either.
    const int deviceID = login ? int(login->getDeviceID()) : 0;
    ICoreRegServer *regServer = ICoreRegServer::current();
    if (regServer)
        reply = regServer->requestSpaceStatistic(deviceID, spaceUrl, spaceList, serverName);
    return !reply.isEmpty();
}
