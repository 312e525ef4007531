// The randomized model check of the sync engine on one client: seeded
// random steps of a user's programs on a real folder (CSyncModel.h), the
// Space's own tasks and the inotify watcher on the real clock
// (CSyncEngineRun.h), and after every quiet point the engine's record held
// against the model:
//   - the folder is as the steps left it (the engine changed nothing);
//   - every entry is recorded as it is on disk, or, for a name the other
//     members refuse, was reported to the user;
//   - no outgoing event trashes an entry that still lives on disk, and no
//     new folder is taken for a removed one;
//   - no outgoing event names an entry the other members refuse;
//   - every content that stood at a quiet point stays a stored version, and
//     a new version reads back from its package;
//   - the database passes its integrity check.
// A failing seed prints the steps that reproduce it.
//
// Environment:
//   KL_MODEL_SEEDS  seeds to run: "1-200", "3,17,40" (default: the CI set)
//   KL_MODEL_STEPS  steps per seed (default 40)
//   KL_MODEL_OPS    a file of step lines (as a failure prints them) to replay
//   KL_MODEL_VERBOSE  "1": the record and the engine's warnings at every
//                   quiet point; "all": every line of the engine's log

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "../support/CTestEnvironment.h"
#include "CSyncEngineRun.h"
#include "CSyncModel.h"
#include "core/CNotificationCenter.h"
#include "events/EventMetaTypes.h"
#include "misc/CManualClock.h"
#include "sync/CFSDBOperations.h"
#include "sync/CVersionCache.h"
#include "system/platform/CPlatformFileSystem.h"

namespace {

const int DefaultSteps = 40;
// Bounds only the wait for idleness in waitQuiet(); the wait for the appenders there ends by their
// own count, and the later grace loop in quietPoint() has its own limit.
const int QuietTimeoutMs = 120000;
// How long the record may lag behind the folder once the engine is idle: a
// scan that failed is retried after 30 s.
const int GraceMs = 45000;

// One row of tbl_file, trashed rows included. A default one, with id 0, stands for "no such row":
// checkTrashed() gets it when an event's global ID belongs to no row, and tests the id before it
// matches versions to it.
struct CRow
{
    quint32 id = 0;
    QByteArray globalID;
    quint32 flags = 0;
    // The ID of the tbl_version row that the engine holds to be the one on disk. It is the key
    // into what readVersions() returns, so a file's recorded content is found with one lookup.
    quint32 versionInFS = 0;
    QString key;
};

// One row of tbl_version. A lookup that misses yields a default one with an empty fingerprint,
// which equals no MD5 digest, not even that of an empty file. A file whose version is missing is
// therefore still reported although both sizes may be 0.
struct CVersionRow
{
    quint32 fileID = 0;
    QByteArray fingerprint;
    qint64 size = 0;
    QByteArray resourceID;
    QByteArray globalID;
    // True when DeleterID is not 0. Such a version no longer counts as stored in checkVersions(),
    // though its fingerprint still helps checkTrashed() to tell what a row once held.
    bool deleted = false;
};

// "/d1/" and "x" -> "d1/x"; the root folder's own row has no key.
QString keyOf(QString folder, const QString &name)
{
    // Has to come before the slashes are trimmed: a NUL at the end would hide the closing slash
    // from endsWith(), and the key would then match no entry of the model.
    folder.remove(QChar(0));
    while (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return CSyncModel::join(folder, name);
}

// Past the test's log capture, which takes qInfo and qWarning.
void print(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
}

// The way back from a key to the folder text the engine's functions take, with a slash at both
// ends: "d1/x" gives "/d1/", and "x", which has no parent, gives "/".
QString folderTextOf(const QString &key)
{
    const QString folder = CSyncModel::parentOf(key);
    return folder.isEmpty() ? QStringLiteral("/") : QLatin1Char('/') + folder + QLatin1Char('/');
}

} // namespace

// Each run() resets the state, starts the engine on the fixture and performs steps until the first
// fault. Steps change the model and the folder together; quietPoint() waits for the engine, reads
// its rows, versions and outgoing events from the database and holds them against the model. What
// one quiet point learns (lineage, places, kept contents) is what the next one judges by, so the
// order of the checks matters. Faults are gathered as text and not raised by QVERIFY, because the
// failure has to carry the whole list of steps.
class CSyncModelCheckTest : public QObject
{
    Q_OBJECT

    CSynchronizerFixture f;
    // Built on the fixture, so it must stay declared after f: members are constructed in this
    // order and destroyed in the reverse one.
    CSyncEngineRun m_Engine { f };

    // One run's state.
    CSyncModel m_Model;
    // Writers started by "appendwhile" steps. They outlive their step and go on during the ones
    // that follow; waitQuiet() lets them finish, and run() stops those still at work when a fault
    // ends the run early.
    std::vector<std::unique_ptr<CModelAppender>> m_Appenders;
    QStringList m_Steps;
    // Also the signal to stop: run() performs no further step once this holds anything, so the
    // listed steps end with the one that showed the fault.
    QStringList m_Faults;
    // The highest tbl_eventout ID read so far. newEvents() asks for larger ones only, so each
    // event is judged once, against the changes of its own stretch between two quiet points.
    qint64 m_LastEventID = 0;
    // File global IDs an identity was recorded under at a quiet point.
    QHash<int, QSet<QByteArray>> m_Lineage;
    // The identities at their places at the last quiet point.
    QHash<QString, int> m_QuietPaths;
    // Every content that stood at a quiet point, and where.
    QHash<QByteArray, QString> m_Kept;
    // For each entry identity the digest whose stored version was last read back. It spares
    // unpacking an unchanged file again at every quiet point.
    QHash<int, QByteArray> m_ReadBack;
    // Names reported at any time in this run. The notifications are removed once read, so this set
    // is the one memory of them; a refused entry that stays in the folder is reported once and
    // must still pass at later quiet points.
    QSet<QString> m_Reported;
    int m_QuietPoints = 0;
    int m_EventCount = 0;

    // Totals over the seeds of a test function.
    int m_TotalSteps = 0;
    int m_TotalSeeds = 0;

    QString root() const { return f.m_Root.toString(); }

    // Records and goes on, so that one quiet point can list several faults. Callers that cannot
    // continue return by themselves.
    void fault(const QString &text) { m_Faults << text; }

    // Waits in slices of at most 50 ms with QTest::qWait, which runs the event loop, so timers and
    // queued calls of the engine are served meanwhile. A plain sleep would hold them up. For 120
    // ms the slices are about 50, 50 and 20.
    static void pause(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QTest::qWait(int(qMin<qint64>(50, ms - timer.elapsed())));
    }

    // Performs one step. Waiting, quiet points, restarts and background writers are handled here,
    // since they concern the engine or the test; all other kinds go to the model. run() does not
    // look at the result but at m_Faults, so every path that returns false records a fault first.
    bool perform(const CModelOp &op)
    {
        QString why;
        switch (op.kind) {
        case CModelOp::Wait:
            pause(op.n);
            return true;
        case CModelOp::Quiet:
            quietPoint();
            return true;
        case CModelOp::Restart:
            if (!restart()) {
                fault(QStringLiteral("the engine did not start again"));
                return false;
            }
            return true;
        case CModelOp::AppendWhile:
            // Steps given by hand may name a file that is not there, or a folder. That is made a
            // fault, for without it the replay would go on without the writer and could pass for
            // the wrong reason.
            if (!m_Model.isType(op.a, CSyncModel::File)) {
                fault(QStringLiteral("step refused: no file %1").arg(op.a));
                return false;
            }
            // The entry's identity is handed over with the path, because the next steps may rename
            // the file or a folder above it while the writer is at work, as in "appendwhile a.txt"
            // followed by "rename a.txt b.txt".
            m_Appenders.emplace_back(new CModelAppender(m_Model, root() + QLatin1Char('/') + op.a,
                                                        m_Model.entries.value(op.a).id, op.tag, op.n));
            return true;
        default:
            if (!m_Model.apply(op, root(), &why)) {
                // The generator draws only what the model allows: the folder
                // is not as the steps left it.
                fault(QStringLiteral("step refused (%1): %2; the folder: %3")
                          .arg(why, op.text(),
                               CSyncModel::treeDifference(m_Model.expectedTree(),
                                                          CSyncModel::readTree(root(), QStringLiteral(".tmp$")))));
                return false;
            }
            return true;
        }
    }

