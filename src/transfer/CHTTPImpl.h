#pragma once

#include <QAuthenticator>
#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QNetworkReply>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <functional>

#include "core/CHttpRequestStatus.h"
#include "transfer/CMultipartFormData.h"
#include "transfer/CTransferUrl.h"
#include "transfer/CZQ2Session.h"

class QDebug;
class QNetworkAccessManager;
class QNetworkRequest;
struct CProxySettings;

// The property set of a PROPFIND.
enum CPropfindQuery
{
    eAllProperties = 0, // display name, content length, content type, resource type
    eDisplayName = 1,
};

// One HTTP request at a time for its owner (a request machine or a dialog),
// sent through the calling thread's network access manager: the Host and
// User-Agent headers of every request, the headers of its verb, an
// inactivity time-out, server and proxy credentials, verified TLS, and the
// session headers of the host-server commands. Every request slot ends in
// exactly one requestFinished(error); the results stay readable until the
// next request. Redirects are handed to the owner, never followed here.
// Only http and https URLs are requested.
//
// Every request ends within an overall deadline, and a reply body that has
// started must keep an average rate over each window of the rate check;
// a body kept in memory (no device, or an error reply) stops at the reply
// size limit and a ranged download into a device at the end of its range.
//
// Credentials are offered only to the origin (scheme, host, port) of the URL
// they were set with, and over plain http only when the user accepted that
// origin for it (CServerTrustStore). A certificate that the system does not
// vouch for passes only when the user trusted its fingerprint for the host
// and port.
//
// Used on one thread only: the thread whose event loop delivers its replies.
class CHTTPImpl : public QObject
{
    Q_OBJECT

public:
    // The result of one request.
    using CStatus = CHttpRequestStatus;

    // The bytes wanted of a resource; the zero range means all of it.
    struct CDownloadRange
    {
        quint64 seekPos = 0;
        quint64 blockSize = 0; // 0: up to the end

        CDownloadRange() = default;
        CDownloadRange(quint64 seekPos, quint64 blockSize) : seekPos(seekPos), blockSize(blockSize) {}
    };

    // The network error of a request that got no reply at all.
    static constexpr int NoReplyError = CHttpRequestStatus::NoReplyError;
    // A request fails after this long without any progress.
    static constexpr int DefaultInactivityMSecs = 120000;
    // Tests lower the interval; 0 or less restores the default.
    static void setInactivityTimeout(int msecs);
    static int inactivityTimeout();
    // A request fails when it has not ended after this long.
    static constexpr int DefaultDeadlineMSecs = 30 * 60 * 1000;
    // What a request body adds to the deadline: one second per this many bytes.
    static constexpr qint64 UploadAllowanceBytesPerSec = 64 * 1024;
    // A body that has started fails when fewer bytes than MinimumBytesPerSec
    // times the window arrive within one window.
    static constexpr int MinimumBytesPerSec = 1024;
    static constexpr int DefaultRateWindowMSecs = 60000;
    // A reply body kept in memory fails beyond this many bytes.
    static constexpr qint64 DefaultMaxReplySize = 16 * 1024 * 1024;
    // What the network layer may buffer beyond the reply limit.
    static constexpr qint64 ReadAheadBytes = 64 * 1024;
    // Tests lower the limits; 0 or less restores the default.
    static void setDeadline(int msecs);
    static void setRateWindow(int msecs);

    CHTTPImpl();
    ~CHTTPImpl() override;

