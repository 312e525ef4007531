/*
 * Gathers the outcome of a host-server request (HTTP result, protocol error, the server's own
 * status and error code) into one value and judges it. parseHostServerReply() builds such a value
 * from a reply body, while the constructors and setters build it piece by piece. Where an HTTP
 * status or a protocol error is handed in, applyRedirectRule() runs last, so a redirect overrides
 * the protocol error given. isError() picks the rule that fits the job, and isHostServerError()
 * narrows its answer further. The texts for users come from two tables that are translated at
 * lookup.
 */
#include "transfer/ATransfer.h"

#include <QCoreApplication>
#include <QMetaEnum>

#include "misc/CXMLReader.h"
#include "threading/logging/CLogStream.h"

namespace {

// Holds the untranslated source text: QT_TRANSLATE_NOOP only marks it for extraction, and
// translated() looks it up at each call, so the language in use at that moment applies.
struct ErrorText {
    qint32 code;
    const char *text;
    const char *disambiguation;
};

// Searched from the front by getErrorText(); a code without an entry gets the text "Unknown
// Error".
const ErrorText ErrorTexts[] = {
    { ATransfer::eHostServerErrorFileOrDirNotFound, QT_TRANSLATE_NOOP("ATransfer", "File Not Found."), nullptr },
    { ATransfer::eHostServerErrorUnknownError, QT_TRANSLATE_NOOP("ATransfer", "Unknown Error"), nullptr },
    { ATransfer::eHostServerErrorChecksumFailedOnMD5,
      QT_TRANSLATE_NOOP("ATransfer", "File does not match MD5 checksum"), nullptr },
    { ATransfer::eHostServerErrorChecksumFailedOnPost,
      QT_TRANSLATE_NOOP("ATransfer", "Checksum failed on posted message"), nullptr },
    { ATransfer::eHostServerErrorS3AccessFailed, QT_TRANSLATE_NOOP("ATransfer", "S3 Access Failed"), nullptr },
    { ATransfer::eHostServerErrorServerPanic, QT_TRANSLATE_NOOP("ATransfer", "Server Load Error"), nullptr },
    { ATransfer::eHostServerErrorNetworkError, QT_TRANSLATE_NOOP("ATransfer", "Network Error"), nullptr },
    { ATransfer::eHostServerErrorUnknownHTTPMethod, QT_TRANSLATE_NOOP("ATransfer", "Unknown HTTP Method"), nullptr },
    { ATransfer::eHostServerErrorBadHTTPHeader, QT_TRANSLATE_NOOP("ATransfer", "Bad HTTP Header"), nullptr },
    { ATransfer::eHostServerErrorReceiveTimeout,
      QT_TRANSLATE_NOOP("ATransfer", "Timeout while waiting for request"), nullptr },
    { ATransfer::eHostServerErrorCommServiceNotAvailable,
      QT_TRANSLATE_NOOP("ATransfer", "Service currently not available"), nullptr },
    { ATransfer::eHostServerErrorRepositoryNotFound, QT_TRANSLATE_NOOP("ATransfer", "Repository Not Found"), nullptr },
    { ATransfer::eHostServerErrorPasswordIncorrect, QT_TRANSLATE_NOOP("ATransfer", "Password Incorrect"), nullptr },
    { ATransfer::eHostServerErrorNoHostAvailable,
      QT_TRANSLATE_NOOP("ATransfer", "No active host server found, please contact the provider"), nullptr },
    { ATransfer::eHostServerErrorDeviceNotFound, QT_TRANSLATE_NOOP("ATransfer", "Device Not Found"), nullptr },
    { ATransfer::eHostServerErrorClientUpgradeRequired,
      QT_TRANSLATE_NOOP("ATransfer", "Please update your Korvalink Client version"), nullptr },
    { ATransfer::eHostServerErrorUnknownUser, QT_TRANSLATE_NOOP("ATransfer", "Unknown User"), nullptr },
    { ATransfer::eHostServerErrorInsifficientPrivileges, QT_TRANSLATE_NOOP("ATransfer", "Permission Denied"), nullptr },
    { ATransfer::eHostServerErrorSpaceDoesNotExist,
      QT_TRANSLATE_NOOP("ATransfer", "Space does not exist"), "SPACEFOLDER" },
    { ATransfer::eHostServerErrorNoSpaceSpecified,
      QT_TRANSLATE_NOOP("ATransfer", "No Space specified in URL"), "SPACEFOLDER" },
    { ATransfer::eHostServerErrorAccessDenied, QT_TRANSLATE_NOOP("ATransfer", "Access denied: 403 Forbidden"), nullptr },
    { ATransfer::eHostServerErrorSpaceDisabled,
      QT_TRANSLATE_NOOP("ATransfer", "Space has been disabled"), "SPACEFOLDER" },
    { ATransfer::eHostServerErrorRequestURLIncorrect,
      QT_TRANSLATE_NOOP("ATransfer", "Request URL is incorrect"), nullptr },
    { ATransfer::eHostServerErrorFileNotFound, QT_TRANSLATE_NOOP("ATransfer", "File Not Found"), nullptr },
    { ATransfer::eHostServerErrorSizeLimitExceeeded,
      QT_TRANSLATE_NOOP("ATransfer", "Repository size limit exceeded"), nullptr },
    { ATransfer::eHostServerErrorClientRecoveryRequired,
      QT_TRANSLATE_NOOP("ATransfer", "Space disabled, client side recovery required"), "SPACEFOLDER" },
    { ATransfer::eHostServerErrorDecFailedDueToUnknownVer,
      QT_TRANSLATE_NOOP("ATransfer", "Decryption failed due to unknown version"), nullptr },
    { ATransfer::eHostServerErrorEncryptedMessageTooShort,
      QT_TRANSLATE_NOOP("ATransfer", "Encrypted message too short"), nullptr },
    { ATransfer::eHostServerErrorTooFewBytesWritten, QT_TRANSLATE_NOOP("ATransfer", "Too few bytes written"), nullptr },
    { ATransfer::eHostServerErrorAESDecryptionFailed,
      QT_TRANSLATE_NOOP("ATransfer", "The password you entered is different to the one you defined for ZQPS"),
      nullptr },
    { ATransfer::eHostServerErrorAESKeyLengthIncorrect,
      QT_TRANSLATE_NOOP("ATransfer", "AES key length incorrect"), nullptr },
    { ATransfer::eHostServerErrorOutOfMemoryDuringCryption,
      QT_TRANSLATE_NOOP("ATransfer", "Out of memory during encryption/decryption"), nullptr },
    { ATransfer::eHostServerErrorOutOfMemoryWhileParsingXML,
      QT_TRANSLATE_NOOP("ATransfer", "Out of memory while parsing XML request"), nullptr },
    { ATransfer::eHostServerErrorInvalidUtf8, QT_TRANSLATE_NOOP("ATransfer", "Invalid UTF-8 character sequence"),
      nullptr },
};

struct StatusText {
    quint32 bit;
    const char *text;
    const char *disambiguation;
    // Handed out by getStatusText() beside the text, so that a caller can tell a disabled Space
    // without comparing translated strings.
    bool disabled;
};

// In the order the bits are tested: the first bit set gives the text.
const StatusText StatusTexts[] = {
    { ATransfer::HS_SpaceDeleted, QT_TRANSLATE_NOOP("ATransfer", "Space deleted on Server"),
      "SPACEFOLDER", false },
    { ATransfer::HS_RestoreRequired, QT_TRANSLATE_NOOP("ATransfer", "Restore on Server: Recover Required"), nullptr,
      false },
    { ATransfer::HS_PhysicalDiskLimit, QT_TRANSLATE_NOOP("ATransfer", "Physical disk limit reached"), nullptr, false },
    { ATransfer::HS_OutOfDiskSpace, QT_TRANSLATE_NOOP("ATransfer", "Out of disk space on Server"), "OTHER",
      false },
    { ATransfer::HS_TrafficLimit, QT_TRANSLATE_NOOP("ATransfer", "Traffic limit reached"), nullptr, false },
    { ATransfer::HS_SpaceHostMissing, QT_TRANSLATE_NOOP("ATransfer", "Space host is missing"),
      "SPACEFOLDER", false },
    { ATransfer::HS_RestoreInProgress, QT_TRANSLATE_NOOP("ATransfer", "Restore in progress on Server"), nullptr,
      false },
    { ATransfer::HS_DisabledByProvider,
      QT_TRANSLATE_NOOP("ATransfer", "Space disabled by service provider"), "SPACEFOLDER", true },
    { ATransfer::HS_DisabledByOwner, QT_TRANSLATE_NOOP("ATransfer", "Space disabled by owner"),
      "SPACEFOLDER", true },
    { ATransfer::HS_DisabledForMaintenance,
      QT_TRANSLATE_NOOP("ATransfer", "Space disabled for maintenance"), "SPACEFOLDER", true },
    { ATransfer::HS_SpaceDisabled, QT_TRANSLATE_NOOP("ATransfer", "Space Disabled"), "SPACEFOLDER",
      true },
};

QString translated(const char *text, const char *disambiguation)
{
    // The context has to equal the one in the tables' QT_TRANSLATE_NOOP marks, or no translation
    // is found and the source text comes back.
    return QCoreApplication::translate("ATransfer", text, disambiguation);
}

// "%1::%2 (%3)": class, enumeration and key, the number when it has no key.
template <typename Enum>
QString enumName(int value)
{
    // Works only for enumerations registered with Qt's meta-object system. Value 0 of the network
    // errors, for instance, gives "QNetworkReply::NetworkError (NoError)".
    const QMetaEnum metaEnum = QMetaEnum::fromType<Enum>();
    const char *key = metaEnum.valueToKey(value);
    return QStringLiteral("%1::%2 (%3)")
        .arg(QString::fromLatin1(metaEnum.scope()), QString::fromLatin1(metaEnum.name()),
             key ? QString::fromLatin1(key) : QString::number(value));
}

// Only the start of a reply is searched for the marks of an HTML page.
constexpr int HtmlSniffLength = 1024;

bool looksLikeHtml(const QByteArray &body)
{
    // A shorter body is taken whole. The marks leave out the closing bracket, so tags with
    // attributes match too; mixed case such as "Html" does not.
    const QByteArray head = body.left(HtmlSniffLength);
    for (const char *mark : { "<html", "<HTML", "<body", "<BODY" }) {
        if (head.contains(mark))
            return true;
    }
    return false;
}

// Some servers write the declaration in capitals, which the parser refuses,
// or the closing root tag as an opening one after the error code; the reply
// is otherwise sound.
QByteArray repairedReply(const QByteArray &body)
{
    QByteArray repaired = body;
    // Overwrites the first five bytes whatever they are: the caller must have checked that they
    // spell the declaration in some mix of case.
    repaired.replace(0, 5, "<?xml");
    // Trimming serves the test alone, so a line break after the last tag does not hide it. The
    // replacement itself needs the two tags to be adjacent.
    if (repaired.trimmed().endsWith("<ostrasharing>"))
        repaired.replace("</errorcode><ostrasharing>", "</errorcode></ostrasharing>");
    return repaired;
}

ATransfer unparsableReply(const CHttpRequestStatus &httpStatus)
{
    ZQ_CRITICAL << "unparsable XML";
    // ZQ_ASSERT logs and returns, so the caller still receives a result, one that holds the HTTP
    // outcome and nothing from the body.
    ZQ_ASSERT(false);
    return ATransfer(ATransfer::eNoJob, httpStatus);
}

} // namespace

