#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QReadWriteLock>
#include <QString>
#include <QVector>
#include <atomic>
#include <functional>

#include "core/CGlobal.h"
#include "core/CHistoryFilterTask.h"
#include "core/CHistoryMessageInfo.h"
#include "core/CHistoryRecord.h"
#include "core/CSelectedHistoryList.h"
#include "core/HistoryStates.h"
#include "db/CDBVersion.h"
#include "db/IUploadHistory.h"
#include "kernel/CKernel.h"

class CDBConnection;
class CEvent;
class CHistoryMessage;
class CHistoryRecordBatch;
class CSwitchBoard;
class ICoreSpace;
class QTimer;

// The history of Space events: one tbl_history row per change the user can
// follow, moved through its states as the change travels between this
// device, the Space's log and the other members. In memory it keeps a
// bounded record cache, the messages of the history view built from it, the
// selection of the view's best records, the in-progress counters and the
// tables of the uploads and downloads under way.
//
// Lock order, outermost first: the global database lock, an event locker,
// m_MessageMutex, then a record lock, the transfer mutex or the hub relay's
// mutex (innermost: no statement and no other lock is taken under them).
//
// The object lives on the application's main thread, so that its count
// timer runs there whatever thread creates it.
class CHistory : public QObject, public CKernel, public IUploadHistory
{
    Q_OBJECT

public:
    // A transfer known to the history.
    struct TransferEntry
    {
        quint32 m_SpaceID = 0;
        double m_Time = 0.0;
        bool m_Running = false;
        qint64 m_Done = 0;
        qint64 m_Total = -1;
        // The object performing the transfer; it has a slot abort().
        QPointer<QObject> m_Transfer;

        int percentage() const;
    };

    // The filter state of the history view.
    struct Filter
    {
        int m_Filter = 7;
        QString m_Text;
        int m_SortColumn = 5;
        int m_SortOrder = 1;
        bool operator==(const Filter &other) const
        {
            return m_Filter == other.m_Filter && m_Text == other.m_Text && m_SortColumn == other.m_SortColumn
                && m_SortOrder == other.m_SortOrder;
        }
        bool operator!=(const Filter &other) const { return !(*this == other); }
    };

    static const int EventMutexCount = 20;
    static const int RecordLockCount = 223;
    static const int MaxCachedRecords = 1000;
    static const int TrimmedRecords = 875;
    static const int RecentUpdates = 500;
    static const int CountInterval = 500;
    static const int HubBatchMs = 100;

    CHistory();
    ~CHistory() override;

    // ---- Service -----------------------------------------------------------
    bool initHistory();
    bool checkHistoryInitialized() const { return m_InitDone.load(); }
    bool insertEventFs(CEvent &event, quint32 spaceID);
    bool insertImportEvent(CEvent &event, quint32 spaceID, int kind);
    // Records that the export of the event failed, with the reason, and
    // whether it is tried again (then it shows as delayed until it ends);
    // a later failure of the same event updates its record. True when the
    // event had no record before: the user is then told.
    bool recordFailedExport(CEvent &event, quint32 spaceID, const QString &target, const QString &reason,
                            bool retried);
    bool delayEventFs(CEvent &event);
    bool eventComplete(CEvent &event);
    bool completeHistoryEvent(quint32 historyID, quint32 fileID, quint32 versionID, const QString &details,
                              const QString &subject);
    bool abortHistoryEvent(quint32 historyID, const QString &details);
    bool historyEventDelayed(quint32 historyID);
    bool eventOut(quint32 spaceID, CEvent &event, quint32 historyID, quint32 fileID, quint32 versionID,
                  const QString &oldPath, const QString &oldName);
    bool eventIn(CEvent &event, quint32 spaceID);
    bool insertInvitation(quint32 spaceID, bool byEmail, const QString &invitee, quint32 &historyID,
                          double invitationTime);
    void spaceDeleted(quint32 spaceID);
    void reachedEndOfLog(quint32 spaceID);

    // ---- Writers -----------------------------------------------------------
    bool insertHistoryEvent(quint32 spaceID, int origin, int kind, int status, qint64 size,
                            const QByteArray &resourceID, const QString &spaceName, const QString &userName,
                            const QString &subject, const QString &details, quint32 fileID, quint32 versionID,
                            quint32 &historyID, double startTime);
    bool updateHistoryEvent(quint32 historyID, int status, quint32 fileID, quint32 versionID, const QString &details,
                            const QString &subject, bool trim, bool *found = nullptr);
    bool updateHistoryEventTransfer(quint32 historyID, int status, double startTime, qint64 size,
                                    const QByteArray &resourceID, quint32 fileID, quint32 versionID,
                                    bool *found = nullptr);
    bool updateHistoryEventDetails(quint32 historyID, int status, const QString &details);
    void refreshResource(const QByteArray &resourceID);
    QList<quint32> getHistoryIDsOfResource(const QByteArray &resourceID);

