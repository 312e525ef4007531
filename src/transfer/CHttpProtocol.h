#pragma once

#include <QAbstractState>
#include <QByteArray>
#include <QFinalState>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStateMachine>
#include <memory>

#include "transfer/ATransfer.h"
#include "transfer/CHTTPImpl.h"
#include "transfer/CMultipartFormData.h"
#include "transfer/CTransferPath.h"
#include "transfer/CTransferUrl.h"

// Runs network operations that may need several requests as a state
// machine: each state is a step that sends one request and judges its
// reply. An operation starts at the initial state registered under its
// number and ends in one of two final states, which report
// requestFinished(false) on success and requestFinished(true) on failure.
class CHttpProtocol : public QObject
{
    Q_OBJECT

public:
    // The state shared by the steps of the running operation.
    struct OperationData
    {
        CTransferUrl m_Url;
        QMap<int, CTransferPath> m_Paths;
        QIODevice *m_Device = nullptr;
        QByteArray m_Data;
        CMultipartFormData m_Multipart;
        CHTTPImpl::CDownloadRange m_Range;
        int m_LogPageSize = 0;
        qint64 m_RemoteLength = 0;
        // The blob's size as the first successful reply of a download
        // stated it (-1 until then); every later reply must state the same.
        qint64 m_BlobTotal = -1;
        qint64 m_ProgressOffset = 0;
        qint64 m_UploadTotalOffset = 0;
        QByteArray m_Hash;
        QList<ATransfer> m_Results;
        bool m_PageChanged = false;
    };

    // The operations every protocol offers; derived protocols register
    // theirs under other numbers (the same number replaces one of these).
    enum BaseOperation
    {
        eGetOperation = 0,
        eGetBlobOperation = 1,
        ePostMultipartOperation = 2,
        ePostOperation = 3,
    };

    CHttpProtocol();
    ~CHttpProtocol() override;

    QByteArray getReplyData() { return m_Http->getData(); }
    bool isReplyTooLarge() const { return m_Http->isReplyTooLarge(); }
    CHTTPImpl::CStatus getStatus() const { return m_Http->getStatus(); }
    // The certificate the last request's handshake refused (null when none).
    QSslCertificate getRefusedCertificate() const { return m_Http->refusedCertificate(); }
    QStringList getRefusedCertificateErrors() const { return m_Http->refusedCertificateErrors(); }
    // The results of the requests of the last operation, marked with the job.
    QList<ATransfer> getResults(ATransfer::Job job) const;
    bool isRunning() const { return m_Running; }
    void setProxySettings(const CProxySettings &settings) { m_Http->setProxySettings(settings); }
    // The check every request of the operations (redirects included) passes.
    void setUrlCheck(CHTTPImpl::UrlCheck check) { m_Http->setUrlCheck(std::move(check)); }
    // The reply size limit of the requests of the next operation only (0:
    // the default of the request layer).
    void setMaxReplySize(qint64 bytes) { m_NextMaxReplySize = bytes; }

public slots:
    // A GET of the range into memory; the body is read with getReplyData.
    void download(const CTransferUrl &src, CHTTPImpl::CDownloadRange range);
    void download(const CTransferUrl &src) { download(src, CHTTPImpl::CDownloadRange()); }
    // The resource into the open device, after the bytes it already holds.
    void download(const CTransferUrl &src, QIODevice *dest);
    void uploadSupportForm(const CMultipartFormData &data, const CTransferUrl &dest);
    void post(const QByteArray &data, const CTransferUrl &dest);

signals:
    void requestFinished(bool error);
    void downloadProgress(qint64 bytes, qint64 total);
    void uploadProgress(qint64 bytes, qint64 total);

protected slots:
    void success();
    void fail();
    void onDownloadProgress(qint64 bytes, qint64 total);
    void onUploadProgress(qint64 bytes, qint64 total);

protected:
    // Starts the operation registered under initialState; true when the
    // machine started. The caller fills further operation data right after:
    // the first request is sent from the event loop.
    bool startOperation(QIODevice *device, const CTransferUrl &url, const CTransferPath &path0,
                        const CTransferPath &path1, int initialState);
    void registerOperation(int operation, QAbstractState *initialState) { m_InitialStates[operation] = initialState; }

    std::shared_ptr<CHTTPImpl> m_Http;
    QStateMachine m_StateMachine;
    QFinalState *m_SuccessState = nullptr;
    QFinalState *m_FailureState = nullptr;
    std::unique_ptr<OperationData> m_OperationData;

private:
    void registerBaseOperations();
    void resetOperationData(QIODevice *device, const CTransferUrl &url);
    void finish(bool error);

    bool m_Running = false;
    qint64 m_NextMaxReplySize = 0;
    QMap<int, QPointer<QAbstractState>> m_InitialStates;
};
