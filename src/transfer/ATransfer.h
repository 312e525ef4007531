#pragma once

#include <QDebug>
#include <QMetaType>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include "core/CHttpRequestStatus.h"

// The result of one request to a Space's storage server: which job it was,
// what the HTTP layer saw, what the host server said in its reply, and
// whether the server asks for a restore. A copyable value.
class ATransfer
{
    Q_GADGET

public:
    enum Job {
        eNoJob = 0,
        eGetLog = 1,
        ePutLog = 2,
        eGetBlob = 3,
        ePutBlob = 4,
        eCreateSpace = 5,
        eDeleteSpace = 6,
        eDeleteBlob = 7,
    };
    Q_ENUM(Job)

    enum ProtocolError {
        eProtocolNoError = 0,
        eProtocolCorrupted = 1,
        eProtocolWritingDestination = 2,
        eProtocolReadingSource = 3,
        eProtocolUnexpectedHTMLPage = 4,
        eProtocolNoData = 5,
        eProtocolRedirected = 6,
    };
    Q_ENUM(ProtocolError)

    // The server's error codes, spelled as the server protocol names them.
    enum HostServerErrorCode {
        eHostServerErrorNoError = 0,
        eHostServerErrorFileOrDirNotFound = 2,
        eHostServerErrorUnknownError = -1,
        eHostServerErrorChecksumFailedOnMD5 = -2,
        eHostServerErrorChecksumFailedOnPost = -3,
        eHostServerErrorS3AccessFailed = -4,
        eHostServerErrorServerPanic = -5,
        eHostServerErrorNetworkError = -2000,
        eHostServerErrorUnknownHTTPMethod = -14006,
        eHostServerErrorBadHTTPHeader = -14014,
        eHostServerErrorReceiveTimeout = -14020,
        eHostServerErrorCommServiceNotAvailable = -22000,
        eHostServerErrorRepositoryNotFound = -24950,
        eHostServerErrorPasswordIncorrect = -24952,
        eHostServerErrorNoHostAvailable = -24953,
        eHostServerErrorDeviceNotFound = -24954,
        eHostServerErrorClientUpgradeRequired = -24955,
        eHostServerErrorUnknownUser = -24956,
        eHostServerErrorInsifficientPrivileges = -24957,
        eHostServerErrorSpaceDoesNotExist = -25010,
        eHostServerErrorNoSpaceSpecified = -25011,
        eHostServerErrorAccessDenied = -25012,
        eHostServerErrorSpaceDisabled = -25013,
        eHostServerErrorRequestURLIncorrect = -25014,
        eHostServerErrorFileNotFound = -25015,
        eHostServerErrorSizeLimitExceeeded = -25016,
        eHostServerErrorClientRecoveryRequired = -25018,
        eHostServerErrorDecFailedDueToUnknownVer = -25101,
        eHostServerErrorEncryptedMessageTooShort = -25102,
        eHostServerErrorTooFewBytesWritten = -25103,
        eHostServerErrorAESDecryptionFailed = -25104,
        eHostServerErrorAESKeyLengthIncorrect = -25105,
        eHostServerErrorOutOfMemoryDuringCryption = -25106,
        eHostServerErrorOutOfMemoryWhileParsingXML = -25201,
        eHostServerErrorInvalidUtf8 = -25202,
    };
    Q_ENUM(HostServerErrorCode)

    // The status word of a host-server reply is a bit set. Deliberately no
    // Q_ENUM: its debug form is always the number.
    using HostServerStatus = quint32;
    enum HostServerStatusBit : quint32 {
        HS_DisabledForMaintenance = 0x0001,
        HS_DisabledByOwner = 0x0002,
        HS_SpaceDeleted = 0x0004,
        HS_PhysicalDiskLimit = 0x0008,
        HS_OutOfDiskSpace = 0x0010,
        HS_TrafficLimit = 0x0020,
        HS_SpaceDisabled = 0x0040,
        HS_ReadOnly = 0x0080,
        HS_DisabledByProvider = 0x0100,
        HS_RestoreRequired = 0x0200,
        HS_SpaceHostMissing = 0x0400,
        HS_RestoreInProgress = 0x1000,
    };