    // The client stopped between two steps and started again on its
    // database and folder, as after a crash: what changed meanwhile is found
    // by the start's scan. Programs go on writing meanwhile.
    bool restart()
    {
        // The order follows who uses whom: the watcher stops before the Space goes, and the Space
        // is let go before the manager it was got from.
        m_Engine.watcher()->stop();
        f.m_Space.reset();
        f.m_Archive->getCleanupTask()->withdraw();
        // Emptied first on purpose. With reset(new CSpaceManager) alone the new manager would be
        // constructed while the old one still existed, and two would be open on one database for a
        // moment.
        f.m_Manager.reset();
        f.m_Manager.reset(new CSpaceManager);
        // The source set until now came from the manager just destroyed. It is replaced before a
        // Space is taken from the new manager.
        setEventCreatorSource(f.m_Manager->getEventCreatorSource());
        // The same Space ID as before, so the Space carries on with the rows it had recorded; the
        // model and all that earlier quiet points learned stay valid across the restart.
        f.m_Space = f.m_Manager->getSpace(f.m_SpaceID, 0, __FILE__, __LINE__);
        if (!f.m_Space)
            return false;
        f.m_Space->setTaskScheduler(&f.m_Scheduler);
        f.m_Space->setStarted(true);
        QCoreApplication::processEvents();
        if (!m_Engine.start(30000))
            return false;
        // The start's scan, which the Space asked of the scheduler it had
        // before the tasks took over.
        f.m_Space->requestScan(CScanJob(f.m_Space->isInitialScanDone() ? CScanJob::ST_Internal : CScanJob::ST_Initial), 0);
        return true;
    }

    // The appenders ended, the watcher told, the engine idle for a while.
    bool waitQuiet()
    {
        // The model counts an appender's bytes as part of the file, so the record can only be
        // compared after the last one is written. This loop is not covered by QuietTimeoutMs,
        // whose timer starts further down.
        while (std::any_of(m_Appenders.cbegin(), m_Appenders.cend(),
                           [](const std::unique_ptr<CModelAppender> &appender) { return !appender->isDone(); }))
            QTest::qWait(50);
        m_Appenders.clear();
        // Leaves the change notices of the last step time to arrive. An engine that has not been
        // told of a change yet looks idle, and the wait below could end before the work began.
        pause(600);
        QElapsedTimer timer;
        timer.start();
        // Measures unbroken idleness: every look that finds the engine busy starts it again. Tasks
        // that follow one another with short gaps thus count as one stretch of work. An engine
        // last seen busy at 3.0 s is taken as quiet at about 4.0 s.
        QElapsedTimer idle;
        idle.start();
        while (timer.elapsed() < QuietTimeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!m_Engine.isIdle())
                idle.restart();
            else if (idle.elapsed() >= 1000)
                return true;
            QTest::qWait(25);
        }
        // quietPoint() makes a fault of this on its first wait. In its grace loop the result is
        // left aside, since the state is compared again in any case and GraceMs ends the loop.
        return false;
    }

    // The names the user was told the other members refuse.
    void collectReported()
    {
        CManualClock later;
        // The 1 is widened before the shift: in a 32-bit int a shift by 40 would be undefined. The
        // clock is moved ahead before it is installed, so no reader sees it at its starting time.
        later.advance(qint64(1) << 40);
        CClock::install(&later);
        for (const CNotification &notification : sNotificationCenter()->getNotifications()) {
            for (const CNotificationCache &cache : notification.getCaches()) {
                for (const CNotificationEvent &event : cache.getEvents()) {
                    if (event.getType() == CNotificationEvent::NET_InvalidPathName)
                        m_Reported.insert(event.getFilePath());
                }
            }
            // Taken out once its names are copied, so the next call meets only notifications
            // raised since. quietPoint() calls this on every pass of its grace loop.
            sNotificationCenter()->removeNotification(notification);
        }
        // Must happen before the function returns: the installed clock is a local object, and the
        // engine's tasks, which run between calls, go by the real time.
        CClock::install(nullptr);
    }

    // Reads the rows of the Space, with no filter on flags: the checks of events need trashed rows
    // too, and those that want live ones pass the list through liveRowsByKey(). If the query fails
    // the list is empty, and stateFaults() then reports the files and folders of the model as not
    // recorded, so the failure does not go unnoticed.
    QList<CRow> readRows() const
    {
        QList<CRow> rows;
        CDBQuery query = CDBQuery::createUnprepared(
            QStringLiteral("SELECT ID, Path, Name, Flags, GlobalID, CurrentVersionIDInFS FROM tbl_file WHERE SpaceID = %1")
                .arg(f.m_SpaceID));
        if (!query.execute())
            return rows;
        while (query.next()) {
            CRow row;
            row.id = query.getUInt(QStringLiteral("ID"));
            row.globalID = query.getByteArray(QStringLiteral("GlobalID"));
            row.flags = query.getUInt(QStringLiteral("Flags"));
            row.versionInFS = query.getUInt(QStringLiteral("CurrentVersionIDInFS"));
            const QString name = query.getString(QStringLiteral("Name"));
            row.key = name == QLatin1String("/") ? QString() : keyOf(query.getString(QStringLiteral("Path")), name);
            rows << row;
        }
        return rows;
    }

    // Keyed by the version's own ID, which is what CRow::versionInFS holds. All versions are read,
    // old and deleted ones included, because checkTrashed() needs every content a row has had.
    // After a failed query the hash is empty and each recorded file fails the comparison in
    // stateFaults().
    QHash<quint32, CVersionRow> readVersions() const
    {
        QHash<quint32, CVersionRow> versions;
        CDBQuery query = CDBQuery::createUnprepared(
            QStringLiteral("SELECT ID, FileID, Fingerprint, Size, ResourceID, GlobalID, DeleterID FROM tbl_version "
                           "WHERE SpaceID = %1")
                .arg(f.m_SpaceID));
        if (!query.execute())
            return versions;
        while (query.next()) {
            CVersionRow version;
            version.fileID = query.getUInt(QStringLiteral("FileID"));
            version.fingerprint = query.getByteArray(QStringLiteral("Fingerprint"));
            version.size = query.getLongLong(QStringLiteral("Size"));
            version.resourceID = query.getByteArray(QStringLiteral("ResourceID"));
            version.globalID = query.getByteArray(QStringLiteral("GlobalID"));
            version.deleted = query.getUInt(QStringLiteral("DeleterID")) != 0;
            versions.insert(query.getUInt(QStringLiteral("ID")), version);
        }
        return versions;
    }

    // Asks the engine's own two rules, so the test holds no copy of them: one on the text of the
    // path, the other on its length, for which it matters whether the entry is a folder. The key
    // "d1/x" is put to them as folder "/d1/" and name "x".
    bool isRefused(const QString &key, bool isDirectory) const
    {
        const QString folder = folderTextOf(key);
        const QString name = CSyncModel::nameOf(key);
        return CFSDBOperations::isPathInvalid(folder + name)
            || CFSDBOperations::isBeyondPathBudget(*f.m_Space, folder, name, isDirectory);
    }

    // Rows that are visible and not trashed, by key. The mask tests both flags in one comparison:
    // Visible alone, or with Directory, leaves Visible and passes; Visible with Trashed leaves
    // both bits and fails. Each key has a list, so two live rows for one place stay visible to the
    // caller, where a plain map would keep the last. The root folder's empty key is left out,
    // since the model has no entry for it.
    static QHash<QString, QList<CRow>> liveRowsByKey(const QList<CRow> &rows)
    {
        QHash<QString, QList<CRow>> live;
        for (const CRow &row : rows) {
            if (!row.key.isEmpty() && (row.flags & (CDBFileFlag::Trashed | CDBFileFlag::Visible)) == CDBFileFlag::Visible)
                live[row.key] << row;
        }
        return live;
    }

