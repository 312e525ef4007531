/*
 * Turns each transfer job on a Space into one operation of the WebDAV engine and reports the
 * outcome through doRequestFinished. A job method resets the per-job state with startJob, checks
 * its arguments, and either ends at once through finishBeforeRequest or hands m_WebDAV a URL built
 * from the Space folder. The engine's requestFinished leads to onRequestFinished, which closes the
 * local file and, for a log read, has the message parsed and stored. Job type, file and log
 * position are single members, so one job must end before the next starts. getLogMessage is meant
 * to be called after a getLog has finished.
 */
#include "transfer/CDAV2.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <atomic>

#include "cryptography/CAtomicFile.h"
#include "fs/CFile.h"
#include "misc/GlobalIDName.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CWebDAV2.h"

namespace {

// Shared by all instances and atomic, so the limit can be changed in one thread while another
// starts a getLog.
std::atomic<qint64> g_MaxSlotSize { CDAV2::DefaultMaxSlotSize };

// Status for results whose error was found locally: NoReplyError keeps them from looking like an
// answer of the server.
CHTTPImpl::CStatus noRequestStatus()
{
    CHTTPImpl::CStatus status;
    status.networkError = CHTTPImpl::NoReplyError;
    return status;
}

// The Space folder's path without its closing slash.
QString spaceFolder(const CTransferUrl &spaceUrl)
{
    QString path = spaceUrl.getPath().toString();
    // All closing slashes go: "/a/b//" gives "/a/b". A path of slashes alone becomes empty, which
    // deleteSpace relies on.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Works on a copy, so everything but the path stays as it is in the given URL.
CTransferUrl withPath(const CTransferUrl &url, const QString &path)
{
    CTransferUrl result = url;
    result.setPath(CTransferPath(path));
    return result;
}

// An empty text is the start of the log. Positions from 2^31 on cannot be
// split into page and slot and are refused.
bool readPosition(const QString &text, quint64 &position)
{
    if (text.isEmpty()) {
        position = 0;
        return true;
    }
    bool ok = false;
    position = text.toULongLong(&ok, 10);
    // toULongLong ignores blanks around the number, so the digits are checked one by one to refuse
    // such a text.
    for (const QChar c : text)
        ok = ok && c.isDigit();
    return ok && position < (quint64(1) << 31);
}

} // namespace

CDAV2::CDAV2()
    : m_WebDAV(std::make_unique<CWebDAV2>())
{
    bool ok = connect(m_WebDAV.get(), &CHttpProtocol::downloadProgress, this, &ATransferProtocol::doDownloadProgress);
    ok = ok && connect(m_WebDAV.get(), &CHttpProtocol::uploadProgress, this, &ATransferProtocol::doUploadProgress);
    ok = ok && connect(m_WebDAV.get(), &CHttpProtocol::requestFinished, this, &CDAV2::onRequestFinished);
    ZQ_ASSERT(ok);
}

CDAV2::~CDAV2()
{
    // The order matters: a running request may still use the file handed to it, so the engine is
    // aborted and destroyed before the file is closed.
    if (m_WebDAV->isRunning())
        m_WebDAV->abort();
    m_WebDAV.reset();
    closeFile();
}

void CDAV2::setMaxSlotSize(qint64 bytes)
{
    g_MaxSlotSize = bytes > 0 ? bytes : DefaultMaxSlotSize;
}

qint64 CDAV2::maxSlotSize()
{
    return g_MaxSlotSize;
}

// Writes the three comma-separated fields and the closing semicolon that storeFetchedMessage
// splits on. The id goes in unescaped, so a comma or semicolon inside it would shift that split.
QByteArray CDAV2::messageHeader(const QByteArray &globalID)
{
    return "1.0,XX," + globalID + ";";
}

CTransferUrl CDAV2::messageUrl(const CTransferUrl &spaceUrl, quint64 position, int logPageSize)
{
    if (logPageSize < 1)
        return CTransferUrl();
    // The cast gives a signed number, which stays non-negative for the positions readPosition
    // accepts, up to 2147483647. With 100 messages to a page, position 250 becomes "/log/2L/50M".
    const qint32 index = qint32(position & 0xffffffffu);
    return withPath(spaceUrl,
                    spaceFolder(spaceUrl) + QStringLiteral("/log/%1L/%2M").arg(index / logPageSize).arg(index % logPageSize));
}

// The name enters the path as given, so the callers here check it first: putBlob, deleteBlob and
// getBlobUrl with isGlobalIDName, getBlob with globalIDFilePath.
CTransferUrl CDAV2::blobUrl(const CTransferUrl &spaceUrl, const QString &name)
{
    return withPath(spaceUrl, spaceFolder(spaceUrl) + QStringLiteral("/data/") + name);
}

void CDAV2::closeFile()
{
    if (!m_File)
        return;
    m_File->close();
    // Deletion waits for the event loop, because a slot that answers doRequestFinished may start
    // the next job and so arrive here while the engine's signal is still being handled.
    m_File->deleteLater();
    m_File = nullptr;
}

// Clears what the previous job left, so that getLogMessage and unreadableLogEntry cannot report an
// earlier slot. m_CreatedSpaceUrl is kept and can still be asked for after later jobs.
void CDAV2::startJob(ATransfer::Job job)
{
    m_Job = job;
    if (m_File)
        ZQ_ASSERT(!m_File->isOpen());
    closeFile();
    m_BlobFilePath = CPath();
    m_MessageFolder = CPath();
    m_MessageID.clear();
    m_SlotRead = false;
    m_UnreadableDigest.clear();
}

// Ends a job that never reached the server. The signal is emitted inside the job method's own
// call, so a directly connected caller gets the result before that method returns.
void CDAV2::finishBeforeRequest(ATransfer::ProtocolError error)
{
    closeFile();
    emit doRequestFinished(ATransfer(m_Job, error, noRequestStatus()));
}

// ---- log ----------------------------------------------------------------------

void CDAV2::getLog(const CTransferUrl &spaceUrl, const QString &logPosition, const CPath &folder, int logPageSize)
{
    // The job is set before the checks, because finishBeforeRequest labels its result with m_Job.
    startJob(ATransfer::eGetLog);
    if (logPageSize <= 0) {
        ZQ_ASSERT(logPageSize > 0);
        finishBeforeRequest(ATransfer::eProtocolWritingDestination);
        return;
    }
    m_MessageFolder = folder;
    quint64 position = 0;
    if (!readPosition(logPosition, position)) {
        ZQ_CRITICAL << "unreadable log position" << logPosition;
        finishBeforeRequest(ATransfer::eProtocolReadingSource);
        return;
    }
    m_LogPosition = position;
    if (folder.isEmpty() || !CFile::ensureDirectory(folder)) {
        ZQ_CRITICAL << "could not create the message folder" << folder.toString();
        finishBeforeRequest(ATransfer::eProtocolWritingDestination);
        return;
    }
    // The cap is passed on for each log read, so a changed limit takes effect with the next
    // getLog.
    m_WebDAV->setMaxReplySize(maxSlotSize());
    m_WebDAV->download(messageUrl(spaceUrl, position, logPageSize));
}

void CDAV2::finishGetLog(const ATransfer &result)
{
    const int status = result.getHttpStatusCode();
    // Only a 2xx reply counts as an oversized slot; a long body under another status goes on to
    // the checks below. The digest is taken from this text and not from the body, so reading an
    // oversized slot again under the same limit gives the same digest.
    if (m_WebDAV->isReplyTooLarge() && status >= 200 && status <= 299) {
        const ATransfer::ProtocolError error =
            unreadableSlot("larger than the limit of " + QByteArray::number(maxSlotSize()) + " bytes");
        emit doRequestFinished(ATransfer(m_Job, error, result.getHttpStatus()));
        return;
    }
    // A missing slot is passed on unchanged: there is no message to parse, and it must not be
    // taken for an unreadable one.
    if (result.isError() || result.getNetworkError() == QNetworkReply::ContentNotFoundError) {
        emit doRequestFinished(result);
        return;
    }
    const ATransfer::ProtocolError error = storeFetchedMessage();
    if (error != ATransfer::eProtocolNoError) {
        m_MessageID.clear();
        m_SlotRead = false;
        emit doRequestFinished(ATransfer(m_Job, error, noRequestStatus()));
        return;
    }
    emit doRequestFinished(result);
}

// The SHA-256 digest lets the caller see, through unreadableLogEntry, whether a later read found
// the same content. m_SlotRead stays false, so getLogMessage offers no next position and the log
// does not move on.
ATransfer::ProtocolError CDAV2::unreadableSlot(const QByteArray &held)
{
    m_UnreadableDigest = QCryptographicHash::hash(held, QCryptographicHash::Sha256);
    ZQ_CRITICAL << "the log slot at" << m_LogPosition << "holds no readable message (" << held.size()
                << "bytes); it is read again";
    return ATransfer::eProtocolCorrupted;
}

// Splits one slot at its first semicolon and writes the bytes after it to a file named by the id.
// "1.0,XX,<id>;a;b" gives three header fields and the content "a;b". A damaged slot yields
// eProtocolCorrupted and a digest, while a failed local write yields eProtocolWritingDestination
// without one, since the slot itself may be readable.
ATransfer::ProtocolError CDAV2::storeFetchedMessage()
{
    const QByteArray data = m_WebDAV->getReplyData();
    if (data.isEmpty()) {
        ZQ_CRITICAL << "got empty message";
        return unreadableSlot(data);
    }
    const int separator = data.indexOf(';');
    // Without a semicolon the whole reply is taken as the header. If that still gives three
    // fields, the next check catches the missing content.
    const QByteArray header = separator < 0 ? data : data.left(separator);
    const QList<QByteArray> fields = header.split(',');
    if (fields.size() != 3) {
        ZQ_CRITICAL << "wrong Message-Format!" << QString::fromLatin1(data.left(50).toPercentEncoding());
        return unreadableSlot(data);
    }
    if (separator < 0 || separator + 1 >= data.size()) {
        ZQ_CRITICAL << "no content in message" << QString::fromLatin1(header.toPercentEncoding());
        return unreadableSlot(data);
    }
    // The id names a local file: only the global-id form inside the folder.
    // A slot with another id is unreadable; the poller passes it over only
    // under its rule for damaged slots.
    const QString globalID = QString::fromUtf8(fields.at(2));
    const CPath target = globalIDFilePath(m_MessageFolder, globalID);
    if (target.isEmpty()) {
        ZQ_CRITICAL << "message id is no global id, the message at" << m_LogPosition << "is not read:"
                    << QString::fromLatin1(fields.at(2).left(50).toPercentEncoding());
        return unreadableSlot(data);
    }
    QString errorText;
    if (!CAtomicFile::write(target, data.constData() + separator + 1, data.size() - separator - 1,
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner, &errorText)) {
        ZQ_CRITICAL << "Could not open " << target.toString() << errorText;
        return ATransfer::eProtocolWritingDestination;
    }
    // Set only after the write has succeeded, so getLogMessage names no message whose file was not
    // stored.
    m_MessageID = fields.at(2);
    m_SlotRead = true;
    return ATransfer::eProtocolNoError;
}

// Gives three empty values unless the last getLog stored a message. After a read at position 41 it
// gives "41", "42" and the message id.
void CDAV2::getLogMessage(QString &messagePosition, QString &nextPosition, QByteArray &globalID)
{
    messagePosition.clear();
    nextPosition.clear();
    globalID.clear();
    if (!m_SlotRead)
        return;
    globalID = m_MessageID;
    messagePosition = QString::number(m_LogPosition);
    nextPosition = QString::number(m_LogPosition + 1);
}

void CDAV2::putLog(const CPath &messageFile, const CTransferUrl &spaceUrl, const QString &logPosition,
                   int logPageSize)
{
    startJob(ATransfer::ePutLog);
    quint64 position = 0;
    if (!readPosition(logPosition, position)) {
        ZQ_CRITICAL << "unreadable log position" << logPosition;
        finishBeforeRequest(ATransfer::eProtocolReadingSource);
        return;
    }
    if (logPageSize <= 0) {
        ZQ_ASSERT(logPageSize > 0);
        finishBeforeRequest(ATransfer::eProtocolWritingDestination);
        return;
    }
    // The file's name is the message id; it goes into the header and also names the temporary
    // upload.
    const QString globalID = QFileInfo(messageFile.toString()).fileName();
    if (globalID.size() < 30) {
        ZQ_CRITICAL << "globalID.size() < 30" << globalID;
        finishBeforeRequest(ATransfer::eProtocolReadingSource);
        return;
    }
    if (!isGlobalIDName(globalID)) {
        ZQ_CRITICAL << "message id is no global id" << globalID;
        finishBeforeRequest(ATransfer::eProtocolReadingSource);
        return;
    }
    const CTransferUrl destination = messageUrl(spaceUrl, position, logPageSize);
    CTransferUrl temporary = destination;
    CTransferPath temporaryPath = destination.getPath();
    // Only the last part of the path is replaced, so the temporary file lies in the same page
    // folder as the slot: beside "log/2L/50M" it is "log/2L/<message id>".
    temporaryPath.lastRef() = globalID;
    temporary.setPath(temporaryPath);

    CFile file(messageFile);
    if (!file.open(QIODevice::ReadOnly)) {
        ZQ_CRITICAL << "Could not open " << messageFile.toString() << file.errorString();
        finishBeforeRequest(ATransfer::eProtocolReadingSource);
        return;
    }
    QByteArray data = file.readAll();
    file.close();
    ZQ_ASSERT(!data.isEmpty());
    // Header and content go up as one buffer from memory, so m_File stays null during this job.
    data.prepend(messageHeader(globalID.toUtf8()));
    m_WebDAV->uploadMessage(data, destination, temporary, uint(logPageSize));
}

// ---- blobs --------------------------------------------------------------------

void CDAV2::getBlob(const CTransferUrl &spaceUrl, const QString &blobName, const CPath &folder,
                    CSpace::SpaceServerFlags serverFlags)
{
    Q_UNUSED(serverFlags)
    startJob(ATransfer::eGetBlob);
    // An empty path means the name was refused. The one check covers both the local file and the
    // URL, which is built from the same name.
    m_BlobFilePath = globalIDFilePath(folder, blobName);
    if (m_BlobFilePath.isEmpty()) {
        ZQ_CRITICAL << "refused blob name" << blobName.size() << "characters, for" << folder.toString();
        finishBeforeRequest(ATransfer::eProtocolWritingDestination);
        return;
    }
    m_File = createNewFileForWriting(m_BlobFilePath);
    if (!m_File) {
        finishBeforeRequest(ATransfer::eProtocolWritingDestination);
        return;
    }
    // The engine writes to m_File while this object keeps it; onRequestFinished closes it, and the
    // next startJob or the destructor releases it.
    m_WebDAV->download(blobUrl(spaceUrl, blobName), m_File);
}

void CDAV2::putBlob(const CPath &file, const CTransferUrl &spaceUrl, const QString &blobName, const QByteArray &md5,
                    bool published, CSpace::SpaceServerFlags serverFlags)
{
    Q_UNUSED(md5)
    Q_UNUSED(published)
    Q_UNUSED(serverFlags)
    startJob(ATransfer::ePutBlob);
    if (!isGlobalIDName(blobName)) {
        ZQ_CRITICAL << "refused blob name" << blobName.size() << "characters";
        finishBeforeRequest(ATransfer::eProtocolReadingSource);
        return;
    }
    m_File = createNewFileForReading(file);
    if (!m_File) {
        finishBeforeRequest(ATransfer::eProtocolReadingSource);
        return;
    }
    m_WebDAV->uploadBlob(m_File, blobUrl(spaceUrl, blobName));
}

void CDAV2::deleteBlob(const CTransferUrl &spaceUrl, const QString &blobName, bool published,
                       CSpace::SpaceServerFlags serverFlags)
{
    Q_UNUSED(published)
    Q_UNUSED(serverFlags)
    startJob(ATransfer::eDeleteBlob);
    if (!isGlobalIDName(blobName)) {
        ZQ_CRITICAL << "refused blob name" << blobName.size() << "characters";
        finishBeforeRequest(ATransfer::eProtocolReadingSource);
        return;
    }
    m_WebDAV->del(blobUrl(spaceUrl, blobName));
}

// Answers at once without starting a job. Published blobs and names that are no global ids get an
// empty URL.
CTransferUrl CDAV2::getBlobUrl(const CTransferUrl &spaceUrl, const QString &blobName, bool published,
                               CSpace::SpaceServerFlags serverFlags)
{
    Q_UNUSED(serverFlags)
    if (published || !isGlobalIDName(blobName))
        return CTransferUrl();
    return blobUrl(spaceUrl, blobName);
}

// ---- Spaces -------------------------------------------------------------------

void CDAV2::createSpace(int deviceID, CTransferUrl serverUrl, int repositoryID, QString contract, QString title,
                        quint32 sizeEstimate, QString serverKeyName, QString userName, QString email,
                        QString language, int endUserID)
{
    Q_UNUSED(deviceID)
    Q_UNUSED(repositoryID)
    Q_UNUSED(contract)
    Q_UNUSED(sizeEstimate)
    Q_UNUSED(serverKeyName)
    Q_UNUSED(userName)
    Q_UNUSED(email)
    Q_UNUSED(language)
    Q_UNUSED(endUserID)
    startJob(ATransfer::eCreateSpace);
    // The title is one folder name on the server.
    if (title.isEmpty() || title == QLatin1String(".") || title == QLatin1String("..")
        || title.contains(QLatin1Char('/')) || title.contains(QLatin1Char('\\'))) {
        ZQ_CRITICAL << "refused Space folder name" << title;
        finishBeforeRequest(ATransfer::eProtocolReadingSource);
        return;
    }
    QString path = serverUrl.getPath().toString();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // Stored before the request runs and not cleared on failure, so a caller must go by the job's
    // result before using it. Server path "/dav" and title "Team" give "/dav/Team/".
    m_CreatedSpaceUrl = withPath(serverUrl, path + title + QLatin1Char('/'));
    m_WebDAV->createSpace(m_CreatedSpaceUrl);
}

void CDAV2::getCreatedSpaceUrl(CTransferUrl &url)
{
    url = m_CreatedSpaceUrl;
}

// Erases nothing: the folder is moved to a sibling, for example from "/dav/Team/" to
// "/dav/Team_deleted/".
void CDAV2::deleteSpace(const CTransferUrl &spaceUrl)
{
    startJob(ATransfer::eDeleteSpace);
    const QString folder = spaceFolder(spaceUrl);
    // Without a folder name the move would be aimed at the server's root.
    if (folder.isEmpty()) {
        ZQ_CRITICAL << "deleteSpace: the URL names no Space folder";
        finishBeforeRequest(ATransfer::eProtocolReadingSource);
        return;
    }
    // Source and target both follow the closing slash of the given URL, so the two paths have the
    // same form.
    const bool slash = spaceUrl.getPath().endsWithSlash();
    const CTransferUrl source = withPath(spaceUrl, folder + (slash ? QStringLiteral("/") : QString()));
    const CTransferUrl target =
        withPath(spaceUrl, folder + QStringLiteral("_deleted") + (slash ? QStringLiteral("/") : QString()));
    m_WebDAV->move(source, target);
}

// ---- requests -----------------------------------------------------------------

bool CDAV2::isRequestFinished()
{
    // False before the first job. m_Job is not set back to eNoJob afterwards, so from then on the
    // engine alone decides, and a job refused before its request counts as finished.
    return m_Job != ATransfer::eNoJob && !m_WebDAV->isRunning();
}

void CDAV2::abort()
{
    m_WebDAV->abort();
}

void CDAV2::onRequestFinished(bool error)
{
    const QList<ATransfer> results = m_WebDAV->getResults(m_Job);
    // The last result stands for the whole job. Without one, a bare result of the job's type is
    // used, so that the signal still goes out.
    ATransfer result = results.isEmpty() ? ATransfer(m_Job) : results.last();
    // Closed before the size is read below and before listeners run, so that buffered data has
    // reached the file.
    if (m_File)
        m_File->close();
    if (m_Job == ATransfer::eGetLog) {
        finishGetLog(result);
        return;
    }
    if (!error && !result.isError()) {
        switch (m_Job) {
        case ATransfer::eGetBlob:
            // An empty blob is only logged; the job still ends as a success.
            if (QFileInfo(m_BlobFilePath.toString()).size() == 0)
                ZQ_WARNING << "dest file is empty" << m_BlobFilePath.toString();
            break;
        case ATransfer::ePutLog:
        case ATransfer::ePutBlob:
        case ATransfer::eCreateSpace:
        case ATransfer::eDeleteSpace:
        case ATransfer::eDeleteBlob:
            break;
        default:
            ZQ_CRITICAL << "unkown jobtype" << m_Job;
            break;
        }
        emit doRequestFinished(result);
        return;
    }
    if (error && !result.isError() && result.getProtocolError() == ATransfer::eProtocolNoError) {
        // The machine failed without a failed reply: never a success.
        result.setProtocolError(ATransfer::eProtocolCorrupted);
    }
    // A 404 still reaches the caller in the result; only the warning is left out.
    if (result.getHttpStatusCode() != 404)
        ZQ_WARNING << "WebDAV job failed" << m_Job << result;
    emit doRequestFinished(result);
}
