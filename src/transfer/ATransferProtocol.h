#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "core/CSpace.h"
#include "misc/CPath.h"
#include "transfer/ATransfer.h"
#include "transfer/CTransferUrl.h"

class CFile;

// A back end of the Space transfers: turns the transfer jobs into requests
// to one kind of storage server. Every operation that starts a job ends with
// exactly one doRequestFinished; the others answer at once.
class ATransferProtocol : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~ATransferProtocol() override = default;

    // An open read-only file, or null after a logged error.
    static CFile *createNewFileForReading(const CPath &from);
    // An open write-only file in append mode, its folder created when
    // missing; null after a logged error.
    static CFile *createNewFileForWriting(const CPath &to);

signals:
    void doUploadProgress(qint64 done, qint64 total);
    void doDownloadProgress(qint64 done, qint64 total);
    void doRequestFinished(ATransfer result);

public slots:
    virtual void getLog(const CTransferUrl &spaceUrl, const QString &logPosition, const CPath &folder,
                        int logPageSize) = 0;
    virtual void getLogMessage(QString &messagePosition, QString &nextPosition, QByteArray &globalID) = 0;
    virtual void putLog(const CPath &messageFile, const CTransferUrl &spaceUrl, const QString &logPosition,
                        int logPageSize) = 0;
    virtual void getBlob(const CTransferUrl &spaceUrl, const QString &blobName, const CPath &folder,
                         CSpace::SpaceServerFlags serverFlags) = 0;
    virtual void putBlob(const CPath &file, const CTransferUrl &spaceUrl, const QString &blobName,
                         const QByteArray &md5, bool published, CSpace::SpaceServerFlags serverFlags) = 0;
    virtual void deleteBlob(const CTransferUrl &spaceUrl, const QString &blobName, bool published,
                            CSpace::SpaceServerFlags serverFlags) = 0;
    virtual void createSpace(int deviceID, CTransferUrl serverUrl, int repositoryID, QString contract,
                             QString title, quint32 sizeEstimate, QString serverKeyName, QString userName,
                             QString email, QString language, int endUserID) = 0;
    virtual void getCreatedSpaceUrl(CTransferUrl &url) = 0;
    virtual void deleteSpace(const CTransferUrl &spaceUrl) = 0;
    virtual CTransferUrl getBlobUrl(const CTransferUrl &spaceUrl, const QString &blobName, bool published,
                                    CSpace::SpaceServerFlags serverFlags) = 0;
    virtual bool isRequestFinished() = 0;
    // After a getLog that failed on a log entry it could not read: a digest
    // of what the entry held, so that the same damage can be recognised;
    // empty after any other result.
    virtual QByteArray unreadableLogEntry() const { return QByteArray(); }
    // Aborts the running request; the job still ends with doRequestFinished.
    virtual void abort() = 0;
};