    // What the folder and the record must agree on; empty when they do.
    QStringList stateFaults()
    {
        // Returned to the caller and not passed to fault(), because quietPoint() asks repeatedly
        // while the record may still lag behind; only the faults of the last look count.
        QStringList faults;
        const QString difference = CSyncModel::treeDifference(m_Model.expectedTree(),
                                                              CSyncModel::readTree(root(), QStringLiteral(".tmp$")));
        if (!difference.isEmpty())
            faults << QStringLiteral("the folder is not as the steps left it: ") + difference;
        const QList<CRow> rows = readRows();
        const QHash<quint32, CVersionRow> versions = readVersions();
        const QHash<QString, QList<CRow>> live = liveRowsByKey(rows);
        // First direction, from the record to the folder: no row may be left over. Keys are
        // compared with their letter case, so after "c.log" was deleted and "C.log" created, a
        // live row still named "c.log" is a fault even though "C.log" is on disk.
        for (auto it = live.cbegin(); it != live.cend(); ++it) {
            if (it->size() > 1)
                faults << QStringLiteral("%1 rows for %2").arg(it->size()).arg(it.key());
            const auto entry = m_Model.entries.constFind(it.key());
            if (entry == m_Model.entries.cend())
                faults << QStringLiteral("a row for %1, which the folder no longer holds").arg(it.key());
            else if (entry->type == CSyncModel::Link || entry->type == CSyncModel::Fifo)
                faults << QStringLiteral("a row for %1, now a special file").arg(it.key());
        }
        // Second direction, from the folder to the record: every file and folder needs its row.
        // Links and FIFOs are passed over here, as the loop above has already made sure that they
        // have none.
        for (auto it = m_Model.entries.cbegin(); it != m_Model.entries.cend(); ++it) {
            if (it->type != CSyncModel::File && it->type != CSyncModel::Dir)
                continue;
            const bool isDirectory = it->type == CSyncModel::Dir;
            const QList<CRow> found = live.value(it.key());
            // For such a name a row or a report will do. The flags and content of a row that
            // exists are not compared, and a missing row is a fault only if the user was not told
            // either.
            if (isRefused(it.key(), isDirectory)) {
                if (found.isEmpty() && !m_Reported.contains(CSyncModel::nameOf(it.key())))
                    faults << QStringLiteral("%1 (a name the other members refuse) neither recorded nor reported")
                                  .arg(it.key());
                continue;
            }
            if (found.isEmpty()) {
                faults << QStringLiteral("%1 is not recorded").arg(it.key());
                continue;
            }
            const CRow &row = found.first();
            // The row must be of the entry's kind, and not Virtual, as the entry does stand on
            // disk. When a folder was replaced by a file of its name, this is what notices a row
            // that is still the folder's.
            if (bool(row.flags & CDBFileFlag::Directory) != isDirectory || (row.flags & CDBFileFlag::Virtual)) {
                faults << QStringLiteral("%1 recorded with flags %2").arg(it.key()).arg(row.flags, 0, 16);
                continue;
            }
            if (isDirectory)
                continue;
            const QByteArray content = m_Model.contents.value(it->id);
            const CVersionRow version = versions.value(row.versionInFS);
            // Compared with the bytes the model expects, not with the file, whose agreement with
            // the model treeDifference() has checked above. A mismatch means that the engine
            // recorded an earlier or a half-written state.
            if (version.fingerprint != CSyncModel::md5(content) || version.size != content.size())
                faults << QStringLiteral("%1 (%2 bytes) is not recorded as on disk (version %3, %4 bytes)")
                              .arg(it.key())
                              .arg(content.size())
                              .arg(row.versionInFS)
                              .arg(version.size);
        }
        return faults;
    }

    // The outgoing events since the last quiet point.
    QList<CEvent> newEvents()
    {
        QList<CEvent> events;
        // The order by ID is needed: checkEvents() follows folder moves one after another, and a
        // later event may name a place that exists only through an earlier one.
        CDBQuery query = CDBQuery::createUnprepared(
            QStringLiteral("SELECT ID, Event FROM tbl_eventout WHERE SpaceID = %1 AND ID > %2 ORDER BY ID")
                .arg(f.m_SpaceID)
                .arg(m_LastEventID));
        if (!query.execute())
            return events;
        while (query.next()) {
            // Moved on while reading, so a second call would return nothing for the same stretch.
            // quietPoint() therefore reads once and hands the same list to the printing and to the
            // checks.
            m_LastEventID = query.getLongLong(QStringLiteral("ID"));
            CEvent event;
            event.fromBinary(query.getByteArray(QStringLiteral("Event")));
            events << event;
        }
        m_EventCount += events.size();
        return events;
    }

    // Where a move takes its entry. A move event carries only what changes:
    // an entry moved to another folder under its own name has no new name,
    // one renamed in its folder no new folder.
    static QString targetOf(const CEvent &event)
    {
        const QString source = keyOf(event.getString(CEvent::AK_FilePath), event.getString(CEvent::AK_FileName));
        const QString newPath = event.getString(CEvent::AK_FileNewPath);
        const QString newName = event.getString(CEvent::AK_FileNewName);
        // For a source "d1/a.txt", a new path "/d2/" without a new name gives "d2/a.txt", while a
        // new name "b.txt" without a new path gives "d1/b.txt".
        return keyOf(newPath.isEmpty() ? folderTextOf(source) : newPath,
                     newName.isEmpty() ? CSyncModel::nameOf(source) : newName);
    }

    // The event's type and names; a move names its entry by the entry's row.
    static QString describe(const CEvent &event, const QHash<QByteArray, CRow> &byGlobalID)
    {
        QString text = QStringLiteral("event type %1").arg(int(event.getEventType()));
        if (!event.getString(CEvent::AK_FileName).isEmpty())
            text += QLatin1Char(' ') + keyOf(event.getString(CEvent::AK_FilePath), event.getString(CEvent::AK_FileName));
        const QByteArray globalID = event.getByteArray(CEvent::AK_FileGlobalID);
        if (byGlobalID.contains(globalID))
            text += QStringLiteral(" of the row of %1").arg(byGlobalID.value(globalID).key);
        if (!event.getString(CEvent::AK_FileNewName).isEmpty() || !event.getString(CEvent::AK_FileNewPath).isEmpty())
            text += QStringLiteral(" -> %1").arg(targetOf(event));
        if (event.getBool(CEvent::AK_SourceTrashed))
            text += QStringLiteral(" (from the trash)");
        if (event.getBool(CEvent::AK_TargetTrashed))
            text += QStringLiteral(" (to the trash)");
        return text;
    }

    // The rows and the new events, for a run by hand.
    static void printRecord(const QList<CRow> &rows, const QList<CEvent> &events)
    {
        QHash<QByteArray, CRow> byGlobalID;
        for (const CRow &row : rows) {
            byGlobalID.insert(row.globalID, row);
            print(QStringLiteral("  row %1 \"%2\" flags %3 %4").arg(row.id).arg(row.key).arg(row.flags, 0, 16).arg(QString::fromLatin1(row.globalID)));
        }
        for (const CEvent &event : events)
            print(QStringLiteral("  event ") + describe(event, byGlobalID) + QLatin1Char(' ')
                  + QString::fromLatin1(event.getByteArray(CEvent::AK_FileGlobalID)));
    }

