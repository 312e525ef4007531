/*
 * Carries a support request from the data set by the dialog to the posted form. After the setters,
 * onStart() makes the transfer and zip objects, onProcess() builds the archive, onSend() posts it,
 * and onFinished() or onAbort() removes the archive and the zipper. m_RequestMutex covers the
 * request's data and stays locked while onProcess() and onSend() run; m_ZipperMutex guards the
 * making and deleting of the zipper against an abort from another thread. onStart() must come
 * first, since packing and sending fail without its objects.
 */
#include "gui/CZQLogFilesSender.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QUrl>

#include "core/CGlobal.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CSettings.h"
#include "misc/CZipper.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CMultipartFormData.h"
#include "transfer/CTransferUrl.h"
#include "transfer/CWebDAV2.h"

// buildForm() separates the parts with this text and sendLogFiles() hands the same text to the
// transfer; the two must match or the receiver can't find the parts.
const QByteArray CZQLogFilesSender::Boundary("---------------------------7da292a20dc");
const QString CZQLogFilesSender::UploadFileName(QStringLiteral("korvalink-logs.zip"));

namespace {

const QByteArray LineEnd("\r\n");
// As long as the title line in writeInfoFile(), 37 characters.
const QByteArray Dashes(37, '-');

// Pads to the longest label, "Registration Email:" with 19 characters, so the values line up:
// "Version:" has 8 and gets 11 blanks before the tab.
QByteArray infoLine(const char *label, const QString &value)
{
    return QByteArray(label).leftJustified(19, ' ') + '\t' + value.toUtf8() + LineEnd;
}

// The result goes into info.txt: user:pw@host is written as user@host. Text that QUrl can't parse
// comes back unchanged.
QString withoutPassword(const QString &url)
{
    const QUrl parsed(url);
    return parsed.isValid() ? parsed.toString(QUrl::RemovePassword) : url;
}

} // namespace

CZQLogFilesSender::CZQLogFilesSender() = default;

// Deletes the zipper and the archive through cleanUp(). m_Http is a QPointer, so it is null here
// if the deferred delete of abortUpload() has already run, and deleting null does nothing.
CZQLogFilesSender::~CZQLogFilesSender()
{
    cleanUp();
    delete m_Http;
}

// Each setter takes the request mutex, so a call made while onProcess() or onSend() runs waits
// until that slot is done.
#define ZQ_SENDER_SETTER(name, type, member)                                                                           \
    void CZQLogFilesSender::name(type value)                                                                           \
    {                                                                                                                  \
        QMutexLocker locker(&m_RequestMutex);                                                                          \
        member = value;                                                                                                \
    }
ZQ_SENDER_SETTER(setZipFileName, const QString &, m_ZipFileName)
ZQ_SENDER_SETTER(setDescription, const QString &, m_Description)
ZQ_SENDER_SETTER(setLanguage, const QString &, m_Language)
ZQ_SENDER_SETTER(setOperatingSystem, const QString &, m_OperatingSystem)
ZQ_SENDER_SETTER(setUsb, bool, m_Usb)
ZQ_SENDER_SETTER(setVersion, const QString &, m_Version)
ZQ_SENDER_SETTER(setLastVersion, const QString &, m_LastVersion)
ZQ_SENDER_SETTER(setUserName, const QString &, m_UserName)
ZQ_SENDER_SETTER(setDeviceName, const QString &, m_DeviceName)
ZQ_SENDER_SETTER(setRegistrationEmail, const QString &, m_RegistrationEmail)
ZQ_SENDER_SETTER(setContactPerson, const QString &, m_ContactPerson)
ZQ_SENDER_SETTER(setContactEmail, const QString &, m_ContactEmail)
ZQ_SENDER_SETTER(setContactTel, const QString &, m_ContactTel)
ZQ_SENDER_SETTER(setSpaceUrls, const QStringList &, m_SpaceUrls)
ZQ_SENDER_SETTER(setAttachments, const QList<CPath> &, m_Attachments)
ZQ_SENDER_SETTER(setIncludeLogs, bool, m_IncludeLogs)
#undef ZQ_SENDER_SETTER

void CZQLogFilesSender::reset()
{
    QMutexLocker locker(&m_RequestMutex);
    for (QString *text : { &m_ZipFileName, &m_Description, &m_Language, &m_OperatingSystem, &m_Version,
                           &m_LastVersion, &m_UserName, &m_DeviceName, &m_RegistrationEmail, &m_ContactPerson,
                           &m_ContactEmail, &m_ContactTel })
        text->clear();
    m_SpaceUrls.clear();
    m_Attachments.clear();
    m_Usb = false;
    m_IncludeLogs = true;
}

