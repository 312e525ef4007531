/*
 * Carries out the log, blob and Space jobs of a host server by building their URLs and handing
 * them to one CHostServerProtocol. A job begins with startJob, which clears what the previous one
 * left, and its replies come back through onRequestFinished, which chooses the result to emit.
 * Creating a Space of a type other than eZQP goes through ICoreRegServer instead and ends within
 * the call. Downloaded log bytes stay in a temporary file, and m_BufferPosition tells which page
 * and offset its first byte stands for, so getLog can serve later records without a request. The
 * record found and the URL of a created Space are fetched separately, after the job has finished.
 */
#include "transfer/CZQ2Protocol.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>

#include "core/ICoreRegServer.h"
#include "cryptography/CSAESWrapper.h"
#include "fs/CFile.h"
#include "misc/CClientVersion.h"
#include "misc/CXMLReader.h"
#include "misc/GlobalIDName.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CHostServerProtocol.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CLogMessage.h"
#include "transfer/CTempFileHandler.h"

namespace {

CHTTPImpl::CStatus noRequestStatus()
{
    // Without this error value, a job that ended before any request would carry a status that
    // names no network failure.
    CHTTPImpl::CStatus status;
    status.networkError = CHTTPImpl::NoReplyError;
    return status;
}

// The element encoding of command values: plain UTF-8 when the text holds no
// special character, else a CDATA section, else entities.
QByteArray encodedText(const QString &value)
{
    static const QString special = QStringLiteral("<&>\"'");
    bool hasSpecial = false;
    for (const QChar c : value)
        hasSpecial = hasSpecial || special.contains(c);
    if (!hasSpecial)
        return value.toUtf8();
    // A "]]>" inside the text would close the CDATA section early, so such text falls through to
    // entities: "a]]>b" becomes "a]]&gt;b", while "a<b" becomes "<![CDATA[a<b]]>".
    if (!value.contains(QLatin1String("]]>")))
        return "<![CDATA[" + value.toUtf8() + "]]>";
    QString escaped = value;
    // The ampersand has to be replaced first; done later, it would turn the "&lt;" of an earlier
    // replacement into "&amp;lt;".
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    escaped.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    escaped.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return escaped.toUtf8();
}

// The URL text of a created Space as a host-server URL of the given type; a
// plain http(s) text takes the type's scheme. Invalid when it is neither.
CTransferUrl createdSpaceUrl(const QString &text, CTransferUrl::Type type)
{
    QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return CTransferUrl();
    const QString scheme = url.scheme().toLower();
    // For eZQ2, "http" becomes "zq2" and "https" becomes "zq2s"; for eZQP the results are "zqp"
    // and "zqps". Other schemes stay as they are and are judged by the type check below.
    const QString plain = type == CTransferUrl::eZQ2 ? QStringLiteral("zq2") : QStringLiteral("zqp");
    if (scheme == QLatin1String("http"))
        url.setScheme(plain);
    else if (scheme == QLatin1String("https"))
        url.setScheme(plain + QLatin1Char('s'));
    const CTransferUrl result(url);
    // The type must match the one asked for, so a personal server's URL is not accepted where a
    // hosting server's is expected, or the reverse.
    if (result.getType() != type || !result.isValid())
        return CTransferUrl();
    return result;
}

// A blob is a global id; a published file "<global id>/<one component>".
bool isAcceptedBlobName(const QString &name, bool published)
{
    if (!published)
        return isGlobalIDName(name);
    // The slash must follow at least one character. Without a slash indexOf gives -1, so a bare
    // global id is refused as a published name.
    const int slash = name.indexOf(QLatin1Char('/'));
    return slash > 0 && CHostTransfer::isValidPublishedName(name.left(slash), name.mid(slash + 1));
}

QString withoutUserInfo(const CTransferUrl &url)
{
    return url.asString(CTransferUrl::eAllParts & ~(CTransferUrl::eUserName | CTransferUrl::ePassword));
}

} // namespace

CZQ2Protocol::CZQ2Protocol()
    : m_Protocol(std::make_unique<CHostServerProtocol>())
{
    // The results are chained, so after one failed connection the following ones are not attempted
    // and the assertion reports it.
    bool ok = connect(m_Protocol.get(), &CHttpProtocol::requestFinished, this, &CZQ2Protocol::onRequestFinished);
    ok = ok && connect(m_Protocol.get(), &CHttpProtocol::downloadProgress, this, &ATransferProtocol::doDownloadProgress);
    ok = ok && connect(m_Protocol.get(), &CHttpProtocol::uploadProgress, this, &ATransferProtocol::doUploadProgress);
    ZQ_ASSERT(ok);
    m_GetLogBuffer = CTempFileHandler::instance()->createTempFile();
}