    // Judges the events in the order they were made. Every event is checked for refused names;
    // beyond that only moves matter, since trashing is a move as well. Trashed files are judged by
    // global ID in checkTrashed(), folders by their places. It relies on m_Lineage and
    // m_QuietPaths as the previous quiet point left them and must run before learn().
    void checkEvents(const QList<CEvent> &events, const QList<CRow> &rows, const QHash<quint32, CVersionRow> &versions)
    {
        QHash<QByteArray, CRow> byGlobalID;
        for (const CRow &row : rows)
            byGlobalID.insert(row.globalID, row);
        const QHash<QString, QList<CRow>> live = liveRowsByKey(rows);
        // Both sides of each merge are exempt from the checks on trashing. One identity has taken
        // over from another there, so a row that goes to the trash cannot be held against just one
        // of them.
        QSet<int> merged;
        for (const QPair<int, int> &merge : qAsConst(m_Model.merges))
            merged << merge.first << merge.second;
        // The places as the engine names them: a folder's move names what
        // below it moves later at its new place.
        QHash<int, QSet<QString>> held = m_Model.places;
        for (const CEvent &event : events) {
            const int type = int(event.getEventType());
            const bool isDirectory = type == CEvent::ET_CreateDirectory || type == CEvent::ET_MoveDirectory;
            for (const auto &name : { qMakePair(CEvent::AK_FilePath, CEvent::AK_FileName),
                                      qMakePair(CEvent::AK_FileNewPath, CEvent::AK_FileNewName) }) {
                const QString text = event.getString(name.second);
                if (text.isEmpty())
                    continue;
                const QString key = keyOf(event.getString(name.first), text);
                if (isRefused(key, isDirectory))
                    fault(QStringLiteral("sent a name the other members refuse: %1").arg(describe(event, byGlobalID)));
            }
            const bool isMove = type == CEvent::ET_MoveFile || type == CEvent::ET_MoveDirectory;
            if (!isMove)
                continue;
            const QByteArray globalID = event.getByteArray(CEvent::AK_FileGlobalID);
            // The target alone decides: a file event with the trash as its target is judged
            // whatever its source, and checkTrashed() finds the entry by the row, not by the names
            // in the event.
            if (type == CEvent::ET_MoveFile && event.getBool(CEvent::AK_TargetTrashed)) {
                checkTrashed(event, globalID, byGlobalID, versions, live, merged);
                continue;
            }
            // File moves that do not end in the trash need nothing more here, since stateFaults()
            // has compared their result. A folder taken back from the trash had no place at the
            // last quiet point to be compared with.
            if (type != CEvent::ET_MoveDirectory || event.getBool(CEvent::AK_SourceTrashed))
                continue;
            // Folders carry no global ID: a folder is known by the place it
            // had at the last quiet point.
            const QString source = keyOf(event.getString(CEvent::AK_FilePath), event.getString(CEvent::AK_FileName));
            if (event.getBool(CEvent::AK_TargetTrashed)) {
                // No folder at that place gives 0, which is no identity. A fault needs the folder
                // that stood there to live on elsewhere: with "old" renamed to "fresh", trashing
                // "old" is one; if "old" was removed and "fresh" is a new folder, the old identity
                // has no path now and the event is right. A folder still at its old place is left
                // to stateFaults(), which asks for its row.
                const int id = m_QuietPaths.value(source);
                const QString now = m_Model.pathOf(id);
                if (id != 0 && !now.isEmpty() && now != source && !merged.contains(id))
                    fault(QStringLiteral("trashed a folder that lives on as %1: %2").arg(now, describe(event, byGlobalID)));
                continue;
            }
            // A folder moves only from a place to another that one folder
            // held since the last quiet point.
            const QString target = targetOf(event);
            // One identity must have held both places. If "a" was removed and "b" made anew, "a"
            // belongs to the places of one folder and "b" to those of another, so a move from "a"
            // to "b" is refused.
            const bool moved = std::any_of(held.cbegin(), held.cend(), [&](const QSet<QString> &places) {
                return places.contains(source) && places.contains(target);
            });
            // Reported only if the target is a folder at the end of the stretch. The target of an
            // in-between move that has gone again gives no fault.
            if (!moved && m_Model.isType(target, CSyncModel::Dir))
                fault(QStringLiteral("a folder taken for another one: %1").arg(describe(event, byGlobalID)));
            // Carries the move over to everything below it. After a move of "p" to "q", the place
            // "p/e1" also gives "q" + "/e1", so a later event that names "q/e1" as its source
            // finds the identity that held it. Without this, right moves inside a renamed folder
            // would be faults.
            for (QSet<QString> &places : held) {
                // Loops over a copy, because inserting into the set being walked could invalidate
                // its iterators. The old places are kept beside the new ones.
                for (const QString &place : QSet<QString>(places)) {
                    if (place == source || CSyncModel::isBelow(place, source))
                        places.insert(target + place.mid(source.size()));
                }
            }
        }
    }

    // A trashed entry must not live on in the folder (followed by its
    // identity through renames) under a history the record lost.
    void checkTrashed(const CEvent &event, const QByteArray &globalID, const QHash<QByteArray, CRow> &byGlobalID,
                      const QHash<quint32, CVersionRow> &versions, const QHash<QString, QList<CRow>> &live,
                      const QSet<int> &merged)
    {
        // Every content the trashed row has stored, deleted versions included. These fingerprints
        // tie the row to an entry even when no quiet point has recorded the two together.
        QSet<QByteArray> fingerprints;
        const CRow trashed = byGlobalID.value(globalID);
        for (const CVersionRow &version : versions) {
            // An event whose global ID has no row gives a default CRow with id 0; the second test
            // keeps versions with file ID 0 from being counted as its own.
            if (version.fileID == trashed.id && trashed.id != 0)
                fingerprints << version.fingerprint;
        }
        for (auto it = m_Model.entries.cbegin(); it != m_Model.entries.cend(); ++it) {
            const int id = it->id;
            if (merged.contains(id))
                continue;
            // Two ways to know the row as this entry's: it was recorded under this global ID at an
            // earlier quiet point, or it is a file that has had one of the row's contents. The
            // second also covers files created, recorded and renamed since the last quiet point,
            // of which the lineage knows nothing yet.
            const bool learned = m_Lineage.value(id).contains(globalID);
            const bool descends = it->type == CSyncModel::File && m_Model.history.value(id).intersects(fingerprints);
            if (!learned && !descends)
                continue;
            if (wasTakenByName(fingerprints, id))
                continue;
            // If the entry is recorded now under a global ID it had before, its history goes on
            // and the trashed row was a surplus one. A row with a global ID unknown to the entry
            // means that its history was cut off, and no row at all that the entry was lost.
            const QList<CRow> survivors = live.value(it.key());
            if (!survivors.isEmpty() && m_Lineage.value(id).contains(survivors.first().globalID))
                continue;
            // Moved into the folder made at its name: no member could move
            // it there in one step, and its name holds the folder now. Nor
            // a file below its name in another letter case: the folder made
            // there clashes with the file's row.
            const Qt::CaseSensitivity cs = (trashed.flags & CDBFileFlag::Directory) ? Qt::CaseSensitive : Qt::CaseInsensitive;
            if (!survivors.isEmpty() && it.key().startsWith(trashed.key + QLatin1Char('/'), cs))
                continue;
            fault(QStringLiteral("trashed an entry that lives on as %1%2: %3")
                      .arg(it.key(),
                           survivors.isEmpty() ? QStringLiteral(" (not recorded)") : QStringLiteral(" (under a new history)"),
                           describe(event, byGlobalID)));
        }
    }

    // A scan that finds another file at a row's name pairs the two by name:
    // the row then holds a content the entry never had, and follows the
    // file that took its name from there on. Nothing is lost when that file
    // goes to the trash with the row.
    bool wasTakenByName(const QSet<QByteArray> &rowFingerprints, int id) const
    {
        // A row with contents A and B and an entry that only ever had A: if another identity had
        // B, the row has followed that other file, and the answer is true. A content both have had
        // proves nothing and is passed over.
        const QSet<QByteArray> own = m_Model.history.value(id);
        for (auto it = m_Model.history.cbegin(); it != m_Model.history.cend(); ++it) {
            if (it.key() == id)
                continue;
            for (const QByteArray &fingerprint : it.value()) {
                if (rowFingerprints.contains(fingerprint) && !own.contains(fingerprint))
                    return true;
            }
        }
        return false;
    }