    void setRequestUrl(const CTransferUrl &url);
    CTransferUrl getRequestUrl() const { return m_RequestURL; }
    // Credentials for the origin of the request URL (the one set now, or the
    // next one when none is set yet). Two empty texts keep the previous ones.
    void setCredentials(const QString &user, const QString &password);
    // The reply size limit of the next requests (0 or less: the default).
    void setMaxReplySize(qint64 bytes);
    qint64 maxReplySize() const { return m_MaxReplySize; }
    // How many leading bytes of a reply refused at the size limit stay
    // readable (refusedReplyHead), for a caller that still needs what the reply
    // says first; 0, the default, keeps none.
    void setRefusedReplyHeadSize(int bytes) { m_RefusedHeadSize = qMax(0, bytes); }
    QByteArray refusedReplyHead() const { return m_RefusedHead; }
    // With a tail size, a successful reply refused at the size limit is
    // still read to its end (at most MaxSkimmedReplyFactor times the limit)
    // and all but its head and its last bytes thrown away as they arrive:
    // refusedReplyTail holds those last bytes and refusedReplyTailOffset
    // where they stand in the reply. The request fails as refused all the
    // same. 0, the default, aborts at the limit.
    void setRefusedReplyTailSize(int bytes) { m_RefusedTailSize = qMax(0, bytes); }
    QByteArray refusedReplyTail() const { return m_RefusedTail; }
    qint64 refusedReplyTailOffset() const { return m_SkimmedBytes - m_RefusedTail.size(); }
    static constexpr qint64 MaxSkimmedReplyFactor = 16;
    // Every later request, redirect targets and retries included, is first
    // shown to the check: a reason it gives refuses the request before any
    // traffic (requestFinished(true), the reason in the status).
    using UrlCheck = std::function<QString(const QUrl &url)>;
    void setUrlCheck(UrlCheck check) { m_UrlCheck = std::move(check); }
    // Gives this object a network manager of its own with that proxy.
    void setProxySettings(const CProxySettings &settings);

    // The calling thread's shared manager, and their deletion at shutdown.
    static QNetworkAccessManager *networkAccessManager();
    static void deleteNetworkAccessManagers();

    CStatus getStatus() const;
    int getNetworkError() const;
    int getLastStatusCode() const;
    QString getErrorText() const;
    QByteArray getData();
    QString getRawHeader(const QByteArray &name) const;
    QVariant getContentTypeHeader() const;
    QVariant getRedirectTarget() const;
    // The resource's full length as the reply states it: a Content-Range
    // total, else R4Length, else (not for a 206, whose length is the
    // part's) Content-Length; ok false when none is stated.
    qint64 getRemoteSize(bool *ok = nullptr) const;
    qint64 getBytesWritten() const { return m_BytesWritten; }
    // Whether the last request ended at the reply size limit.
    bool isReplyTooLarge() const { return !m_LimitText.isEmpty() && m_LimitError == QNetworkReply::ProtocolFailure; }
    bool hasValidSession() const;
    // The certificate that the last request's handshake refused, and why;
    // null and empty when none was refused.
    QSslCertificate refusedCertificate() const { return m_RefusedCertificate; }
    QStringList refusedCertificateErrors() const { return m_SslErrorTexts; }

public slots:
    void head();
    void get(CHTTPImpl::CDownloadRange range, QIODevice *dest);
    void get(CHTTPImpl::CDownloadRange range) { get(range, nullptr); }
    void get() { get(CDownloadRange(), nullptr); }
    void get(quint64 seekpos, quint64 blocksize, QIODevice *dest) { get(CDownloadRange(seekpos, blocksize), dest); }
    void get(quint64 seekpos, quint64 blocksize) { get(CDownloadRange(seekpos, blocksize), nullptr); }
    void put(const QByteArray &content, bool overwrite);
    void put(const QByteArray &content) { put(content, true); }
    void put(QIODevice *content, bool overwrite);
    void put(QIODevice *content) { put(content, true); }
    void post(const QByteArray &content);
    void post(QIODevice *content);
    void post(const CMultipartFormData &multipart);
    void move(const CTransferUrl &url, bool overwrite);
    void move(const CTransferUrl &url) { move(url, false); }
    void propfind(CPropfindQuery content, int depth);
    void propfind(CPropfindQuery content) { propfind(content, 0); }
    void propfind() { propfind(eAllProperties, 0); }
    void del();
    void mkcol();
    void hostServerPost(const QByteArray &content);
    void hostServerGet(CHTTPImpl::CDownloadRange range);
    void hostServerGet() { hostServerGet(CDownloadRange()); }
    void hostServerPut(const QByteArray &content, const QByteArray &hash, qint64 specialBlobSeekPos);
    void abort();

signals:
    void requestFinished(bool error);
    void downloadProgress(qint64 bytes, qint64 total);
    void uploadProgress(qint64 bytes, qint64 total);

protected slots:
    void onRequestFinished();
    void onAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    void onError(QNetworkReply::NetworkError code);
    void onSSLErrors(const QList<QSslError> &errors);
    void onTimeout();
    void onDeadline();
    void extendDeadlineForUpload(qint64 total);
    void onRateCheck();
    void onDownloadProgress(qint64 bytes, qint64 total);
    void onUploadProgress(qint64 bytes, qint64 total);
    void onReadyRead();
    void onReplyDestroyed();

private:
    QNetworkRequest createRequest(const QString &method);
    // How many receivers requestFinished has; one while a request runs.
    int finishedReceivers() const;
    QNetworkAccessManager *manager();
    void send(const QNetworkRequest &request, QNetworkReply *reply);
    // Ends a request that was never sent: one queued requestFinished(true).
    void refuse(const QString &reason);
    // Why a request to the URL is not sent; empty when it may be.
    QString refusalOf(const QUrl &url) const;
    void releaseReply();
    void restartTimer();
    void startLimitTimers();
    // Ends the running request with the error text of the limit it broke.
    void endByLimit(const QString &text, int networkError);
    // Copies the first bytes of a reply refused at the size limit.
    void keepRefusedHead();
    bool isKeptInMemory(int status) const;
    bool withinReplySize(qint64 bytes);
    void reserveInternalBuffer();
    // Reads what has arrived of a refused reply, keeping its tail.
    void skim();
    bool mayAnswerAuthentication(QNetworkReply *reply);
    QString identity() const;