CZQ2Protocol::~CZQ2Protocol()
{
    // The protocol object goes first because it was handed the raw m_File pointer; the file is
    // closed and released only once nothing there can use it.
    m_Protocol.reset();
    closeFile();
}

// ---- URLs ---------------------------------------------------------------------

CTransferUrl CZQ2Protocol::spaceBaseUrl(const CTransferUrl &spaceUrl)
{
    CTransferUrl url = spaceUrl;
    // The user name becomes the last path segment with exactly one slash added if needed:
    // "/spaces" and "/spaces/" with user "abc" both give "/spaces/abc".
    QString path = spaceUrl.getPath().toString();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += spaceUrl.getUserName();
    url.setPath(CTransferPath(path));
    return url;
}

namespace {

CTransferUrl belowBase(const CTransferUrl &spaceUrl, const QString &relative)
{
    CTransferUrl url = CZQ2Protocol::spaceBaseUrl(spaceUrl);
    url.setPath(CTransferPath(url.getPath().toString() + QLatin1Char('/') + relative));
    return url;
}

} // namespace

CTransferUrl CZQ2Protocol::numberedPageUrl(const CTransferUrl &spaceUrl, qint64 page)
{
    // Page 3 of that Space is "/spaces/abc/protolog/3.log".
    return belowBase(spaceUrl, QStringLiteral("protolog/%1.log").arg(page));
}

CTransferUrl CZQ2Protocol::openPageUrl(const CTransferUrl &spaceUrl)
{
    // This page has a fixed name instead of a number. putLog appends to it, and getLog passes it
    // along with the numbered page.
    return belowBase(spaceUrl, QStringLiteral("protolog/last.log"));
}

CTransferUrl CZQ2Protocol::blobUrl(const CTransferUrl &spaceUrl, const QString &name, int area, bool secure)
{
    ZQ_ASSERT(!name.isEmpty());
    // An area other than 0 or 1 yields the base URL of the Space, and the name is ignored.
    if (area != 0 && area != 1)
        return spaceBaseUrl(spaceUrl);
    CTransferUrl result = belowBase(spaceUrl, (area == 0 ? QStringLiteral("data/") : QStringLiteral("public/")) + name);
    // Only published files of an eZQ2 Space change their scheme; for area 0 or an eZQP Space the
    // secure flag has no effect.
    if (area == 1 && secure && spaceUrl.getType() == CTransferUrl::eZQ2) {
        QUrl url = result.getUrl();
        url.setScheme(QStringLiteral("zq2s"));
        result = CTransferUrl(url);
    }
    ZQ_ASSERT(result.isValid());
    return result;
}

// ---- jobs ---------------------------------------------------------------------

void CZQ2Protocol::closeFile()
{
    if (!m_File)
        return;
    m_File->close();
    // Deletion waits for the event loop, so code further up the stack does not lose the object
    // while it is still running.
    m_File->deleteLater();
    m_File = nullptr;
}

void CZQ2Protocol::startJob(ATransfer::Job job)
{
    // Only the state of a single job is reset. The log buffer and m_BufferPosition survive on
    // purpose, because the next getLog may find its record there.
    m_Job = job;
    closeFile();
    m_BlobFilePath = CPath();
    m_MessageFolder = CPath();
    // Cleared so that getLogMessage cannot report the record of an earlier job after this one
    // fails.
    m_MessagePosition = CLogPosition();
    m_MessageID.clear();
    m_NextPosition = CLogPosition();
}

void CZQ2Protocol::finishBeforeRequest(ATransfer::ProtocolError error)
{
    closeFile();
    // The signal is emitted inside the caller's own call, so directly connected receivers run
    // before the job method returns.
    emit doRequestFinished(ATransfer(m_Job, error, noRequestStatus()));
}

void CZQ2Protocol::replaceLogBuffer()
{
    // The assignment destroys the old temporary file and its bytes. m_BufferPosition is not
    // touched here; getLog sets it anew before it starts a download.
    m_GetLogBuffer = CTempFileHandler::instance()->createTempFile();
}