    // Checks that nothing once stored is lost, then that what is new can be restored. The order
    // counts: the contents of this quiet point join m_Kept only after the older ones were looked
    // up, so each is required from the next quiet point on.
    void checkVersions(const QList<CRow> &rows, const QHash<quint32, CVersionRow> &versions)
    {
        // Gathered over all rows of the Space, whichever file they belong to. A content may end up
        // under another row after a rename or a replacement; what counts is that some version not
        // deleted still has it.
        QSet<QByteArray> stored;
        for (const CVersionRow &version : versions) {
            if (!version.deleted)
                stored << version.fingerprint;
        }
        // Nothing is taken out of m_Kept during a run, so contents of files deleted or overwritten
        // since are still required.
        for (auto it = m_Kept.cbegin(); it != m_Kept.cend(); ++it) {
            if (!stored.contains(it.key()))
                fault(QStringLiteral("a content of %1 kept at an earlier quiet point is no stored version any more")
                          .arg(it.value()));
        }
        const QHash<QString, QList<CRow>> live = liveRowsByKey(rows);
        for (auto it = m_Model.entries.cbegin(); it != m_Model.entries.cend(); ++it) {
            // Entries without a live row and refused names have no version that could be demanded;
            // stateFaults() has judged them.
            if (it->type != CSyncModel::File || live.value(it.key()).isEmpty() || isRefused(it.key(), false))
                continue;
            const QByteArray content = m_Model.contents.value(it->id);
            const QByteArray digest = CSyncModel::md5(content);
            m_Kept.insert(digest, it.key());
            if (m_ReadBack.value(it->id) == digest)
                continue;
            // Noted before the attempt: the outcome is recorded as a fault if it fails, which ends
            // the run, so there is no second try.
            m_ReadBack.insert(it->id, digest);
            const CVersionRow version = versions.value(live.value(it.key()).first().versionInFS);
            const CPath copy = CPath::fromLocalPath(f.m_Folder->path() + QStringLiteral("/readback"));
            QByteArray md5;
            qint64 size = 0;
            // The digest of the bytes unpacked is held against the model's content. A comparison
            // with the fingerprint in the database would not show that row and package are wrong
            // in the same way.
            if (!f.m_Space->getVersionCache()->copyOut(version.resourceID, version.globalID, copy, &md5, &size, true)
                || md5 != digest)
                fault(QStringLiteral("the stored version of %1 does not read back").arg(it.key()));
            // Removed whatever the outcome, since the next file is unpacked to the same name.
            QFile::remove(copy.toString());
        }
    }

    void checkIntegrity()
    {
        // SQLite answers with a single row "ok" when it finds nothing wrong, and with descriptions
        // of the damage otherwise. A query that fails or returns no row counts as a failure too.
        CDBQuery query = CDBQuery::createUnprepared(QStringLiteral("PRAGMA integrity_check"));
        if (!query.execute() || !query.next() || query.value(0).toString() != QLatin1String("ok"))
            fault(QStringLiteral("the database fails its integrity check"));
    }

    // Learns which file rows the entries are recorded under.
    void learn(const QList<CRow> &rows)
    {
        // The identity that goes on inherits the global IDs of the one merged into it. This reads
        // the merges of the stretch now ending, so it stands before m_Model.quiet();
        // checkEvents(), which needs the merges and places as well, has already run.
        for (const QPair<int, int> &merge : qAsConst(m_Model.merges))
            m_Lineage[merge.first].unite(m_Lineage.value(merge.second));
        m_Model.quiet();
        const QHash<QString, QList<CRow>> live = liveRowsByKey(rows);
        for (auto it = m_Model.entries.cbegin(); it != m_Model.entries.cend(); ++it) {
            const QList<CRow> found = live.value(it.key());
            // Folder rows carry no global ID. Were the empty one inserted, all folders would share
            // a lineage, and an event without a global ID would seem to concern each of them.
            if (!found.isEmpty() && !found.first().globalID.isEmpty())
                m_Lineage[it->id].insert(found.first().globalID);
        }
        // Built anew, so that a place given up since the last quiet point no longer leads to the
        // identity that held it.
        m_QuietPaths.clear();
        for (auto it = m_Model.entries.cbegin(); it != m_Model.entries.cend(); ++it)
            m_QuietPaths.insert(it.key(), it->id);
    }

    // Waits, compares, learns. The state is compared until it agrees or GraceMs is over; then
    // rows, versions and events are read once, and all further checks work on that one reading.
    // learn() comes last because the checks on events need the lineage and places of the previous
    // quiet point.
    void quietPoint()
    {
        ++m_QuietPoints;
        if (!waitQuiet()) {
            // No check follows: a record that is still changing would only add misleading faults.
            // The run ends here, so it does not matter that nothing is learned.
            fault(QStringLiteral("the engine never became idle"));
            return;
        }
        QElapsedTimer grace;
        grace.start();
        QStringList faults;
        for (;;) {
            // Before stateFaults(), which accepts a refused name without a row only if the report
            // is already in m_Reported.
            collectReported();
            faults = stateFaults();
            // Leaves with the faults of the latest look, an empty list if the record caught up in
            // time. Faults of earlier looks are dropped with each new assignment.
            if (faults.isEmpty() || grace.elapsed() > GraceMs)
                break;
            // A retried scan may start during the pause, so the engine is waited for once more;
            // the next look then does not fall into the middle of it.
            pause(1000);
            waitQuiet();
        }
        m_Faults << faults;
        // Read again after the loop, since the rows that stateFaults() used were its own. The
        // engine is idle by now, so rows, versions and events belong together.
        const QList<CRow> rows = readRows();
        const QHash<quint32, CVersionRow> versions = readVersions();
        const QList<CEvent> events = newEvents();
        if (qEnvironmentVariableIsSet("KL_MODEL_VERBOSE")) {
            printRecord(rows, events);
            const bool everyLine = qEnvironmentVariable("KL_MODEL_VERBOSE") == QLatin1String("all");
            // The log holds only what was written since the last quiet point, as it is cleared at
            // the end of each. Unless all lines were asked for, those that match are cut at 300
            // characters.
            for (const QString &line : f.log().lines()) {
                if (everyLine || line.contains(QRegularExpression(QStringLiteral("Warning|Critical|Scanner|scan|status"))))
                    print(QStringLiteral("  log ") + (everyLine ? line : line.left(300)));
            }
        }
        checkEvents(events, rows, versions);
        checkVersions(rows, versions);
        checkIntegrity();
        learn(rows);
        f.log().clear();
    }

    // Brings every field of one run back to its start, so a seed gives the same steps alone or
    // after others. The totals over the seeds are left as they are. The event mark goes back to 0
    // so that the first quiet point reads the run's events from the beginning.
    void resetRun()
    {
        m_Model = CSyncModel();
        m_Appenders.clear();
        m_Steps.clear();
        m_Faults.clear();
        m_LastEventID = 0;
        m_Lineage.clear();
        m_QuietPaths.clear();
        m_Kept.clear();
        m_ReadBack.clear();
        m_Reported.clear();
        m_QuietPoints = 0;
        m_EventCount = 0;
    }

    // One run: the seed's steps, or the steps given. Empty when it passed,
    // else the faults and the steps that reproduce them.
    QString run(quint32 seed, int steps, const CModelGenerator::Mix &mix, const QList<CModelOp> &given = {})
    {
        resetRun();
        if (!f.init() || !m_Engine.start(30000))
            return QStringLiteral("the engine did not start");
        // Made even when steps are given, but not asked for any then.
        CModelGenerator generator(seed, mix);
        // An empty list counts as none given, and the run then draws its steps from the seed. In
        // that case the parameter steps sets the count; otherwise the length of the list does.
        const int count = given.isEmpty() ? steps : given.size();
        for (int step = 0; step < count && m_Faults.isEmpty(); ++step) {
            // Each step is drawn from the model as the steps before have left it, so it can only
            // be chosen when it is due. The number handed over counts from 1.
            const CModelOp op = given.isEmpty() ? generator.next(m_Model, step + 1) : given.at(step);
            m_Steps << op.text();
            perform(op);
        }
        if (m_Faults.isEmpty()) {
            // A run without faults always ends at a quiet point, or its last steps would go
            // unchecked. The line is added to the list so that a replay has it as well, and it
            // counts in the total: 40 steps drawn are reported as 41.
            m_Steps << CModelOp().text();
            quietPoint();
        }
        print(QStringLiteral("seed %1: %2 steps, %3 quiet points, %4 outgoing events, %5 faults")
                  .arg(seed)
                  .arg(m_Steps.size())
                  .arg(m_QuietPoints)
                  .arg(m_EventCount)
                  .arg(m_Faults.size()));
        m_TotalSteps += m_Steps.size();
        ++m_TotalSeeds;
        // After a fault there may be writers left. All are told to stop before any is destroyed,
        // and they are gone before the fixture clears away the folder they write in.
        for (auto &appender : m_Appenders)
            appender->stop();
        m_Appenders.clear();
        f.cleanup();
        if (m_Faults.isEmpty())
            return QString();
        // QString::arg() replaces every occurrence of the lowest marker, so the first call puts
        // the seed in both places of %1 and the second fills %2.
        const QString replay = given.isEmpty()
            ? QStringLiteral("seed %1 (KL_MODEL_SEEDS=%1 KL_MODEL_STEPS=%2 replay it, or these steps in a file named "
                             "by KL_MODEL_OPS)")
                  .arg(seed)
                  .arg(steps)
            : QStringLiteral("the steps given");
        // The three texts go in with a single call of arg(), which replaces all markers in one
        // pass. With one call after the other, a "%2" or "%3" within a fault or a step line would
        // be taken for a marker.
        return QStringLiteral("%1:\n  %2\nafter the steps:\n%3")
            .arg(replay, m_Faults.join(QLatin1String("\n  ")), m_Steps.join(QLatin1Char('\n')));
    }