    QAuthenticator m_Authenticator;
    QString m_CredentialOrigin;
    bool m_CredentialsAwaitUrl = false;
    CTransferUrl m_RequestURL;
    UrlCheck m_UrlCheck;
    QTimer m_Timeout;
    QTimer m_Deadline;
    bool m_UploadAllowanceGiven = false;
    QTimer m_RateCheck;
    qint64 m_MaxReplySize = DefaultMaxReplySize;
    int m_RefusedHeadSize = 0;
    QByteArray m_RefusedHead;
    int m_RefusedTailSize = 0;
    QByteArray m_RefusedTail;
    // The reply is past its limit and read only for its tail; the bytes
    // of its body seen so far.
    bool m_Skimming = false;
    qint64 m_SkimmedBytes = 0;
    qint64 m_BodyBytes = 0;
    qint64 m_RateBaseline = 0;
    bool m_RateArmed = false;
    QString m_LimitText;
    int m_LimitError = 0;
    QPointer<QNetworkReply> m_Reply;
    QIODevice *m_DownloadBuffer = nullptr;
    QByteArray m_InternalData;
    QBuffer m_InternalBuffer;
    qint64 m_RemainingLength = 0;
    QString m_Method = QStringLiteral("ERROR");
    bool m_CutOff = false;
    bool m_TimedOut = false;
    // The reply was aborted here because it answered a range with 416.
    bool m_RangeRefused = false;
    bool m_WriteFailed = false;
    bool m_Reported = false;
    QStringList m_SslErrorTexts;
    QSslCertificate m_RefusedCertificate;
    QString m_RefusalText;
    quint64 m_RequestSerial = 0;
    CZQ2Session::List m_Sessions;
    qint64 m_BytesWritten = 0;
    QNetworkAccessManager *m_NetworkManager = nullptr;
};

Q_DECLARE_METATYPE(CHTTPImpl::CDownloadRange)
Q_DECLARE_METATYPE(CPropfindQuery)