// Tests the body from the outside in: redirect, binary data, HTML page, XML declaration, then the
// fields. A body that turns out to be no host-server reply yields a result made from the HTTP
// outcome alone, so a plain download is not an error by itself. Every result carries eNoJob, for
// which isError() applies the general rule.
ATransfer ATransfer::parseHostServerReply(const QByteArray &body, const CHttpRequestStatus &httpStatus,
                                          const QString &contentType, bool htmlAllowed)
{
    // The constructor records eProtocolRedirected for these, so the body need not be looked at.
    if (httpStatus.httpStatus >= 300 && httpStatus.httpStatus <= 399)
        return ATransfer(eNoJob, httpStatus);
    // A zero byte marks binary data even when the content type does not say so. The type is
    // compared as a whole, so one with parameters appended does not match.
    if (contentType == QLatin1String("application/octet-stream") || body.contains('\0'))
        return ATransfer(eNoJob, httpStatus);
    // Comes before the XML test, because an XHTML page may open with an XML declaration and would
    // otherwise go to the parser.
    if (looksLikeHtml(body)) {
        if (htmlAllowed)
            return ATransfer(eNoJob, httpStatus);
        ZQ_LOG << "unexpected HTML page:" << QString::fromUtf8(body);
        return ATransfer(eNoJob, eProtocolUnexpectedHTMLPage, httpStatus);
    }
    // An empty or shorter body fails this comparison and ends here too, as does one with blanks
    // before the declaration.
    if (body.left(5).toLower() != "<?xml")
        return ATransfer(eNoJob, httpStatus);

    CXMLReader reader;
    if (!reader.loadInXMLByByteArray(repairedReply(body)))
        return unparsableReply(httpStatus);

    const QString statusText = reader.getValue(QStringLiteral("status"));
    const QString errorCodeText = reader.getValue(QStringLiteral("errorcode"));
    // Well-formed XML with neither value is some other document, so its message is not taken over
    // either.
    if (statusText.isEmpty() && errorCodeText.isEmpty())
        return ATransfer(eNoJob, httpStatus);

    ATransfer result(eNoJob, httpStatus);
    result.m_Message = reader.getValue(QStringLiteral("message"));
    if (!errorCodeText.isEmpty()) {
        // Starts true because an absent status is not converted at all and counts as 0;
        // errorCodeOk starts false because its conversion always runs here.
        bool statusOk = true;
        bool errorCodeOk = false;
        const HostServerStatus status = statusText.isEmpty() ? 0 : statusText.trimmed().toUInt(&statusOk);
        const qint32 errorCode = errorCodeText.trimmed().toInt(&errorCodeOk);
        // Both numbers are checked before either is stored, so a bad one cannot leave a
        // half-filled result. An error code of "5" without a status gives status 0 and code 5,
        // while "abc" ends here.
        if (!statusOk || !errorCodeOk)
            return unparsableReply(httpStatus);
        result.m_HostServerStatus = status;
        result.m_HostServerErrorCode = errorCode;
    }

    const QString restoreID = reader.getValue(QStringLiteral("restoreid"));
    const QString logOffset = reader.getValue(QStringLiteral("logoffset"));
    const QString lastLog = reader.getValue(QStringLiteral("lastlog"));
    // A restore position is usable only when complete, so one missing value leaves all of it out.
    if (!restoreID.isEmpty() && !logOffset.isEmpty() && !lastLog.isEmpty()) {
        result.m_RestoreID = restoreID.trimmed().toULongLong();
        // The log comes first, then the offset: lastlog "12" and logoffset "3400" give "12_3400".
        // Converting to numbers drops leading zeros and blanks; text that is no number becomes 0.
        result.m_RestoreLogPosition =
            QStringLiteral("%1_%2").arg(lastLog.trimmed().toULongLong()).arg(logOffset.trimmed().toULongLong());
        ZQ_LOG << "Restore required" << result.m_RestoreID << result.m_RestoreLogPosition;
    }
    return result;
}