    // What the runs draw from: every step, restarts included.
    static CModelGenerator::Mix ciMix()
    {
        // Only restarts are switched on here; everything else keeps the defaults of the mix. The
        // regressions pass the same mix, though with given steps nothing is drawn from it.
        CModelGenerator::Mix mix;
        mix.restart = true;
        return mix;
    }

private slots:
    void initTestCase()
    {
        registerEventMetaTypes();
        // The folder lies where the build does (a disk file system, as a
        // user's; /tmp may be a tmpfs).
        qputenv("TMPDIR", QDir::currentPath().toLocal8Bit());
    }

    void cleanupTestCase()
    {
        print(QStringLiteral("model check: %1 seeds, %2 steps").arg(m_TotalSeeds).arg(m_TotalSteps));
    }

    void randomSteps_data()
    {
        QTest::addColumn<QList<quint32>>("seeds");
        // With steps given in a file no seeds are set up; givenSteps() runs that file.
        if (qEnvironmentVariableIsSet("KL_MODEL_OPS"))
            return;
        const QList<quint32> seeds = qEnvironmentVariableIsSet("KL_MODEL_SEEDS")
            ? parseModelSeeds(qEnvironmentVariable("KL_MODEL_SEEDS"))
            : QList<quint32> { 1, 4, 5, 6 };
        QTest::newRow("seeds") << seeds;
    }

    void randomSteps()
    {
        // All seeds form one data row. Each failure is printed as soon as it is known, with its
        // steps, and the loop goes on, so one failing seed does not hide the others; the final
        // check names only the numbers.
        QFETCH(QList<quint32>, seeds);
        const int steps = qEnvironmentVariableIsSet("KL_MODEL_STEPS") ? qEnvironmentVariableIntValue("KL_MODEL_STEPS")
                                                                       : DefaultSteps;
        QStringList failures;
        for (quint32 seed : seeds) {
            const QString failure = run(seed, steps, ciMix());
            if (!failure.isEmpty()) {
                print(failure);
                failures << QString::number(seed);
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("failing seeds: ") + failures.join(QLatin1Char(','))));
    }