    // ---- Transfer tables ---------------------------------------------------
    void blobUploadQueued(quint32 spaceID, const QByteArray &blobGlobalID, double queuedTime) override;
    void addUpload(quint32 spaceID, const QByteArray &resourceID, double time);
    void uploadStarted(quint32 spaceID, const QByteArray &resourceID);
    void uploadStopped(const QByteArray &resourceID);
    bool uploadFinished(quint32 transferOutID, const QByteArray &resourceID);
    bool uploadDelayed(const QByteArray &resourceID);
    bool isUploadDelayed(const QByteArray &resourceID);
    bool isDownloadQueued(const QByteArray &resourceID);
    void addDownload(quint32 spaceID, const QByteArray &resourceID, double time);
    // transfer: the object performing the download (a slot abort()).
    void downloadStarted(quint32 spaceID, const QByteArray &resourceID, QObject *transfer);
    bool downloadFinished(const QByteArray &resourceID, const QString &errorText);
    void setTransferProgress(const QByteArray &resourceID, qint64 done, qint64 total);
    int getTransferProgress(quint32 historyID);
    bool isTransferActive(quint32 historyID);
    void abortTransfer(quint32 historyID);
    int getEffectiveStatus(const QByteArray &resourceID, int status);
    void removeSpaceTransfers(quint32 spaceID);
    bool historyEventUploaded(quint32 historyID);
    bool historyEventDownloaded(quint32 historyID, const QString &errorText);

    // ---- Kinds, texts and details ------------------------------------------
    static QString eventText(int kind, const QString &details);
    static QString statusText(int status, int kind);
    static QString makeSubjectPath(const QString &path, const QString &name, bool isDirectory,
                                   const QByteArray &fallbackID = QByteArray());
    static void setDetail(QString &details, const QString &key, const QString &value);
    static QString getDetail(const QString &details, const QString &key, const QString &defaultValue);
    // Fills kind, subject, details and startTime for the event types that
    // carry them; userName is always the event's creator name.
    static void describeEvent(CEvent &event, bool keepWhenUnchanged, const QString &oldPath, const QString &oldName,
                              int &kind, QString &subject, QString &details, QString &userName, double &startTime);

    // ---- Record cache and message list -------------------------------------
    CHistoryRecordPtr updateMessageList(const CHistoryRecordPtr &record, bool isUpdate);
    CHistoryRecordPtr getRecord(quint32 historyID);
    bool hasRecord(quint32 historyID);
    void removeRecord(quint32 historyID, bool alsoInProgress);
    void trimRecordCache();
    void updateInProgress(const CHistoryRecordPtr &record);
    void removeInProgress(quint32 historyID);
    void closeSpaceInProgress(quint32 spaceID);
    void removeSpaceMessages(quint32 spaceID);
    QList<quint32> getFilteredMessageIDs(int filter, const QString &text, int sortColumn, int sortOrder);
    CHistoryMessageInfo getHistoryMessage(quint32 messageID);
    Filter getFilter();

    int getUploadCount();
    int getDownloadCount();
    int getCachedRecordCount();
    bool isCountsReady() const { return m_CountsReady.load(); }
    void setCountsReady();
    // Diagnostics and tests: the count timer runs only while counts may wait to be published.
    bool isCountTimerActive() const;
    bool isSortEventsByStartTime() const { return m_SortEventsByStartTime.load(); }
    CHistoryFilterTask *getFilterTask() { return &m_FilterTask; }
    // Copies of the selection, for the view and diagnostics.
    QList<CHistoryRecordPtr> getSelectedRecords();
    quint32 getUpdateCounter();

    // Used by the records, the event locker and the messages.
    QReadWriteLock &recordLock(quint32 historyID) { return m_RecordLocks[historyID % RecordLockCount]; }
    QRecursiveMutex &eventMutex(quint32 historyID) { return m_EventMutexes[historyID % EventMutexCount]; }
    QRecursiveMutex &messageMutex() { return m_MessageMutex; }
    // Under messageMutex().
    CHistoryMessage *findMessage(quint32 messageID) const { return m_MessageIDMap.value(messageID); }

signals:
    void doProgressChanged();
    void doHistoryMessageChanged(quint32 message_id);
    void doHistoryMessageAdded(quint32 message_id);
    void doHistoryMessageDeleted(quint32 message_id);
    void doHistoryEventCountChanged(int upload, int download);
    void doHistoryRecordChanged(quint32 history_id);
    void versionEntryChanged(CDBVersion version);

public slots:
    void checkCountChanged();

private:
    // The message and record signals reach the signal hub in the order they
    // were emitted, in batches: one queued hand-over to the history's thread
    // carries every signal emitted until it runs, not one event per signal.
    // Signals of other threads (the archiver emits several per file) gather
    // for HubBatchMs first: waking the main thread per file cost the
    // archiver more than the work the signal reports.
    enum HubSignal { HS_MessageChanged, HS_MessageAdded, HS_MessageDeleted, HS_RecordChanged };
    void relayToHub(HubSignal signal, quint32 id);
    void flushHubSignals();

