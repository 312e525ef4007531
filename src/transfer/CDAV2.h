#pragma once

#include <QByteArray>
#include <memory>

#include "transfer/ATransferProtocol.h"

class CFile;
class CWebDAV2;

// The back end of Spaces on WebDAV servers. A Space is a folder with
// "data/" for its blobs and "log/" for its log: message n of the log lies at
// "log/<n / pageSize>L/<n % pageSize>M" and holds the header
// "1.0,XX,<message id>", one ";" and the message file's bytes. A log
// position is the decimal index of a message; a message whose id is no
// global id is skipped: getLogMessage hands out its positions without an id.
// Every job ends with exactly one doRequestFinished.
class CDAV2 : public ATransferProtocol
{
    Q_OBJECT

public:
    CDAV2();
    ~CDAV2() override;

    // The largest slot read: the largest message file and its header.
    static constexpr qint64 DefaultMaxSlotSize = 64 * 1024 * 1024 + 64;
    // Tests lower it; 0 or less restores the default.
    static void setMaxSlotSize(qint64 bytes);
    static qint64 maxSlotSize();

    // The header that precedes a message file in the log.
    static QByteArray messageHeader(const QByteArray &globalID);
    // "log/<page>L/<slot>M" below the Space folder; invalid for a page size
    // below 1.
    static CTransferUrl messageUrl(const CTransferUrl &spaceUrl, quint64 position, int logPageSize);
    static CTransferUrl blobUrl(const CTransferUrl &spaceUrl, const QString &name);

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
    QByteArray unreadableLogEntry() const override { return m_UnreadableDigest; }

private slots:
    void onRequestFinished(bool error);

private:
    void startJob(ATransfer::Job job);
    // Ends the job before any request: the result carries the protocol
    // error and network error 99.
    void finishBeforeRequest(ATransfer::ProtocolError error);
    void finishGetLog(const ATransfer &result);
    ATransfer::ProtocolError storeFetchedMessage();
    // Ends the getLog on a slot that holds no readable message: a digest of
    // what it held is kept for the caller, the log position stays.
    ATransfer::ProtocolError unreadableSlot(const QByteArray &held);
    void closeFile();

    std::unique_ptr<CWebDAV2> m_WebDAV;
    ATransfer::Job m_Job = ATransfer::eNoJob;
    CFile *m_File = nullptr;
    CPath m_BlobFilePath;
    CPath m_MessageFolder;
    QByteArray m_MessageID;
    // The last getLog read a slot that holds a message.
    bool m_SlotRead = false;
    QByteArray m_UnreadableDigest;
    quint64 m_LogPosition = 0;
    CTransferUrl m_CreatedSpaceUrl;
};
