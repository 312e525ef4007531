// The history under a long history, in two phases.
//
// In memory: record updates through the message list with the cache bounded
// after each one, and the view's filtered message ids (one filter, as the
// view's update timer asks), with the cache size and message count at the
// end.
//
// Outgoing events (--outgoing N, with a database): N created files recorded
// as the scanner records them (insertEventFs, transactions of 100), then
// their outgoing events as the archiver records them (eventOut of the file's
// new version with its history id, transactions of 100). With N above the
// cache's bound most records were trimmed before their outgoing event, which
// reads them back; the figure is the time per outgoing event.
//
//   bench_history [records] [--outgoing N]

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "support/CBenchArguments.h"
#include "core/CHistory.h"
#include "core/CHistoryRecord.h"
#include "core/ICoreSpaces.h"
#include "db/CDBConnection.h"
#include "db/CDBTransactionGuard.h"
#include "events/CEvent.h"
#include "support/CBenchDatabase.h"

namespace {

// Runs one of two timed phases, picked by main() from the command line, and prints the figures.
// The in-memory phase feeds made-up records straight to a CHistory and installs no Spaces. The
// database phase opens a database in a temporary folder, installs the stub Spaces below, records
// created files, then hands the collected history ids to the sending step, which relies on their
// order. The stubs answer with fixed values and do no work, so the history has a Space to ask
// without a running program behind it.
class CBenchSpace : public ICoreSpace
{
public:
    quint32 getSpaceID() const override { return 1; }
    QString getName() const override { return QStringLiteral("Bench"); }
    CTaskCoordinator *getTaskCoordinator() override { return nullptr; }
    bool changeStatusFlagsLocked(quint32, bool) override { return false; }
    void setStatusFlags(quint32) override {}
    void clearStatusFlags(quint32) override {}
    void updateArchiveTasks() override {}
    bool triggerUnPurgeSpace(bool) override { return true; }
    void emitSpaceModified() override {}
    bool isStatusGateOpen() override { return false; }
};

// One Space, id 1: the history reads back records of the known Spaces only.
class CBenchSpaces : public ICoreSpaces
{
public:
    // Id 1 gets the same shared object on each call; another id gets a null pointer.
    QSharedPointer<ICoreSpace> getSpace(quint32 spaceId) override
    {
        return spaceId == 1 ? m_Space : QSharedPointer<ICoreSpace>();
    }
    QList<quint32> getSpaceIDs() override { return { 1 }; }
    QList<quint32> getActiveSpaceIDs() override { return { 1 }; }
    CFSVolumeInfo getSpaceVolumeInfo(quint32) override { return CFSVolumeInfo(); }
    bool validateFolder(const QString &, QString *) override { return true; }

private:
    QSharedPointer<ICoreSpace> m_Space { new CBenchSpace };
};

const int BatchEvents = 100;

// A count of 0 skips the updates and prints 0.00 for the time of each.
void inMemory(int count)
{
    CHistory history;
    history.getFilterTask()->withdraw();

    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= count; ++i) {
        CHistoryRecordPtr record = CHistoryRecord::create(&history);
        // The fields follow from i, so runs are repeatable: i = 7 gives Space 1, 150 and
        // file-7.txt, while i = 9 gives Space 3, 120 and file-9.txt. File names repeat after 5000
        // records.
        record->setAllFields(quint32(i), quint32(i % 7 + 1), History::H_GUI, 3, i % 3 ? 150 : 120, double(i),
                             double(i), 1000, QByteArray(), QStringLiteral("Space %1").arg(i % 7 + 1),
                             QStringLiteral("user"), QStringLiteral("/projects/file-%1.txt").arg(i % 5000), QString(),
                             0, 0);
        history.updateMessageList(record, true);
        // Trimming is inside the timed loop, so its cost is part of the time per update.
        history.trimRecordCache();
    }
    const qint64 updateMs = timer.elapsed();

    timer.restart();
    int listed = 0;
    const int views = 100;
    for (int i = 0; i < views; ++i)
        listed = history.getFilteredMessageIDs(7, QStringLiteral("file-1"), 5, 1).size();
    const qint64 viewMs = timer.elapsed();

    // Milliseconds times 1000 over the count gives microseconds: 250 ms for 100000 updates prints
    // 2.50.
    std::printf("updates: %d in %lld ms (%.2f us each)\n", count, static_cast<long long>(updateMs),
                count ? 1000.0 * double(updateMs) / count : 0.0);
    std::printf("views: %d in %lld ms, last %d messages\n", views, static_cast<long long>(viewMs), listed);
    std::printf("cached records: %d, selected: %d, in progress: %d\n", history.getCachedRecordCount(),
                history.getSelectedRecords().size(), history.getUploadCount() + history.getDownloadCount());
}