void CZQLogFilesSender::abortZip()
{
    // Takes only the zipper mutex: prepareLogs() runs with the request mutex locked, so waiting
    // for that one would hold the abort back until packing is over. The lock also keeps cleanUp()
    // from deleting the zipper between the test and the call.
    QMutexLocker locker(&m_ZipperMutex);
    if (m_Zipper)
        m_Zipper->abort();
}

void CZQLogFilesSender::abortUpload()
{
    // Deleted by the worker thread: a deferred delete still runs when the
    // thread finishes, and the protocol's destructor aborts its request.
    QMutexLocker locker(&m_ZipperMutex);
    if (m_Http)
        m_Http->deleteLater();
}

CPath CZQLogFilesSender::archivePath() const
{
    QMutexLocker locker(&m_RequestMutex);
    return archivePathLocked();
}

// The caller must already hold m_RequestMutex. It isn't recursive, so calling archivePath() from
// prepareLogs() or sendLogFiles() would deadlock.
CPath CZQLogFilesSender::archivePathLocked() const
{
    return sSettings()->getLogsForSendPath().childPath(m_ZipFileName);
}

void CZQLogFilesSender::onStart()
{
    // Made here, so that the protocol and its state machine belong to the
    // worker thread.
    QMutexLocker httpLocker(&m_ZipperMutex);
    if (!m_Http)
        m_Http = new CWebDAV2;
    httpLocker.unlock();
    bool connect_result = connect(m_Http, &CHttpProtocol::requestFinished, this, &CZQLogFilesSender::onRequestFinished);
    ZQ_ASSERT(connect_result);
    connect_result = connect(m_Http, &CHttpProtocol::uploadProgress, this, &CZQLogFilesSender::uploadProgress);
    ZQ_ASSERT(connect_result);
    QMutexLocker locker(&m_ZipperMutex);
    // cleanUp() deletes the zipper after a request, so the next start makes and connects a new
    // one.
    if (!m_Zipper) {
        m_Zipper = new CZipper(this);
        connect_result = connect(m_Zipper, &CZipper::zipProgress, this, &CZQLogFilesSender::zipProgress);
        ZQ_ASSERT(connect_result);
        connect_result = connect(m_Zipper, &CZipper::error, this, &CZQLogFilesSender::zipError);
        ZQ_ASSERT(connect_result);
    }
    locker.unlock();
    emit started();
}

void CZQLogFilesSender::onProcess()
{
    // The lock lasts for the whole packing, signals included, so a slot connected directly to them
    // must not call a setter or archivePath().
    QMutexLocker locker(&m_RequestMutex);
    if (m_IncludeLogs)
        prepareLogs();
}

// Replaces the info.txt of the last request. Errors are only logged, and prepareLogs() goes on to
// pack the folder.
void CZQLogFilesSender::writeInfoFile()
{
    QFile file(sSettings()->getLogsPath().childPath(QStringLiteral("info.txt")).toString());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ZQ_CRITICAL << "failed to create" << file.fileName() << file.errorString();
        return;
    }
    QByteArray text = Dashes + LineEnd + "Korvalink Support Request Information" + LineEnd + Dashes + LineEnd;
    text += infoLine("Version:", m_Version);
    text += infoLine("Last Version:", m_LastVersion);
    text += infoLine("Operating System:", m_OperatingSystem);
    text += infoLine("USB:", m_Usb ? QStringLiteral("true") : QStringLiteral("false"));
    text += infoLine("Language:", m_Language);
    text += infoLine("Device Name:", m_DeviceName);
    text += infoLine("User Name:", m_UserName);
    text += infoLine("Registration Email:", m_RegistrationEmail);
    QStringList urls;
    for (const QString &url : qAsConst(m_SpaceUrls))
        urls << withoutPassword(url);
    // chopped(2) takes off the line end that infoLine() adds, and one is put back before the list.
    // Two URLs give the label line, then each URL on a line of its own behind a tab.
    text += infoLine("Space URLS:", QString()).chopped(2) + LineEnd + '\t' + urls.join(QStringLiteral("\r\n\t")).toUtf8()
        + LineEnd;
    text += Dashes + LineEnd;
    if (file.write(text) != text.size())
        ZQ_CRITICAL << "failed to write" << file.fileName() << file.errorString();
    file.close();
}