void CZQ2Protocol::getLog(const CTransferUrl &spaceUrl, const QString &logPosition, const CPath &folder,
                          int logPageSize)
{
    Q_UNUSED(logPageSize)
    startJob(ATransfer::eGetLog);
    // An empty position string means the beginning of the log, page 0 at offset 0.
    CLogPosition position(0, 0);
    if (!logPosition.isEmpty()) {
        position = CLogPosition::fromString(logPosition);
        if (position.page() < 0 || position.offset() < 0) {
            ZQ_CRITICAL << "unreadable log position" << logPosition;
            finishBeforeRequest(ATransfer::eProtocolCorrupted);
            return;
        }
    }
    m_MessageFolder = folder;

    QTemporaryFile *buffer = m_GetLogBuffer.get();
    const qint64 bufferEnd = buffer ? m_BufferPosition.offset() + buffer->size() : 0;
    // The buffer serves the request if it holds the same page, starts no later than the wanted
    // offset and reaches the record's end. With a buffer start of 1000 and 500 bytes, offset 1200
    // with length 300 fits exactly up to 1500, while length 301 needs a download. If the length is
    // absent or shorter than a frame, the end is not checked and the scan itself decides.
    if (buffer && !buffer->fileName().isEmpty() && buffer->isOpen() && m_BufferPosition.page() == position.page()
        && m_BufferPosition.offset() <= position.offset()
        && (!position.hasLength() || position.length() < CLogMessage::FrameSize
            || bufferEnd >= position.offset() + position.length())) {
        // The file offset is relative to the buffer's start: position 1200 in a buffer starting at
        // 1000 is byte 200.
        if (buffer->seek(position.offset() - m_BufferPosition.offset())
            && deserializeNextMessage() == ATransfer::eProtocolNoError) {
            emit doRequestFinished(ATransfer(m_Job));
            return;
        }
        // Any scan error, including a record cut off at the buffer's end, discards the buffer, and
        // the record is requested from the server.
        replaceLogBuffer();
    }
    buffer = m_GetLogBuffer.get();
    if (!buffer || (!buffer->isOpen() && !buffer->open())) {
        ZQ_CRITICAL << "unable to open temp file" << (buffer ? buffer->errorString() : QString());
        finishBeforeRequest(ATransfer::eProtocolWritingDestination);
        return;
    }
    // Recorded before polling, because the download starts at this offset and finishGetLog relies
    // on the position when the reply arrives.
    m_BufferPosition = CLogPosition(position.page(), position.offset(), position.length());
    m_Protocol->pollLog(numberedPageUrl(spaceUrl, position.page()), openPageUrl(spaceUrl), buffer,
                        quint64(position.offset()));
}

void CZQ2Protocol::finishGetLog(bool error)
{
    const QList<ATransfer> results = m_Protocol->getResults(m_Job);
    ATransfer result = results.isEmpty() ? ATransfer(m_Job) : results.last();
    // A partial-content reply with the log data wins over later requests.
    for (int i = results.size() - 1; i >= 0; --i) {
        // The search runs backwards, so if several replies qualify, the last of them in the list
        // is taken.
        const ATransfer &candidate = results.at(i);
        if (!candidate.isError() && candidate.getHttpMethod() == QLatin1String("GET")
            && candidate.getHttpStatusCode() != 200) {
            result = candidate;
            break;
        }
    }
    // A failed reply is reported with its own error; the error flag alone, tested next, becomes
    // eProtocolNoData.
    if (result.isError()) {
        // What the buffer holds no longer matches its position: a later
        // getLog must not read it as that page.
        replaceLogBuffer();
        emit doRequestFinished(result);
        return;
    }
    if (error) {
        // The poll failed without a failed reply (no page beyond the
        // position, nothing new): nothing was downloaded, and what the buffer
        // holds belongs to an earlier stretch.
        replaceLogBuffer();
        result.setProtocolError(ATransfer::eProtocolNoData);
        emit doRequestFinished(result);
        return;
    }
    // The poll moved on to the next page, so the buffer now starts there: page 7 at offset 4200
    // becomes page 8 at offset 0.
    if (m_Protocol->isPageChanged())
        m_BufferPosition = CLogPosition(m_BufferPosition.page() + 1, 0);
    QTemporaryFile *buffer = m_GetLogBuffer.get();
    if (!buffer || !buffer->isOpen()) {
        result.setProtocolError(ATransfer::eProtocolWritingDestination);
        emit doRequestFinished(result);
        return;
    }
    // Closing writes out pending data, and reopening puts the read position back at the first
    // byte. A QTemporaryFile keeps its file across close and open as long as the object lives.
    buffer->close();
    if (!buffer->open()) {
        ZQ_CRITICAL << "unable to open temp file" << buffer->errorString();
        result.setProtocolError(ATransfer::eProtocolWritingDestination);
        emit doRequestFinished(result);
        return;
    }
    result.setProtocolError(deserializeNextMessage());
    emit doRequestFinished(result);
}

