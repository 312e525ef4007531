#pragma once

#include <QPointer>
#include <QTemporaryFile>
#include <memory>

#include "kernel/CKernel.h"
#include "transfer/ATransferProtocol.h"
#include "transfer/CLogPosition.h"

class CFile;
class CHostServerProtocol;

// The back end of Spaces on host servers (hosting servers, eZQ2, and
// personal servers, eZQP). The log is read record by record from downloaded
// stretches of its pages, which are kept for the following calls; messages
// are appended as records; blobs go up and come down in blocks. Every job
// ends with exactly one doRequestFinished.
class CZQ2Protocol : public ATransferProtocol, public CKernel
{
    Q_OBJECT

public:
    CZQ2Protocol();
    ~CZQ2Protocol() override;

    // The URLs of a Space: its base (the Space URL with the user name as last
    // segment), its log pages and its blobs (area 0 "data", 1 "public").
    static CTransferUrl spaceBaseUrl(const CTransferUrl &spaceUrl);
    static CTransferUrl numberedPageUrl(const CTransferUrl &spaceUrl, qint64 page);
    static CTransferUrl openPageUrl(const CTransferUrl &spaceUrl);
    static CTransferUrl blobUrl(const CTransferUrl &spaceUrl, const QString &name, int area, bool secure);

public slots:
    void getLog(const CTransferUrl &spaceUrl, const QString &logPosition, const CPath &folder,
                int logPageSize) override;
    void getLogMessage(QString &messagePosition, QString &nextPosition, QByteArray &globalID) override;
    void putLog(const CPath &messageFile, const CTransferUrl &spaceUrl, const QString &logPosition,
                int logPageSize) override;
    void getBlob(const CTransferUrl &spaceUrl, const QString &blobName, const CPath &folder,
                 CSpace::SpaceServerFlags serverFlags) override;
    void putBlob(const CPath &file, const CTransferUrl &spaceUrl, const QString &blobName, const QByteArray &md5,
                 bool published, CSpace::SpaceServerFlags serverFlags) override;
    void deleteBlob(const CTransferUrl &spaceUrl, const QString &blobName, bool published,
                    CSpace::SpaceServerFlags serverFlags) override;
    void createSpace(int deviceID, CTransferUrl serverUrl, int repositoryID, QString contract, QString title,
                     quint32 sizeEstimate, QString serverKeyName, QString userName, QString email,
                     QString language, int endUserID) override;
    void getCreatedSpaceUrl(CTransferUrl &url) override;
    void deleteSpace(const CTransferUrl &spaceUrl) override;
    CTransferUrl getBlobUrl(const CTransferUrl &spaceUrl, const QString &blobName, bool published,
                            CSpace::SpaceServerFlags serverFlags) override;
    bool isRequestFinished() override;
    void abort() override;

private slots:
    void onRequestFinished(bool error);

private:
    void startJob(ATransfer::Job job);
    // Ends the job before any request: the result carries the protocol
    // error and network error 99.
    void finishBeforeRequest(ATransfer::ProtocolError error);
    void finishGetLog(bool error);
    void readCreatedSpaceReply(ATransfer &result);
    ATransfer::ProtocolError deserializeNextMessage();
    void replaceLogBuffer();
    void closeFile();

    std::unique_ptr<CHostServerProtocol> m_Protocol;
    CPath m_BlobFilePath;
    ATransfer::Job m_Job = ATransfer::eNoJob;
    CFile *m_File = nullptr;
    std::unique_ptr<QTemporaryFile> m_GetLogBuffer;
    CLogPosition m_BufferPosition;
    CPath m_MessageFolder;
    CLogPosition m_MessagePosition;
    QByteArray m_MessageID;
    CLogPosition m_NextPosition;
    QString m_Password;
    CTransferUrl m_CreatedSpaceUrl;
};