ATransfer::ATransfer()
{
    m_HttpStatus.networkError = QNetworkReply::NoError;
}

ATransfer::ATransfer(Job job)
    : m_Job(job)
{
    m_HttpStatus.networkError = QNetworkReply::NoError;
    // Stands for an answered request. As 200 is no redirect, this constructor does not need
    // applyRedirectRule().
    m_HttpStatus.httpStatus = 200;
}

ATransfer::ATransfer(Job job, const CHttpRequestStatus &httpStatus)
    : ATransfer(job, eProtocolNoError, httpStatus)
{
}

ATransfer::ATransfer(Job job, ProtocolError protocolError, const CHttpRequestStatus &httpStatus)
    : m_ProtocolError(protocolError)
    , m_HttpStatus(httpStatus)
    , m_Job(job)
{
    // Must follow the initialisation of both members: with an HTTP status of 302 it replaces the
    // protocol error just passed in.
    applyRedirectRule();
}

ATransfer::ATransfer(Job job, qint32 errorCode, const QString &message, const CHttpRequestStatus &httpStatus)
    : m_HostServerErrorCode(errorCode)
    , m_Message(message)
    , m_HttpStatus(httpStatus)
    , m_Job(job)
{
    // The error code and message stay as given even when the redirect rule sets the protocol
    // error.
    applyRedirectRule();
}