ATransfer::ProtocolError CZQ2Protocol::deserializeNextMessage()
{
    if (!m_GetLogBuffer)
        return ATransfer::eProtocolWritingDestination;
    // m_BufferPosition describes the buffer's first byte, while the file stands where the caller
    // left it: at the wanted record after the seek in getLog, at the start after finishGetLog
    // reopened it. The last three arguments receive what getLogMessage hands out.
    return CLogMessage::scanNext(*m_GetLogBuffer, m_BufferPosition, m_MessageFolder, m_MessagePosition,
                                 m_MessageID, m_NextPosition);
}

void CZQ2Protocol::getLogMessage(QString &messagePosition, QString &nextPosition, QByteArray &globalID)
{
    // All outputs are emptied first, so an empty string tells the caller that the last job found
    // no such value.
    messagePosition.clear();
    nextPosition.clear();
    globalID.clear();
    if (m_MessagePosition.isValid()) {
        messagePosition = m_MessagePosition.toString();
        globalID = m_MessageID;
    }
    // Tested apart from the message, since a next position can be known even when no message was
    // found.
    if (m_NextPosition.isValid())
        nextPosition = m_NextPosition.toString();
}

void CZQ2Protocol::putLog(const CPath &messageFile, const CTransferUrl &spaceUrl, const QString &logPosition,
                          int logPageSize)
{
    Q_UNUSED(logPosition)
    Q_UNUSED(logPageSize)
    startJob(ATransfer::ePutLog);
    ZQ_ASSERT(!spaceUrl.getPassword().isEmpty());
    ZQ_ASSERT(!spaceUrl.getUserName().isEmpty());
    ZQ_ASSERT(!messageFile.isEmpty());
    // The message file must be named after its global id, because the id written into the record
    // is taken from the file name.
    const QString globalID = QFileInfo(messageFile.toString()).fileName();
    if (globalID.size() < 30 || !isGlobalIDName(globalID)) {
        ZQ_CRITICAL << "globalID.size() < 30" << globalID;
        finishBeforeRequest(ATransfer::eProtocolReadingSource);
        return;
    }
    CFile file(messageFile);
    if (!file.open(QIODevice::ReadOnly)) {
        ZQ_CRITICAL << "Could not open " << messageFile.toString() << file.errorString();
        finishBeforeRequest(ATransfer::eProtocolReadingSource);
        return;
    }
    const QByteArray record = CLogMessage::serialize(globalID.toLatin1(), file.readAll());
    file.close();
    ZQ_ASSERT(!record.isEmpty());
    if (record.isEmpty()) {
        finishBeforeRequest(ATransfer::eProtocolReadingSource);
        return;
    }
    // The record goes to the open page whatever logPosition says; both log parameters are unused
    // here.
    m_Protocol->uploadMessage(record, openPageUrl(spaceUrl));
}

void CZQ2Protocol::getBlob(const CTransferUrl &spaceUrl, const QString &blobName, const CPath &folder,
                           CSpace::SpaceServerFlags serverFlags)
{
    Q_UNUSED(serverFlags)
    startJob(ATransfer::eGetBlob);
    // An empty path means the name was refused. This is checked before a file is created, so a
    // refused name leaves nothing on disk.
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
    // Downloads read from the "data" area only, which is why the secure flag is simply false.
    m_Protocol->downloadBlob(blobUrl(spaceUrl, blobName, 0, false), m_File);
}

void CZQ2Protocol::putBlob(const CPath &file, const CTransferUrl &spaceUrl, const QString &blobName,
                           const QByteArray &md5, bool published, CSpace::SpaceServerFlags serverFlags)
{
    startJob(ATransfer::ePutBlob);
    // The name becomes part of the request URL, so it is checked before the source file is opened.
    if (!isAcceptedBlobName(blobName, published)) {
        ZQ_CRITICAL << "refused blob name" << blobName.size() << "characters";
        finishBeforeRequest(ATransfer::eProtocolReadingSource);
        return;
    }
    m_File = createNewFileForReading(file);
    if (!m_File) {
        finishBeforeRequest(ATransfer::eProtocolReadingSource);
        return;
    }
    const bool secure = serverFlags.testFlag(CSpace::SF_UseHttpsForPublish);
    // A published name "<global id>/a.txt" ends up below "public/", an ordinary blob below
    // "data/". The file must stay open during the upload; onRequestFinished closes it.
    m_Protocol->uploadBlob(m_File, blobUrl(spaceUrl, blobName, published ? 1 : 0, secure), md5);
}