    // Faults the random steps found, as the few steps that show them.
    void regressions_data()
    {
        // A step line has five fields: the kind, two names, a number and a tag, with "-" for a
        // name not used. In "rename a.txt b.txt 0 4" the names are the old and the new one, the
        // number is 0 and the tag 4. For "wait" the number is milliseconds.
        QTest::addColumn<QStringList>("steps");
        // Runs the row with the file system's birth times hidden, where a new folder cannot be
        // told from a removed one by its time of creation.
        QTest::addColumn<bool>("hideBirthTimes");
        // Rows the engine still fails are marked so: once mended, the row
        // passes and the mark must go.
        QTest::addColumn<bool>("mended");
        QTest::newRow("a file renamed while it is appended to")
            << QStringList { "create a.txt - 300 1", "quiet - - 0 2", "appendwhile a.txt - 5000 3",
                             "rename a.txt b.txt 0 4", "quiet - - 0 5" }
            << false << true;
        QTest::newRow("a folder renamed while a log in it is appended to")
            << QStringList { "mkdir dir - 0 1", "create dir/log.txt - 300 2", "quiet - - 0 3",
                             "appendwhile dir/log.txt - 5000 4", "rename dir moved 0 5", "quiet - - 0 6" }
            << false << true;
        // The removed folder and the new one are two identities in the model. Trashing "old" is
        // right, as its identity has no path any more, while a move from "old" to "fresh" would be
        // a fault, for no single folder held both places.
        QTest::newRow("a folder removed and another made at once, without birth times")
            << QStringList { "mkdir old - 0 1", "create old/a.txt - 100 2", "quiet - - 0 3", "reuse old fresh 0 4",
                             "quiet - - 0 5" }
            << true << true;
        QTest::newRow("a folder replaced by a file of its name")
            << QStringList { "mkdir d2 - 0 1", "quiet - - 0 2", "tofile d2 - 50 3", "quiet - - 0 4" } << false << true;
        QTest::newRow("a folder with a file in it replaced by a file of its name, then an edit elsewhere")
            << QStringList { "mkdir d2 - 0 1", "create d2/a.txt - 100 2", "quiet - - 0 3", "tofile d2 - 50 4",
                             "quiet - - 0 5", "create b.txt - 40 6", "quiet - - 0 7" }
            << false << true;
        QTest::newRow("a file moved out of a folder that is then deleted")
            << QStringList { "mkdir e1 - 0 1", "mkdir x - 0 2", "create e1/g.bin - 300 3", "quiet - - 0 4",
                             "rename e1/g.bin x/c.log 0 5", "delete e1 - 0 6", "quiet - - 0 7" }
            << false << true;
        // Needs the carrying over of places in checkEvents(): once "p" has moved to "q", the
        // folder known as "p/e1" can be named "q/e1" by the events that follow.
        QTest::newRow("a file moved out of a folder that is then deleted, in a renamed folder")
            << QStringList { "mkdir p - 0 1", "mkdir p/e1 - 0 2", "mkdir x - 0 3", "create p/e1/g.bin - 300 4",
                             "quiet - - 0 5", "rename p q 0 6", "rename q/e1/g.bin x/c.log 0 7", "delete q/e1 - 0 8",
                             "quiet - - 0 9" }
            << false << true;
        QTest::newRow("a file moved out of a folder that is then deleted, over a file in a renamed folder")
            << QStringList { "mkdir e1 - 0 1", "mkdir p - 0 2", "create p/Notes.md - 200 3", "create e1/c.log - 100 4",
                             "quiet - - 0 5", "rename p q 0 6", "replace e1/c.log q/Notes.md 0 7", "delete e1 - 0 8",
                             "quiet - - 0 9" }
            << false << true;
        QTest::newRow("a folder renamed to the name of its child removed meanwhile, both made at once")
            << QStringList { "mkdir e1 - 0 1", "mkdir e1/d1 - 0 2", "create e1/a.txt - 100 3", "quiet - - 0 4",
                             "delete e1/d1 - 0 5", "rename e1 d1 0 6", "quiet - - 0 7" }
            << false << true;
        // Pairing by name would give the content of "e" to the row of "d.dat" and trash the row of
        // "e". checkTrashed() sees that row in the lineage of the entry now at "d.dat", finds it
        // recorded under another global ID and reports a new history.
        QTest::newRow("a file renamed onto the name of a file deleted meanwhile")
            << QStringList { "create d.dat - 100 1", "create e - 100 2", "quiet - - 0 3", "delete d.dat - 0 4",
                             "rename e d.dat 0 5", "quiet - - 0 6" }
            << false << true;
        QTest::newRow("a file renamed onto the name of a file renamed away meanwhile")
            << QStringList { "create a.txt - 100 1", "create 7E - 100 2", "quiet - - 0 3", "rename a.txt 9a.txt 0 4",
                             "rename 7E a.txt 0 5", "quiet - - 0 6" }
            << false << true;
        QTest::newRow("a file deleted while another takes its name in another letter case")
            << QStringList { "create c.log - 100 1", "quiet - - 0 2", "delete c.log - 0 3", "create C.log - 235 4",
                             "quiet - - 0 5" }
            << false << true;
        QTest::newRow("a folder made just before the folder above it is renamed twice, then a folder in it")
            << QStringList { "mkdir d1 - 0 1", "mkdir d1/e1 - 0 2", "mkdir d1/e1/3e1 - 0 3", "quiet - - 0 4",
                             "mkdir d1/e1/3e1/d1 - 0 5", "rename d1/e1/3e1 d1/Docs 0 6", "rename d1/Docs d1/x 0 7",
                             "quiet - - 0 8", "mkdir d1/x/d1/Docs - 0 9", "quiet - - 0 10" }
            << false << true;
        QTest::newRow("a file deleted and another made with its name in another letter case")
            << QStringList { "create c.log - 100 1", "quiet - - 0 2", "delete c.log - 0 3", "create C.log - 235 4",
                             "quiet - - 0 5" }
            << false << true;
        QTest::newRow("a file deleted and another renamed to its name in another letter case")
            << QStringList { "create c.log - 100 1", "create e - 100 2", "quiet - - 0 3", "delete c.log - 0 4",
                             "rename e C.log 0 5", "quiet - - 0 6" }
            << false << true;
        QTest::newRow("a file renamed away while another is made with its name in another letter case")
            << QStringList { "create C.log - 100 1", "quiet - - 0 2", "rename C.log 7a.txt 0 3", "create c.log - 235 4",
                             "quiet - - 0 5" }
            << false << true;
        QTest::newRow("a folder moved out of a renamed folder into one renamed in letter case, a folder made in it")
            << QStringList { "mkdir e1 - 0 1", "mkdir e1/Docs - 0 2", "mkdir e1/Docs/Docs - 0 3", "mkdir Docs - 0 4",
                             "quiet - - 0 5", "rename e1/Docs/Docs Docs/x 0 6", "mkdir Docs/x/1Docs - 0 7",
                             "rename e1 E1 0 8", "rename Docs docs 0 9", "rename E1 d1 0 10", "quiet - - 0 11" }
            << false << true;
        QTest::newRow("a folder renamed and another made with its name, born with one removed meanwhile")
            << QStringList { "mkdir e1 - 0 1", "mkdir x - 0 2", "rename x 4d1 0 3", "quiet - - 0 4",
                             "rename e1 9d1 0 5", "reuse 4d1 d2 0 6", "rename d2 e1 0 7", "quiet - - 0 8" }
            << false << true;
        QTest::newRow("a folder renamed while a file is made with its old name")
            << QStringList { "mkdir d2 - 0 1", "quiet - - 0 2", "rename d2 5d1 0 3", "create d2 - 43 4",
                             "quiet - - 0 5" }
            << false << true;
        QTest::newRow("a file deleted while a folder is made with its name")
            << QStringList { "create e1 - 100 1", "quiet - - 0 2", "delete e1 - 0 3", "mkdir e1 - 0 4", "quiet - - 0 5" }
            << false << true;
        QTest::newRow("a file renamed over another in a folder renamed in letter case, a folder made with its name")
            << QStringList { "mkdir e1 - 0 1", "mkdir e1/6d2 - 0 2", "create e1/e1 - 100 3",
                             "create e1/6d2/7b.txt - 50 4", "quiet - - 0 5", "replace e1/e1 e1/6d2/7b.txt 0 6",
                             "rename e1/6d2 e1/6D2 0 7", "mkdir e1/e1 - 0 8", "quiet - - 0 9" }
            << false << true;
        // At the end "f.txt" is a link and may have no live row, while "c.log" must be recorded
        // with the content that "f.txt" had at the first quiet point.
        QTest::newRow("a file renamed while a link is put at its old name")
            << QStringList { "create f.txt - 300 1", "quiet - - 0 2", "rename f.txt c.log 0 3", "create f.txt - 364 4",
                             "link f.txt - 0 5", "quiet - - 0 6" }
            << false << true;
        // Differs from the row before by the 2.5 s between the second file and the link, time
        // enough for the engine to take in that file at the old name first.
        QTest::newRow("a file renamed and another made at its name, scanned, then replaced by a link")
            << QStringList { "create f.txt - 300 1", "quiet - - 0 2", "rename f.txt c.log 0 3", "create f.txt - 364 4",
                             "wait - - 2500 0", "link f.txt - 0 5", "quiet - - 0 6" }
            << false << true;
        QTest::newRow("a file renamed onto the name of one renamed away, their folder renamed")
            << QStringList { "mkdir d - 0 1", "create d/b.txt - 146 2", "create d/f.txt - 3000 3", "quiet - - 0 4",
                             "rename d/f.txt d/9b.txt 0 5", "rename d e 0 6", "rename e/b.txt e/f.txt 0 7",
                             "quiet - - 0 8" }
            << false << true;
        QTest::newRow("a file renamed while a new one is written at its name, then replaced by a link")
            << QStringList { "create f.txt - 300 1", "quiet - - 0 2", "rename f.txt c.log 0 3", "create f.txt - 364 4",
                             "appendwhile f.txt - 4000 5", "wait - - 4500 0", "link f.txt - 0 6", "quiet - - 0 7" }
            << false << true;
        QTest::newRow("a folder renamed while a file in it is deleted")
            << QStringList { "mkdir d1 - 0 1", "create d1/g.bin - 300 2", "quiet - - 0 3", "delete d1/g.bin - 0 4",
                             "rename d1 e1 0 5", "quiet - - 0 6" }
            << false << true;
        QTest::newRow("a folder's letter case changed while a file in it is deleted")
            << QStringList { "mkdir d2 - 0 1", "create d2/a.dat - 100 2", "quiet - - 0 3", "delete d2/a.dat - 0 4",
                             "rename d2 D2 0 5", "quiet - - 0 6" }
            << false << true;
        QTest::newRow("a folder's letter case changed while an entry left out stays in it")
            << QStringList { "mkdir Docs - 0 1", "mkdir Docs/d1 - 0 2", "create Docs/d1/blank%20 - 249 3",
                             "create Docs/d1/a.txt - 100 4", "mkdir Docs/d2 - 0 5", "create Docs/d2/c.log - 100 6",
                             "quiet - - 0 7", "rename Docs docs 0 8", "append docs/d2/c.log - 50 9", "quiet - - 0 10" }
            << false << true;
        QTest::newRow("a folder moved into another after a folder in it was renamed")
            << QStringList { "mkdir a - 0 1", "mkdir a/b - 0 2", "mkdir t - 0 3", "quiet - - 0 4",
                             "rename a/b a/c 0 5", "rename a t/a 0 6", "quiet - - 0 7" }
            << false << true;
        QTest::newRow("a folder moved into a new one after a folder two levels below it was renamed")
            << QStringList { "mkdir a - 0 1", "mkdir a/b - 0 2", "mkdir a/b/c - 0 3", "quiet - - 0 4",
                             "rename a/b/c a/b/d 0 5", "mkdir t - 0 6", "rename a t/a 0 7", "quiet - - 0 8" }
            << false << true;
        // A folder moved into the folder made at its name cannot be one move
        // of its row: the row keeps the name, the folder below is new.
        QTest::newRow("a folder moved into the one made at its name, another removed meanwhile")
            << QStringList { "mkdir d1 - 0 1", "mkdir d2 - 0 2", "quiet - - 0 3", "rename d1 Docs 0 4",
                             "delete d2 - 0 5", "mkdir d1 - 0 6", "rename Docs d1/d1 0 7", "quiet - - 0 8" }
            << false << true;
        QTest::newRow("a folder with content moved into the one made at its name, named otherwise")
            << QStringList { "mkdir d1 - 0 1", "create d1/f.txt - 100 2", "mkdir d1/e1 - 0 3",
                             "create d1/e1/g.bin - 200 4", "quiet - - 0 5", "rename d1 x 0 6", "mkdir d1 - 0 7",
                             "rename x d1/x 0 8", "quiet - - 0 9" }
            << false << true;
        QTest::newRow("a folder with content moved into the one made at its name, without birth times")
            << QStringList { "mkdir d1 - 0 1", "create d1/f.txt - 100 2", "mkdir d1/e1 - 0 3",
                             "create d1/e1/g.bin - 200 4", "quiet - - 0 5", "rename d1 x 0 6", "mkdir d1 - 0 7",
                             "rename x d1/x 0 8", "quiet - - 0 9" }
            << true << true;
        QTest::newRow("a folder moved into the one made at its name, and a folder of it moved out again")
            << QStringList { "mkdir d1 - 0 1", "mkdir d1/s - 0 2", "create d1/s/f.txt - 100 3", "quiet - - 0 4",
                             "rename d1 x 0 5", "mkdir d1 - 0 6", "rename x d1/d1 0 7", "rename d1/d1/s d1/s 0 8",
                             "quiet - - 0 9" }
            << false << true;
        // The entry ends as "f.txt/f.txt". Should the row "f.txt" go to the trash, the new place
        // begins with "f.txt/", and checkTrashed() accepts this as long as the file is recorded
        // there.
        QTest::newRow("a file moved into the folder made at its name")
            << QStringList { "create f.txt - 100 1", "quiet - - 0 2", "rename f.txt t 0 3", "mkdir f.txt - 0 4",
                             "rename t f.txt/f.txt 0 5", "quiet - - 0 6" }
            << false << true;
        QTest::newRow("a file moved deeper into the folder made at its name, from a folder")
            << QStringList { "mkdir d1 - 0 1", "create d1/a.txt - 100 2", "quiet - - 0 3", "rename d1/a.txt d1/t 0 4",
                             "mkdir d1/a.txt - 0 5", "mkdir d1/a.txt/x - 0 6", "rename d1/t d1/a.txt/x/b.txt 0 7",
                             "quiet - - 0 8" }
            << false << true;
        QTest::newRow("a folder deleted while one is made with its name in another letter case, a FIFO in it")
            << QStringList { "mkdir D1 - 0 1", "create D1/a.txt - 100 2", "quiet - - 0 3", "delete D1 - 0 4",
                             "mkdir d1 - 0 5", "mkdir d1/e1 - 0 6", "create d1/e1/2f.txt - 50 7",
                             "fifo d1/e1/2f.txt - 0 8", "mkdir d1/x - 0 9", "create d1/x/g.bin - 172 10",
                             "quiet - - 0 11" }
            << false << true;
        // The file's row is "X" and its new place "x/2notes.md". The prefix "X/" matches only
        // without regard to letter case, which checkTrashed() allows for rows of files but not for
        // those of folders.
        QTest::newRow("a file moved into a folder made at its name in another letter case, a file deleted after it")
            << QStringList { "create X - 100 1", "create c.log - 50 2", "quiet - - 0 3", "rename X t 0 4",
                             "mkdir x - 0 5", "rename t x/2notes.md 0 6", "delete c.log - 0 7", "quiet - - 0 8" }
            << false << true;
        QTest::newRow("a file moved deeper into a folder made at its name in another letter case, renamed there")
            << QStringList { "create X - 100 1", "create c.log - 50 2", "quiet - - 0 3", "rename X t 0 4",
                             "mkdir x - 0 5", "mkdir x/d2 - 0 6", "rename t x/d2/2Notes.md 0 7",
                             "rename x/d2/2Notes.md x/d2/2notes.md 0 8", "delete c.log - 0 9", "quiet - - 0 10" }
            << false << true;
        QTest::newRow("a file moved out of a folder removed while one is made with its name in another letter case")
            << QStringList { "mkdir E1 - 0 1", "create E1/9x - 300 2", "quiet - - 0 3", "rename E1/9x d.dat 0 4",
                             "reuse E1 e1 0 5", "quiet - - 0 6" }
            << false << true;
        // The move needs its new folder made first, so the scan cannot store
        // it before the folder that takes its old name.
        QTest::newRow("a file moved into a folder made meanwhile while a folder takes its name in another letter case")
            << QStringList { "create X - 300 1", "quiet - - 0 2", "mkdir e1 - 0 3", "rename X e1/a.txt 0 4",
                             "mkdir x - 0 5", "quiet - - 0 6" }
            << false << true;
        // The row of an entry removed meanwhile moves with its folder: what
        // takes the name at the folder's new place takes that row.
        QTest::newRow("a file renamed onto the name of a file deleted meanwhile, their folder renamed between")
            << QStringList { "mkdir d2 - 0 1", "create d2/b.txt - 192 2", "create d2/a.txt - 145 3", "quiet - - 0 4",
                             "delete d2/b.txt - 0 5", "rename d2 e1 0 6", "rename e1/a.txt e1/b.txt 0 7",
                             "quiet - - 0 8" }
            << false << true;
        QTest::newRow("a file renamed onto the name of one in a folder made again, the folder above renamed twice")
            << QStringList { "mkdir d2 - 0 1", "mkdir d2/7d2 - 0 2", "create d2/7d2/b.txt - 192 3",
                             "create d2/a.txt - 145 4", "quiet - - 0 5", "reuse d2/7d2 d2/7d2 0 6", "rename d2 e1 0 7",
                             "rename e1 f1 0 8", "rename f1/a.txt f1/7d2/b.txt 0 9", "quiet - - 0 10" }
            << false << true;
        // The pause of 300 ms separates the move from the making of the folder, so the engine may
        // learn of the two in different turns.
        QTest::newRow("a file moved to another folder, a folder made at its name just after")
            << QStringList { "mkdir e1 - 0 1", "create x - 115 2", "quiet - - 0 3", "rename x e1/f.txt 0 4",
                             "wait - - 300 5", "mkdir x - 0 6", "quiet - - 0 7" }
            << false << true;
    }