    // Starts the count timer (from any thread) unless it runs already.
    void wakeCountTimer();
    typedef QList<CHistoryMessage *>::iterator MessageIterator;

    // Under m_MessageMutex.
    MessageIterator findMessageOf(const CHistoryRecordPtr &record);
    // The first message whose key is not below key; whether it has the key.
    // (CHistoryMessage::Key: SpaceID and Subject.)
    MessageIterator lowerBoundOf(const QPair<quint32, QString> &key);
    bool isMessageOf(MessageIterator position, const QPair<quint32, QString> &key);
    // The in-progress entries of cached records follow their effective
    // state again, and the counters are counted from the entries.
    void recountInProgress();
    void removeRecordFromMessage(MessageIterator position, const CHistoryRecordPtr &record);
    // Runs change in one transaction; false, with the records of historyIDs
    // restored, when it or the commit failed.
    bool commitResourceChange(const QList<quint32> &historyIDs, const std::function<bool()> &change);
    // After a rolled-back transaction: the cached records take their rows again.
    void restoreRecords(const QList<quint32> &historyIDs);
    QList<quint32> currentSpaceIDs() const;
    // The record of the row of a known Space with the id; null when there is none.
    CHistoryRecordPtr loadRecord(quint32 historyID);
    QString spaceName(quint32 spaceID) const;
    QString currentUserName() const;
    // The batch of the calling thread's open transaction, queued as its
    // commit trigger at the first record; null outside a transaction.
    friend class CHistoryRecordBatch;
    CHistoryRecordBatch *openRecordBatch();
    void forgetRecordBatch(CHistoryRecordBatch *batch);
    // A stored record enters the cache and the view.
    void publishRecord(const CHistoryRecordPtr &record);
    QString localDeviceGlobalID(quint32 spaceID) const;
    bool insertDescribedEvent(CEvent &event, quint32 spaceID, int origin, int status, qint64 size,
                              const QByteArray &resourceID, quint32 fileID, quint32 versionID, double startTime,
                              const QString &oldPath, const QString &oldName);
    // Reads the entry of the resource in the upload, else the download table.
    bool findTransfer(const QByteArray &resourceID, TransferEntry &entry);
    void startTransfer(QHash<QByteArray, TransferEntry> &table, quint32 spaceID, const QByteArray &resourceID,
                       QObject *transfer);
    void addTransfer(QHash<QByteArray, TransferEntry> &table, quint32 spaceID, const QByteArray &resourceID,
                     double time);

    QRecursiveMutex m_EventMutexes[EventMutexCount];
    QReadWriteLock m_RecordLocks[RecordLockCount];

    QRecursiveMutex m_TransferMutex;
    QHash<QByteArray, TransferEntry> m_Uploads;
    QHash<QByteArray, TransferEntry> m_Downloads;
    QMultiHash<QByteArray, quint32> m_DelayedUploads;

    QRecursiveMutex m_MessageMutex;
    std::atomic<bool> m_InitDone { false };
    quint32 m_MessageCounter = 0;
    QHash<quint32, CHistoryRecordPtr> m_Records;
    QList<CHistoryMessage *> m_SortedMessages;
    QHash<quint32, CHistoryMessage *> m_MessageIDMap;
    CSelectedHistoryList m_SelectedList;
    quint32 m_UpdateCounter = 0;
    // A record counted as a transfer under way, with its Space: removing a
    // Space drops its entries even for records no longer cached.
    struct InProgress
    {
        int m_Direction = 0;
        quint32 m_SpaceID = 0;
    };
    QHash<quint32, InProgress> m_InProgress;

    std::atomic<bool> m_CountsReady { false };
    int m_PublishedUploadCount = 0;
    int m_PublishedDownloadCount = 0;
    std::atomic<int> m_UploadCount { 0 };
    std::atomic<int> m_DownloadCount { 0 };
    QTimer *m_CountTimer = nullptr;
    // Whether the count timer runs or a start of it is on its way.
    std::atomic<bool> m_CountTimerWanted { true };

    int m_Filter = 7;
    QString m_FilterText;
    std::atomic<bool> m_SortEventsByStartTime { false };


    QMutex m_BatchMutex;
    QHash<CDBConnection *, CHistoryRecordBatch *> m_RecordBatches;

    QPointer<CSwitchBoard> m_Hub;
    QMutex m_RelayMutex;
    QVector<QPair<HubSignal, quint32>> m_PendingHubSignals;
    bool m_HubFlushScheduled = false;

    CHistoryFilterTask m_FilterTask;
};