void CZQ2Protocol::deleteBlob(const CTransferUrl &spaceUrl, const QString &blobName, bool published,
                              CSpace::SpaceServerFlags serverFlags)
{
    startJob(ATransfer::eDeleteBlob);
    // The same name rule as in putBlob, so whatever name could be uploaded can also be deleted.
    if (!isAcceptedBlobName(blobName, published)) {
        ZQ_CRITICAL << "refused blob name" << blobName.size() << "characters";
        finishBeforeRequest(ATransfer::eProtocolReadingSource);
        return;
    }
    const bool secure = serverFlags.testFlag(CSpace::SF_UseHttpsForPublish);
    m_Protocol->del(blobUrl(spaceUrl, blobName, published ? 1 : 0, secure));
}

void CZQ2Protocol::createSpace(int deviceID, CTransferUrl serverUrl, int repositoryID, QString contract,
                               QString title, quint32 sizeEstimate, QString serverKeyName, QString userName,
                               QString email, QString language, int endUserID)
{
    startJob(ATransfer::eCreateSpace);
    // Kept beyond this call because readCreatedSpaceReply needs the same password to decrypt the
    // answer.
    m_Password = serverUrl.getPassword();
    if (serverUrl.getType() == CTransferUrl::eZQP) {
        // The title is free text and goes through encodedText; the time is given in UTC with
        // milliseconds.
        const QByteArray command =
            "<?xml version='1.0' encoding='utf-8'?><korvalink><version>1000</version><command>newspace</command>"
            "<requesttime>"
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toUtf8()
            + "</requesttime><space><title>" + encodedText(title) + "</title><version>"
            + CClientVersion().toShortString().toUtf8() + "</version></space></korvalink>";
        QByteArray encrypted;
        if (!CSAESWrapper::encryptWithPassword(m_Password, command, encrypted)) {
            ZQ_CRITICAL << "newspace: the command could not be encrypted";
            finishBeforeRequest(ATransfer::eProtocolReadingSource);
            return;
        }
        // This path ends later, in onRequestFinished, which has the reply decrypted and read.
        m_Protocol->hostServerPost(encrypted, serverUrl);
        return;
    }

    QString reply;
    ICoreRegServer *regServer = ICoreRegServer::current();
    // requestNewSpace returns its status and fills the reply within this call. With no
    // registration server present, the status is NoConnection and the job fails below.
    const int status = regServer ? regServer->requestNewSpace(deviceID, serverUrl, repositoryID, contract, m_Password,
                                                              title, sizeEstimate, serverKeyName, userName, email,
                                                              language, endUserID, reply)
                                 : int(ICoreRegServer::NoConnection);
    if (status != 0) {
        ZQ_CRITICAL << "Error creating space, error code: " << ATransfer::getErrorText(status) << status;
        emit doRequestFinished(ATransfer(m_Job, status, QString(), noRequestStatus()));
        return;
    }
    CXMLReader reader;
    if (!reader.loadInXMLByString(reply)) {
        finishBeforeRequest(ATransfer::eProtocolWritingDestination);
        return;
    }
    const CTransferUrl created = createdSpaceUrl(reader.getValue(QStringLiteral("spaceurl")), CTransferUrl::eZQ2);
    if (created.isEmpty()) {
        ZQ_CRITICAL << "newspace: the reply names no valid Space URL";
        finishBeforeRequest(ATransfer::eProtocolWritingDestination);
        return;
    }
    // Stored before the signal, so a receiver can call getCreatedSpaceUrl at once.
    m_CreatedSpaceUrl = created;
    emit doRequestFinished(ATransfer(m_Job));
}

