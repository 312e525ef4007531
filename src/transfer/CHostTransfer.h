#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "core/CSpace.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"
#include "transfer/ATransfer.h"
#include "transfer/CTransferUrl.h"

class ATransferProtocol;

// Runs one transfer operation at a time synchronously on the calling
// thread: picks the back end from the URL type (and stays bound to it),
// starts the operation and waits in a local event loop for its result.
// Progress goes to the history under the history key for the directions
// named by the flags. Blob and message ids are checked here, before any
// back end sees them: only the global-id form passes.
//
// abort() may be invoked from any thread (queued, as the history does): the
// running operation then ends at once with false and a canceled result.
class CHostTransfer : public QObject, public CKernel
{
    Q_OBJECT

public:
    enum ProgressFlag {
        UploadProgress = 0x1,
        DownloadProgress = 0x2,
    };

    explicit CHostTransfer(int progressFlags = 0);
    ~CHostTransfer() override;

    // Reads the message at position; afterwards position is the fetched
    // message's, nextPosition where the next read starts and messageID the
    // file the back end wrote into folder. All three are empty when the log
    // holds nothing new.
    bool getLog(const QString &historyKey, const CTransferUrl &spaceUrl, const CPath &folder, QString &position,
                QString &nextPosition, QByteArray &messageID, int logPageSize);
    bool putLog(const CPath &messageFile, const CTransferUrl &spaceUrl, const QString &logPosition,
                int logPageSize);
    bool getBlob(const QString &historyKey, const QString &blobName, const CTransferUrl &spaceUrl,
                 const CPath &folder, CSpace::SpaceServerFlags serverFlags);
    // The blob's name is the file's name.
    bool putBlob(const QString &historyKey, const CPath &file, const CTransferUrl &spaceUrl, const QByteArray &md5,
                 CSpace::SpaceServerFlags serverFlags);
    bool deleteBlob(const CTransferUrl &spaceUrl, const QString &blobName, CSpace::SpaceServerFlags serverFlags);
    // Published files live at "<folder>/<name>": folder a global id, name
    // one component.
    bool publishBlob(const CPath &file, const CTransferUrl &spaceUrl, const QString &folder, const QString &name,
                     const QByteArray &md5, CSpace::SpaceServerFlags serverFlags);
    bool unpublishBlob(const CTransferUrl &spaceUrl, const QString &folder, const QString &name,
                       CSpace::SpaceServerFlags serverFlags);
    bool deleteSpace(const CTransferUrl &spaceUrl);
    bool createSpace(int deviceID, const CTransferUrl &serverUrl, int repositoryID, const QString &contract,
                     const QString &title, quint32 sizeEstimate, const QString &serverKeyName,
                     const QString &userName, const QString &email, const QString &language, int endUserID,
                     CTransferUrl &createdUrl);
    // The URL text of a published file; empty when the URL type has no back
    // end or the back end publishes nothing.
    QString getPublishedUrl(const CTransferUrl &spaceUrl, const QString &folder, const QString &name,
                            bool logicalProtocol, CSpace::SpaceServerFlags serverFlags);
    // Asks the hosting service for the statistics of the listed Spaces;
    // true when a reply came back.
    bool getSpaceStatistic(const CTransferUrl &spaceUrl, const QString &spaceList, QString &serverName,
                           QString &reply);

    // Asked a few times a second while an operation waits for its reply;
    // true ends the operation as abort() does. A task passes whether it was
    // withdrawn, so that a stalled request does not outlast its owner.
    void setStopCheck(std::function<bool()> check) { m_StopCheck = std::move(check); }

    // Bounds of the next getBlob over all its requests: the size the server
    // states and the bytes that arrive may not pass maxBytes (0: no bound),
    // and the operation ends at the deadline (a CClock monotonic time; 0:
    // none). Beyond either it fails with a corrupted result, as a server
    // failure, and outOfBounds() tells so. getBlob clears them.
    void setDownloadBounds(qint64 maxBytes, qint64 deadline);
    bool outOfBounds() const { return m_OutOfBounds; }

    ATransfer getResult() const { return m_Result; }
    // The URL type the wrapper is bound to; eInvalid before its first
    // operation.
    CTransferUrl::Type getBackEndType() const { return m_Type; }

    // True when the second position lies before the first. Both are
    // "page_offset" texts (an optional ":length" plays no part); an empty
    // text is the start of the log. A text that is no position compares as
    // false, with an assertion.
    static bool isLogPositionGreater(const QString &first, const QString &second);

    // Names a back end accepts as a blob, and as a published file.
    static bool isValidBlobName(const QString &name);
    static bool isValidPublishedName(const QString &folder, const QString &name);

public slots:
    // Ends the running operation with a canceled result; without one it
    // does nothing.
    void abort();
    // After a failed getLog: the digest of the log entry that could not be
    // read, or empty (see ATransferProtocol::unreadableLogEntry).
    QByteArray getUnreadableLogEntry() const;

private slots:
    void onProgress(qint64 done, qint64 total);
    void onDownloadProgress(qint64 done, qint64 total);
    void onRequestFinished(ATransfer result);

private:
    // The back end for the URL's type, created on first use; null for a
    // type without one.
    ATransferProtocol *backEnd(const CTransferUrl &url);
    // Runs the started operation's wait loop; true when it succeeded.
    bool waitForResult(ATransfer::Job job);
    // Ends the running operation as abort() does, as a server failure.
    void endOutOfBounds(const char *why, qint64 value);
    // A failure found before any request.
    bool refuse(ATransfer::Job job, const char *what, const QString &name);

    CTransferUrl::Type m_Type = CTransferUrl::eInvalid;
    std::unique_ptr<ATransferProtocol> m_TransferProtocol;
    QEventLoop m_WaitLoop;
    QByteArray m_HistoryKey;
    ATransfer m_Result;
    int m_ProgressFlags = 0;
    bool m_Waiting = false;
    std::function<bool()> m_StopCheck;
    qint64 m_MaxDownloadBytes = 0;
    qint64 m_DownloadDeadline = 0;
    bool m_OutOfBounds = false;
};