void ATransfer::setHttpStatus(QNetworkReply::NetworkError networkError, int httpStatusCode, const QString &method,
                              const QString &errorText)
{
    m_HttpStatus.networkError = networkError;
    m_HttpStatus.httpStatus = httpStatusCode;
    m_HttpStatus.method = method;
    m_HttpStatus.errorText = errorText;
    // Runs after the new HTTP status is stored, since the rule reads it from there.
    applyRedirectRule();
}

void ATransfer::setProtocolError(ProtocolError error)
{
    m_ProtocolError = error;
    // For a redirected request this puts eProtocolRedirected back, so even eProtocolNoError cannot
    // clear it while the HTTP status is 3xx.
    applyRedirectRule();
}

void ATransfer::setHostServerReply(HostServerStatus status, qint32 errorCode, const QString &message)
{
    // Touches neither the HTTP status nor the protocol error, so the redirect rule need not run
    // again.
    m_HostServerStatus = status;
    m_HostServerErrorCode = errorCode;
    m_Message = message;
}

void ATransfer::setRestore(quint64 restoreID, const QString &logPosition)
{
    // Leaves the server status alone: toDebug() prints these two values only when
    // HS_RestoreRequired is set there as well.
    m_RestoreID = restoreID;
    m_RestoreLogPosition = logPosition;
}