    void regressions()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, hideBirthTimes);
        QFETCH(bool, mended);
        // A static switch, set before run() starts the engine so that its first scan already goes
        // by it.
        CPlatformFileSystem::setTestHideBirthTimes(hideBirthTimes);
        // QVERIFY leaves the function when it fails. The guard switches the birth times on again
        // on that way out too; otherwise every later row would run without them.
        const auto restore = qScopeGuard([] { CPlatformFileSystem::setTestHideBirthTimes(false); });
        bool ok = false;
        // A misspelt line fails the row here. Left unnoticed, it would make the row test something
        // other than its name says.
        const QList<CModelOp> ops = CModelOp::parseList(steps, &ok);
        QVERIFY(ok);
        // The seed 0 only appears in the printed summary, as the steps come from the list.
        const QString failure = run(0, ops.size(), ciMix(), ops);
        if (!mended)
            QEXPECT_FAIL("", "not mended yet", Abort);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // A failure's step lines replay the same steps, whatever the names hold.
    void stepLinesReadBack()
    {
        // The extra names hold a blank, which also separates the fields of a line, and percent
        // signs, both as "%25" and as "%1". They must come back letter for letter: "50%25 off" may
        // not turn into "50% off".
        for (const QString &name : CModelGenerator::badNames() + QStringList { "50%25 off", "L%1" }) {
            CModelOp op;
            op.kind = CModelOp::Rename;
            // The name is tried twice, below a folder and alone, so both name fields of the line
            // are covered.
            op.a = QStringLiteral("d2/") + name;
            op.b = name;
            op.n = 37;
            op.tag = 51;
            CModelOp back;
            // The text is read back with the parser that the regressions and a file of steps go
            // through, and then every field is compared.
            QVERIFY2(CModelOp::parse(op.text(), &back), qPrintable(op.text()));
            QCOMPARE(back.kind, op.kind);
            QCOMPARE(back.a, op.a);
            QCOMPARE(back.b, op.b);
            QCOMPARE(back.n, op.n);
            QCOMPARE(back.tag, op.tag);
        }
    }

    void givenSteps()
    {
        // Skipped, not passed, in an ordinary run, so the result shows that no steps were
        // replayed.
        if (!qEnvironmentVariableIsSet("KL_MODEL_OPS"))
            QSKIP("KL_MODEL_OPS names no file of steps");
        QStringList lines;
        // An unreadable file fails the test before any run. The parse below is checked as well, so
        // a damaged list is not replayed in part.
        QVERIFY(readGivenStepLines(&lines));
        bool ok = false;
        const QList<CModelOp> ops = CModelOp::parseList(lines, &ok);
        QVERIFY(ok);
        const QString failure = run(0, ops.size(), ciMix(), ops);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

// The .moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header; its meta-object code has to be compiled where the class is visible.
ZQ_TEST_MAIN(CSyncModelCheckTest)
#include "CSyncModelCheckTest.moc"