void CZQ2Protocol::readCreatedSpaceReply(ATransfer &result)
{
    // Each failure below is written into the caller's result as a protocol error. On success the
    // result stays unchanged and only m_CreatedSpaceUrl is set.
    const QByteArray reply = m_Protocol->getReplyData();
    QByteArray plain;
    if (reply.isEmpty()) {
        ZQ_CRITICAL << "newspace: empty reply";
        result.setProtocolError(ATransfer::eProtocolWritingDestination);
        return;
    }
    if (!CSAESWrapper::decryptWithPassword(m_Password, reply, plain)) {
        ZQ_CRITICAL << "newspace: the reply does not decrypt" << reply.size();
        result.setProtocolError(ATransfer::eProtocolWritingDestination);
        return;
    }
    CXMLReader reader;
    if (!reader.loadInXMLByByteArray(plain)) {
        result.setProtocolError(ATransfer::eProtocolWritingDestination);
        return;
    }
    const CTransferUrl created = createdSpaceUrl(reader.getValue(QStringLiteral("spaceurl")), CTransferUrl::eZQP);
    if (created.isEmpty()) {
        ZQ_CRITICAL << "newspace: the reply names no valid Space URL";
        result.setProtocolError(ATransfer::eProtocolWritingDestination);
        return;
    }
    m_CreatedSpaceUrl = created;
}

void CZQ2Protocol::getCreatedSpaceUrl(CTransferUrl &url)
{
    if (url != m_CreatedSpaceUrl)
        url = m_CreatedSpaceUrl;
}

void CZQ2Protocol::deleteSpace(const CTransferUrl &spaceUrl)
{
    startJob(ATransfer::eDeleteSpace);
    m_Protocol->delSpace(spaceBaseUrl(spaceUrl));
}

CTransferUrl CZQ2Protocol::getBlobUrl(const CTransferUrl &spaceUrl, const QString &blobName, bool published,
                                      CSpace::SpaceServerFlags serverFlags)
{
    return blobUrl(spaceUrl, blobName, published ? 1 : 0, serverFlags.testFlag(CSpace::SF_UseHttpsForPublish));
}

bool CZQ2Protocol::isRequestFinished()
{
    // m_Job keeps its value after a job ends, so this is false before the first job and true again
    // as soon as the protocol object stops running.
    return m_Job != ATransfer::eNoJob && !m_Protocol->isRunning();
}

void CZQ2Protocol::abort()
{
    m_Protocol->abort();
}

void CZQ2Protocol::onRequestFinished(bool error)
{
    // Closing flushes the downloaded bytes, so the size check for a blob below sees the complete
    // file. The object itself is released by closeFile when the next job starts.
    if (m_File)
        m_File->close();
    // The log job picks its result by other rules and must also read the buffer, so it leaves
    // here.
    if (m_Job == ATransfer::eGetLog) {
        finishGetLog(error);
        return;
    }
    const QList<ATransfer> results = m_Protocol->getResults(m_Job);
    ATransfer result = results.isEmpty() ? ATransfer(m_Job) : results.last();
    if (error && result.getHostServerErrorCode() == 0 && result.getHostServerStatus() == 0) {
        // The server's verdict (a checksum rejection, a full disk) is the
        // reason of the failure, not the requests that followed it.
        for (int i = results.size() - 2; i >= 0; --i) {
            // The last result was already tested, so the search begins one before it and stops at
            // the latest reply with a server verdict. If there is none, the last result stands.
            const ATransfer &candidate = results.at(i);
            if (candidate.getHostServerErrorCode() != 0 || candidate.getHostServerStatus() != 0) {
                result = candidate;
                break;
            }
        }
    }
    // Without this, receivers would see a failed job as a success, since the result itself holds
    // no error.
    if (error && !result.isError()) {
        // The machine failed without a failed reply (the budget ran out on
        // a reply that was fine, or the operation could not start).
        if (result.getProtocolError() == ATransfer::eProtocolNoError)
            result.setProtocolError(ATransfer::eProtocolCorrupted);
    }
    if (!error && !result.isError()) {
        switch (m_Job) {
        case ATransfer::eGetBlob:
            // An empty blob is only logged; the job still counts as successful.
            if (QFileInfo(m_BlobFilePath.toString()).size() == 0)
                ZQ_WARNING << "dest file is empty" << m_BlobFilePath.toString();
            break;
        case ATransfer::eCreateSpace:
            // The request succeeded, but the job can still fail here if the reply cannot be
            // decrypted or names no usable URL.
            readCreatedSpaceReply(result);
            break;
        case ATransfer::ePutLog:
        case ATransfer::ePutBlob:
        case ATransfer::eDeleteSpace:
        case ATransfer::eDeleteBlob:
            break;
        default:
            ZQ_CRITICAL << "unkown jobtype" << m_Job;
            break;
        }
    }
    emit doRequestFinished(result);
}