// A redirect is never followed: the request counts as answered by something
// that is no host-server reply, whatever else was recorded.
void ATransfer::applyRedirectRule()
{
    // Only sets the error and never resets it: outside 300 to 399 the recorded protocol error
    // stays as it is.
    if (m_HttpStatus.httpStatus >= 300 && m_HttpStatus.httpStatus <= 399)
        m_ProtocolError = eProtocolRedirected;
}

bool ATransfer::isGeneralError() const
{
    // One failing source is enough. An answer without data is no failure, and the HTTP status
    // counts only through the network error that Qt derives from it, as for 404.
    return m_HostServerErrorCode != 0 || m_HostServerStatus != 0
        || (m_ProtocolError != eProtocolNoError && m_ProtocolError != eProtocolNoData)
        || getNetworkError() != QNetworkReply::NoError;
}

// Reading past the end of the log is no failure: the server answers with
// "content not found" and no data.
bool ATransfer::isGetLogError() const
{
    if (m_HostServerErrorCode != 0 || m_HostServerStatus != 0)
        return true;
    // The leniency is for reading alone. ContentNotFoundError with eProtocolNoData is no error for
    // "GET", but for another method the general rule reports it.
    if (m_HttpStatus.method != QLatin1String("GET"))
        return isGeneralError();
    return (m_ProtocolError != eProtocolNoError && m_ProtocolError != eProtocolNoData)
        || (getNetworkError() != QNetworkReply::NoError && getNetworkError() != QNetworkReply::ContentNotFoundError);
}

// A Space that is already gone counts as deleted.
bool ATransfer::isDeleteSpaceError() const
{
    // The order of the tests matters: an error code fails the job even when the status says that
    // the Space is gone.
    if (m_HostServerErrorCode != 0)
        return true;
    // These bits settle the matter before protocol and network errors are looked at. Other status
    // bits do not decide anything here.
    if (m_HostServerStatus & (HS_SpaceDeleted | HS_SpaceHostMissing))
        return false;
    // Stricter than the general rule: eProtocolNoData is a failure here too.
    if (m_ProtocolError != eProtocolNoError)
        return true;
    switch (int(getNetworkError())) {
    case QNetworkReply::NoError:
    case QNetworkReply::ContentNotFoundError:
    // Qt reports this for 4xx answers that have no error value of their own.
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolUnknownError:
        return false;
    default:
        return true;
    }
}

// A blob that is already gone counts as deleted.
bool ATransfer::isDeleteBlobError() const
{
    // Unlike the rule for a Space, any status bit is a failure here.
    if (m_HostServerStatus != 0 || m_ProtocolError != eProtocolNoError)
        return true;
    // Decides without the server's error code, which matters only for the remaining network
    // errors.
    if (getNetworkError() == QNetworkReply::NoError || getNetworkError() == QNetworkReply::ContentNotFoundError)
        return false;
    // With a network error such as ContentAccessDenied, the job passes if the server's code is
    // eHostServerErrorS3AccessFailed and fails with any other code, 0 included.
    return m_HostServerErrorCode != eHostServerErrorS3AccessFailed;
}

bool ATransfer::isError() const
{
    // Jobs without a rule of their own fall to the general one, so a new job that tolerates some
    // failure needs its own case.
    switch (m_Job) {
    case eGetLog:
        return isGetLogError();
    case eDeleteSpace:
        return isDeleteSpaceError();
    case eDeleteBlob:
        return isDeleteBlobError();
    default:
        return isGeneralError();
    }
}