    ATransfer();
    // A request of the job that got HTTP status 200 and no error.
    explicit ATransfer(Job job);
    ATransfer(Job job, const CHttpRequestStatus &httpStatus);
    ATransfer(Job job, ProtocolError protocolError, const CHttpRequestStatus &httpStatus);
    ATransfer(Job job, qint32 errorCode, const QString &message, const CHttpRequestStatus &httpStatus);

    // Reads a host-server reply. Never fails: a body that is no readable
    // reply gives the result of the HTTP status alone. The job is eNoJob.
    static ATransfer parseHostServerReply(const QByteArray &body, const CHttpRequestStatus &httpStatus,
                                          const QString &contentType, bool htmlAllowed);

    // ---- filling the record (the back ends do this)
    void setJob(Job job) { m_Job = job; }
    // What the HTTP layer reports. A status code of 300 to 399 makes the
    // protocol error eProtocolRedirected.
    void setHttpStatus(QNetworkReply::NetworkError networkError, int httpStatusCode, const QString &method,
                       const QString &errorText);
    void setProtocolError(ProtocolError error);
    // The status, error code and message of a host-server reply.
    void setHostServerReply(HostServerStatus status, qint32 errorCode, const QString &message);
    // A reply that asks for a restore: its restore id and the log position
    // ("page_offset") where the restore starts.
    void setRestore(quint64 restoreID, const QString &logPosition);

    Job getJob() const { return m_Job; }
    HostServerStatus getHostServerStatus() const { return m_HostServerStatus; }
    qint32 getHostServerErrorCode() const { return m_HostServerErrorCode; }
    QString getMessage() const { return m_Message; }
    ProtocolError getProtocolError() const { return m_ProtocolError; }
    CHttpRequestStatus getHttpStatus() const { return m_HttpStatus; }
    QNetworkReply::NetworkError getNetworkError() const
    {
        return QNetworkReply::NetworkError(m_HttpStatus.networkError);
    }
    int getHttpStatusCode() const { return m_HttpStatus.httpStatus; }
    QString getHttpMethod() const { return m_HttpStatus.method; }
    QString getHttpErrorText() const { return m_HttpStatus.errorText; }
    quint64 getRestoreID() const { return m_RestoreID; }
    QString getRestoreLogPosition() const { return m_RestoreLogPosition; }

    // Whether the request failed, by the rules of its job.
    bool isError() const;
    // A failure in which the server was not reached properly or answered
    // with something that is no host-server reply.
    bool isHostServerError() const;

    // The translated text of a host-server error code; empty for 0.
    static QString getErrorText(qint32 errorCode);
    // The translated text of the first status bit set, in the order of
    // severity; disabled (when given) tells whether it is a disabled-Space text.
    static QString getStatusText(HostServerStatus status, bool *disabled = nullptr);
    // The status text, else the error-code text, else the HTTP error text.
    QString getResultText() const;

    // Equal results: the restore fields and the HTTP error text do not count.
    bool operator==(const ATransfer &other) const;
    bool operator!=(const ATransfer &other) const { return !(*this == other); }

    // "(GET,404,QNetworkReply::NetworkError (...),...)" without spaces.
    QString toDebug() const;

private:
    void applyRedirectRule();
    bool isGeneralError() const;
    bool isGetLogError() const;
    bool isDeleteSpaceError() const;
    bool isDeleteBlobError() const;

    HostServerStatus m_HostServerStatus = 0;
    qint32 m_HostServerErrorCode = 0;
    QString m_Message;
    ProtocolError m_ProtocolError = eProtocolNoError;
    CHttpRequestStatus m_HttpStatus;
    Job m_Job = eNoJob;
    quint64 m_RestoreID = 0;
    QString m_RestoreLogPosition;
};

QDebug operator<<(QDebug debug, const ATransfer &result);

// "QNetworkReply::NetworkError (<name>)", the number in place of a name that
// the enumeration lacks.
QString networkErrorToString(int networkError);

Q_DECLARE_METATYPE(ATransfer)