// The history ids of the recorded files; empty when a step failed.
QList<quint32> recordCreatedFiles(CHistory &history, int count)
{
    QList<quint32> ids;
    // The last batch may be short: a count of 250 gives batches of 100, 100 and 50.
    for (int first = 0; first < count; first += BatchEvents) {
        // Declared inside the loop, so each batch has a guard of its own, which is destroyed
        // before the next batch begins.
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return {};
        QList<quint32> batch;
        for (int i = first; i < qMin(count, first + BatchEvents); ++i) {
            CEvent event(CEvent::ET_FS_FileCreated);
            event.setBool(CEvent::AK_FS_IsDirectory, false);
            event.setString(CEvent::AK_FS_FilePath, QStringLiteral("/folder"));
            event.setString(CEvent::AK_FS_FileName, QStringLiteral("file%1.txt").arg(i));
            event.setUInt64(CEvent::AK_FS_FileSize, 40);
            event.setDateTime(CEvent::AK_FS_FileModifyTime, QDateTime::fromMSecsSinceEpoch(1700000000000 + i, Qt::UTC));
            if (!history.insertEventFs(event, 1))
                return {};
            // The insert leaves the history id in the event, so it can be read only after the
            // call. Appending in loop order puts the id of file i at index i.
            batch.append(event.getUInt(CEvent::AK_HistoryID));
        }
        if (!transaction.commit())
            return {};
        // Joined only after the commit, so ids holds nothing from a batch that is still open.
        ids += batch;
    }
    return ids;
}

// The index i ties the steps together: ids.at(i) must belong to file i of recordCreatedFiles(),
// because the folder, name, size and time are built again from i. Returns false at the first
// failed step; batches committed before it stay committed.
bool sendOutgoingEvents(CHistory &history, const QList<quint32> &ids)
{
    for (int first = 0; first < ids.size(); first += BatchEvents) {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        // The cast gives qMin two arguments of one type, also where size() is wider than int.
        for (int i = first; i < qMin(int(ids.size()), first + BatchEvents); ++i) {
            CEvent event(CEvent::ET_CreateFileVersion);
            event.setString(CEvent::AK_FilePath, QStringLiteral("/folder"));
            event.setString(CEvent::AK_FileName, QStringLiteral("file%1.txt").arg(i));
            // Pads to 32 characters, distinct for each file: i = 42 becomes thirty zeros followed
            // by 42.
            event.setByteArray(CEvent::AK_ResourceGlobalID, QByteArray::number(i).rightJustified(32, '0'));
            event.setUInt64(CEvent::AK_FileSize, 40);
            event.setDateTime(CEvent::AK_FileCreateTime, QDateTime::fromMSecsSinceEpoch(1700000000000 + i, Qt::UTC));
            // Counting from i + 1 keeps both numbers above zero for the first file.
            if (!history.eventOut(1, event, ids.at(i), quint32(i + 1), quint32(i + 1), QString(), QString()))
                return false;
        }
        if (!transaction.commit())
            return false;
    }
    return true;
}

// Returns the exit code of the program: 0 only when all events were recorded and sent.
int outgoing(int count)
{
    // Declared first and so destroyed last, after the connections to the database inside it are
    // deleted.
    QTemporaryDir folder;
    CBenchSettings settings(folder.path());
    if (!folder.isValid() || !openBenchDatabase(settings)) {
        std::fprintf(stderr, "cannot create the benchmark database\n");
        return 1;
    }
    CBenchSpaces spaces;
    // Installs a pointer to a local object, so it has to be replaced before this function returns.
    ICoreSpaces::install(&spaces);
    int status = 1;
    {
        // The inner block ends the life of the history while the Spaces are still installed.
        CHistory history;
        history.getFilterTask()->withdraw();
        if (!history.initHistory()) {
            std::fprintf(stderr, "cannot start the history\n");
        } else {
            QElapsedTimer timer;
            timer.start();
            const QList<quint32> ids = recordCreatedFiles(history, count);
            const qint64 recordMs = timer.elapsed();
            // Read before sending, which can change the number of cached records.
            const int cachedBefore = history.getCachedRecordCount();
            timer.restart();
            // A failed recording returns an empty list, which cannot match a count of at least 1,
            // so sending is then skipped.
            const bool sent = ids.size() == count && sendOutgoingEvents(history, ids);
            const qint64 sendMs = timer.elapsed();
            if (sent) {
                std::printf("recorded: %d in %lld ms (%.2f us each), %d cached after\n", count,
                            static_cast<long long>(recordMs), count ? 1000.0 * double(recordMs) / count : 0.0,
                            cachedBefore);
                std::printf("outgoing: %d in %lld ms (%.2f us each), %d cached after\n", count,
                            static_cast<long long>(sendMs), count ? 1000.0 * double(sendMs) / count : 0.0,
                            history.getCachedRecordCount());
                status = 0;
            } else {
                std::fprintf(stderr, "recording the outgoing events failed\n");
            }
        }
    }
    ICoreSpaces::install(nullptr);
    // The database file goes with the folder.
    CDBConnection::deleteAllConnections();
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "The history under a long history: record updates in memory with the cache\n"
        "bounded and the view's filtered message ids; or (--outgoing) the time per\n"
        "outgoing event of created files whose records were mostly trimmed."));
    arguments.value(QStringLiteral("records"), QStringLiteral("records in memory (default 100000)"));
    arguments.option(QStringLiteral("outgoing"), QStringLiteral("N"),
                     QStringLiteral("measure N outgoing events with a database instead"));
    arguments.parse(app.arguments());
    // Raises zero or a negative number to 1, which the size check in outgoing() needs to tell
    // failure from success.
    if (arguments.isSet(QStringLiteral("outgoing")))
        return outgoing(qMax(1, int(arguments.number(QStringLiteral("outgoing"), 10000))));
    inMemory(int(arguments.valueNumber(0, 100000)));
    return 0;
}