bool ATransfer::isHostServerError() const
{
    // What the job's rule forgives is not held against the server either, so a Space already gone
    // gives false even after a redirect.
    if (!isError())
        return false;
    // HTTP status 0 together with a network error means that no HTTP answer was recorded, as after
    // a refused connection. An answer of 500 does not count as unreached.
    const bool unreached = m_HttpStatus.httpStatus == 0 && getNetworkError() != QNetworkReply::NoError;
    return unreached || m_ProtocolError == eProtocolUnexpectedHTMLPage || m_ProtocolError == eProtocolRedirected;
}

QString ATransfer::getErrorText(qint32 errorCode)
{
    // Without this test the search would find no entry for success and end at "Unknown Error".
    if (errorCode == eHostServerErrorNoError)
        return QString();
    for (const ErrorText &entry : ErrorTexts) {
        if (entry.code == errorCode)
            return translated(entry.text, entry.disambiguation);
    }
    // The literal is also in ErrorTexts, whose mark makes it available for translation.
    return translated("Unknown Error", nullptr);
}

QString ATransfer::getStatusText(HostServerStatus status, bool *disabled)
{
    // Set before the search, so the caller gets a defined value even when no bit matches. The
    // pointer may be null.
    if (disabled)
        *disabled = false;
    // Several bits may be set, and the flag belongs to the entry that gave the text:
    // HS_SpaceDeleted with HS_SpaceDisabled yields the deleted text and leaves disabled false.
    for (const StatusText &entry : StatusTexts) {
        if (status & entry.bit) {
            if (disabled)
                *disabled = entry.disabled;
            return translated(entry.text, entry.disambiguation);
        }
    }
    // Reached for status 0 as well, which is why getResultText() tests for 0 before it calls.
    return translated("Unknown Error", nullptr);
}

QString ATransfer::getResultText() const
{
    // The most specific source wins: server status, then error code, then the HTTP layer's text.
    // m_Message is not used, and a protocol error alone adds no text.
    if (m_HostServerStatus != 0)
        return getStatusText(m_HostServerStatus);
    if (m_HostServerErrorCode != 0)
        return getErrorText(m_HostServerErrorCode);
    return m_HttpStatus.errorText;
}

bool ATransfer::operator==(const ATransfer &other) const
{
    // The HTTP error text and the restore values are not compared, so results that differ only in
    // those are equal.
    return m_HostServerStatus == other.m_HostServerStatus && m_HostServerErrorCode == other.m_HostServerErrorCode
        && m_Message == other.m_Message && m_ProtocolError == other.m_ProtocolError
        && getNetworkError() == other.getNetworkError() && m_HttpStatus.httpStatus == other.m_HttpStatus.httpStatus
        && m_HttpStatus.method == other.m_HttpStatus.method && m_Job == other.m_Job;
}

QString ATransfer::toDebug() const
{
    QString text = QStringLiteral("(%1,%2").arg(m_HttpStatus.method).arg(m_HttpStatus.httpStatus);
    // A missing resource is left to the HTTP status: a "GET" answered with 404 and no further
    // error prints as "(GET,404)".
    if (getNetworkError() != QNetworkReply::NoError && getNetworkError() != QNetworkReply::ContentNotFoundError)
        text += QLatin1Char(',') + networkErrorToString(getNetworkError());
    // The restore values take the place of the status number, for example ",Restore:7/12_3400", so
    // other bits set at the same time do not show.
    if (m_HostServerStatus & HS_RestoreRequired)
        text += QStringLiteral(",Restore:%1/%2").arg(m_RestoreID).arg(m_RestoreLogPosition);
    else if (m_HostServerStatus != 0)
        text += QStringLiteral(",ATransfer::HostServerStatus (%1)").arg(m_HostServerStatus);
    if (m_HostServerErrorCode != 0)
        text += QLatin1Char(',') + enumName<HostServerErrorCode>(m_HostServerErrorCode);
    if (m_ProtocolError != eProtocolNoError)
        text += QLatin1Char(',') + enumName<ProtocolError>(m_ProtocolError);
    return text + QLatin1Char(')');
}

QDebug operator<<(QDebug debug, const ATransfer &result)
{
    // Gives the caller's stream its quoting and spacing back on return. Log statements come
    // through here, since CLogStream passes types it has no overload for to its QDebug.
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << result.toDebug();
    return debug;
}

QString networkErrorToString(int networkError)
{
    // Takes a plain int, so numbers outside the enumeration work too: 12345 gives
    // "QNetworkReply::NetworkError (12345)".
    return enumName<QNetworkReply::NetworkError>(networkError);
}