bool CZQLogFilesSender::prepareLogs()
{
    emit preparing();
    emit zipStarted();
    writeInfoFile();
    const CPath logs = sSettings()->getLogsPath();
    const CPath sendFolder = sSettings()->getLogsForSendPath();
    CDir dir;
    if (!QDir(logs.toString()).exists())
        dir.mkpath(logs);
    if (!QDir(sendFolder.toString()).exists())
        dir.mkpath(sendFolder);
    const CPath archive = archivePathLocked();
    // The logs start the archive with false as the last argument; the attachments below follow
    // with true into the same file. Before onStart() the zipper is null, which counts as a failure
    // here.
    if (!m_Zipper || !m_Zipper->zip(logs, archive, false)) {
        ZQ_CRITICAL << "failed to zip" << logs.toString();
        return false;
    }
    for (const CPath &attachment : qAsConst(m_Attachments)) {
        // An attachment that has vanished since it was chosen is left out without failing the
        // request.
        if (!CFileInfo(attachment).exists())
            continue;
        if (!m_Zipper->zip(attachment, archive, true)) {
            ZQ_CRITICAL << "failed to zip" << attachment.toString();
            return false;
        }
    }
    emit zipFinished();
    return true;
}

void CZQLogFilesSender::onSend()
{
    QMutexLocker locker(&m_RequestMutex);
    // Reports only a request that was not handed to the transfer; the outcome of an upload comes
    // through onRequestFinished().
    if (!sendLogFiles())
        emit sendLogsFailed();
}

bool CZQLogFilesSender::sendLogFiles()
{
    QByteArray archive;
    if (m_IncludeLogs) {
        QFile file(archivePathLocked().toString());
        if (!file.open(QIODevice::ReadOnly)) {
            ZQ_WARNING << "cannot read the support archive" << file.fileName() << file.errorString();
            if (m_Http)
                m_Http->abort();
            return false;
        }
        archive = file.readAll();
        file.close();
    }
    QByteArray body;
    if (!buildForm(archive, &body))
        return false;
    if (!m_Http)
        return false;
    emit sending();
    m_Http->uploadSupportForm(CMultipartFormData::fromBody(Boundary, body), CTransferUrl::getLogUploadUrl());
    return true;
}

// The form body as the log-upload service reads it. A value holding the
// boundary text could end its part early and forge fields: such a request
// is refused.
bool CZQLogFilesSender::buildForm(const QByteArray &archive, QByteArray *body) const
{
    // Contact person, phone and description are HTML-escaped here, ahead of the boundary check
    // below, so the check sees the text that is sent.
    const QPair<const char *, QString> fields[] = {
        { "OS", m_OperatingSystem },
        { "version", m_Version },
        { "lastVersion", m_LastVersion },
        { "userName", m_UserName },
        { "deviceName", m_DeviceName },
        { "registrationEmail", m_RegistrationEmail },
        { "contactPerson", m_ContactPerson.toHtmlEscaped() },
        { "contactEmail", m_ContactEmail },
        { "contactTel", m_ContactTel.toHtmlEscaped() },
        { "language", m_Language },
        { "usb", m_Usb ? QStringLiteral("true") : QStringLiteral("false") },
        { "description", m_Description.toHtmlEscaped() },
        { "sentByZQClient", QStringLiteral("yes") },
    };
    const QString boundaryText = QString::fromLatin1(Boundary);
    const QByteArray delimiter = "--" + Boundary;
    // On a refusal body keeps the parts written so far, so the caller must drop it when false
    // comes back.
    body->clear();
    for (const auto &field : fields) {
        if (field.second.contains(boundaryText)) {
            ZQ_WARNING << "support request refused: the field" << field.first << "holds the form's boundary";
            return false;
        }
        *body += delimiter + LineEnd + "Content-Disposition: form-data; name=\"" + field.first + '"' + LineEnd + LineEnd
            + field.second.toUtf8() + LineEnd;
    }
    if (m_IncludeLogs) {
        *body += delimiter + LineEnd + "Content-Disposition: form-data; name=\"fileUpload_1\"; filename=\""
            + UploadFileName.toUtf8() + '"' + LineEnd + "Content-Type: application/zip" + LineEnd + LineEnd + archive
            + LineEnd;
    }
    *body += delimiter + "--";
    return true;
}

void CZQLogFilesSender::onRequestFinished(bool error)
{
    const CHTTPImpl::CStatus status = m_Http->getStatus();
    ZQ_LOG << "support request finished:" << status;
    emit doRequestFinished(error, status);
}

void CZQLogFilesSender::cleanUp()
{
    // archivePath() locks and frees the request mutex itself, so it has to come before the lock
    // further down.
    const CPath archive = archivePath();
    if (!archive.getName().isEmpty() && QFile::exists(archive.toString()))
        CFile::remove(archive);
    {
        // The inner block frees the zipper mutex before the request mutex is taken, so this method
        // never holds both.
        QMutexLocker locker(&m_ZipperMutex);
        delete m_Zipper;
        m_Zipper = nullptr;
    }
    QMutexLocker locker(&m_RequestMutex);
    m_Attachments.clear();
}

void CZQLogFilesSender::onAbort()
{
    cleanUp();
    emit aborted();
}

void CZQLogFilesSender::onFinished()
{
    cleanUp();
    emit finished();
}
