// The data-directory move killed at random moments: a child process
// (appdatamovechild) moves a data folder between two locations and is sent
// SIGKILL, then started again until the move is complete. After every kill
// the data path points at a folder whose database opens with every row and
// whose version cache holds every file; after the start that completes the
// move, the old location holds no data either.
//
// Environment:
//   KL_MOVE_HARNESS_SEED   seed of the kill moments (logged; fixed by default)
//   KL_MOVE_HARNESS_KILLS  number of kills (default 100)
//   KL_MOVE_HARNESS_FULL   1: a 40 MiB database and 20,000 version-cache files

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <sqlite3.h>

#include "CTestEnvironment.h"
#include "core/CAppDataManager.h"

namespace {

struct Size
{
    int rows;
    int rowBytes;
    int files;
};

const Size TestSize { 2000, 1024, 300 };
const Size FullSize { 40960, 1024, 20000 };

const quint32 DefaultSeed = 0x16D47A;
const int ChildTimeoutMs = 120000;

QString cacheFile(int i)
{
    return QStringLiteral("versionCache/%1/%2.blob").arg(i % 16).arg(i);
}

QByteArray cacheContent(int i)
{
    QByteArray data(100 + (i * 7919) % 1500, Qt::Uninitialized);
    for (int k = 0; k < data.size(); ++k)
        data[k] = char((i * 31 + k * 17) & 0xff);
    return data;
}

bool exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (error) {
        qWarning("sqlite: %s (%s)", error, sql);
        sqlite3_free(error);
    }
    return rc == SQLITE_OK;
}

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

} // namespace

class CAppDataManagerKillTest : public QObject
{
    Q_OBJECT

    struct Run
    {
        bool killed = false;
        bool completed = false;
        int signalCount = 0;
        qint64 micros = 0;
        QString errors;
    };

    Size m_Size = TestSize;
    std::unique_ptr<QTemporaryDir> m_Root;
    QString m_Settings;
    QString m_Scratch;
    QString m_Locations[2];

    void writeSettings(const QString &data, const QString &next)
    {
        QFile file(m_Settings);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Settings]\ndata-path=" + data.toUtf8() + "\nnew-data-path=" + next.toUtf8() + "\n");
    }

    // What the settings file on disk says.
    QString stored(const char *key) const
    {
        QFile file(m_Settings);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("<unreadable>");
        const QByteArray prefix = QByteArray(key) + '=';
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith(prefix))
                return QString::fromUtf8(line.mid(prefix.size()));
        }
        return QString();
    }

    // A database with its last rows still in the write-ahead log, as a
    // running client leaves it, and a version cache.
    void makeData(const QString &folder)
    {
        const QString work = m_Scratch + QStringLiteral("/make");
        QVERIFY(QDir().mkpath(work));
        QVERIFY(QDir().mkpath(folder));
        const QByteArray path = QFile::encodeName(work + QStringLiteral("/korvalink.sqlite"));
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(path.constData(), &db), SQLITE_OK);
        QVERIFY(exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                         "CREATE TABLE rows(id INTEGER PRIMARY KEY, payload BLOB)"));
        sqlite3_stmt *insert = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "INSERT INTO rows(id, payload) VALUES(?, randomblob(?))", -1, &insert, nullptr),
                 SQLITE_OK);
        for (int half = 0; half < 2; ++half) {
            QVERIFY(exec(db, "BEGIN"));
            for (int id = 1 + half * m_Size.rows / 2; id <= (half + 1) * m_Size.rows / 2; ++id) {
                sqlite3_bind_int(insert, 1, id);
                sqlite3_bind_int(insert, 2, m_Size.rowBytes);
                QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
                sqlite3_reset(insert);
            }
            QVERIFY(exec(db, "COMMIT"));
            if (half == 0)
                QVERIFY(exec(db, "PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        sqlite3_finalize(insert);
        for (const char *name : { "korvalink.sqlite", "korvalink.sqlite-wal" })
            QVERIFY(QFile::copy(work + QLatin1Char('/') + name, folder + QLatin1Char('/') + name));
        QVERIFY(QFileInfo(folder + QStringLiteral("/korvalink.sqlite-wal")).size() > 0);
        sqlite3_close(db);
        QVERIFY(QDir(work).removeRecursively());

        for (int i = 0; i < m_Size.files; ++i) {
            const QString file = folder + QLatin1Char('/') + cacheFile(i);
            QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(cacheContent(i)), qint64(cacheContent(i).size()));
        }
    }

    // The database as the next start opens it: every row, intact.
    void checkDatabase(const QString &folder)
    {
        const QString work = m_Scratch + QStringLiteral("/check");
        QDir(work).removeRecursively();
        QVERIFY(QDir().mkpath(work));
        // A copy, so that opening it does not fold the log into the file
        // that the next round moves.
        for (const char *name : { "korvalink.sqlite", "korvalink.sqlite-wal" }) {
            const QString source = folder + QLatin1Char('/') + name;
            if (QFileInfo::exists(source))
                QVERIFY(QFile::copy(source, work + QLatin1Char('/') + name));
        }
        QVERIFY2(QFileInfo::exists(work + QStringLiteral("/korvalink.sqlite")), qPrintable(folder));
        const QByteArray path = QFile::encodeName(work + QStringLiteral("/korvalink.sqlite"));
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        QVERIFY(exec(db, "PRAGMA mmap_size=1073741824"));
        sqlite3_stmt *query = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "SELECT count(*), total(id), total(length(payload)) FROM rows", -1, &query,
                                    nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_step(query), SQLITE_ROW);
        const qint64 rows = m_Size.rows;
        QCOMPARE(sqlite3_column_int64(query, 0), rows);
        QCOMPARE(qint64(sqlite3_column_double(query, 1)), rows * (rows + 1) / 2);
        QCOMPARE(qint64(sqlite3_column_double(query, 2)), rows * m_Size.rowBytes);
        sqlite3_finalize(query);
        QCOMPARE(sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &query, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(query), SQLITE_ROW);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(query, 0))), QByteArray("ok"));
        sqlite3_finalize(query);
        sqlite3_close(db);
    }

    void checkVersionCache(const QString &folder)
    {
        int count = 0;
        QDirIterator it(folder + QStringLiteral("/versionCache"), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        QCOMPARE(count, m_Size.files);
        for (int i = 0; i < m_Size.files; ++i) {
            QFile file(folder + QLatin1Char('/') + cacheFile(i));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
            QVERIFY2(file.readAll() == cacheContent(i), qPrintable(file.fileName()));
        }
    }

    // After a start that ran to its end.
    void checkComplete(const QString &data, const QString &old)
    {
        QCOMPARE(stored("data-path"), data);
        QCOMPARE(stored("new-data-path"), QString());
        QCOMPARE(stored("cleanup-data-path"), QString());
        QVERIFY(!QFileInfo::exists(data + QLatin1Char('/') + CAppDataManager::moveMarkerName()));
        checkDatabase(data);
        checkVersionCache(data);
        for (const QString &item : CAppDataManager::dataItemNames())
            QVERIFY2(!QFileInfo::exists(old + QLatin1Char('/') + item), qPrintable(old + QLatin1Char('/') + item));
    }

    // killAt > 0: the child kills itself at that progress signal;
    // delay >= 0: it is killed that many microseconds after it is ready.
    Run run(int killAt, qint64 delay)
    {
        Run result;
        QProcess child;
        child.setProgram(QStringLiteral(APP_DATA_MOVE_CHILD));
        QStringList arguments { m_Settings };
        if (killAt > 0)
            arguments << QString::number(killAt);
        child.setArguments(arguments);
        child.start();
        if (!child.waitForStarted(ChildTimeoutMs))
            return result;
        if (delay >= 0) {
            while (!child.canReadLine() && child.waitForReadyRead(ChildTimeoutMs)) {
            }
            // The moment of the kill, not a wait for something to happen.
            QThread::usleep(static_cast<unsigned long>(delay));
            child.kill();
        }
        child.waitForFinished(ChildTimeoutMs);
        result.killed = child.exitStatus() == QProcess::CrashExit;
        result.completed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            if (line.startsWith("signals "))
                result.signalCount = line.mid(8).toInt();
            else if (line.startsWith("microseconds "))
                result.micros = line.mid(13).toLongLong();
        }
        result.errors = QString::fromUtf8(child.readAllStandardError());
        return result;
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIntValue("KL_MOVE_HARNESS_FULL") == 1)
            m_Size = FullSize;
        // The harness checks what a kill leaves behind, not a power loss: on
        // tmpfs the syncs of the move do not wait for a disk shared with
        // other jobs. The full size goes to the test's home.
        if (m_Size.files == TestSize.files && QFileInfo(QStringLiteral("/dev/shm")).isWritable())
            m_Root = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/kl-move-XXXXXX"));
        if (!m_Root || !m_Root->isValid())
            m_Root = std::make_unique<QTemporaryDir>(CTestEnvironment::instance()->homePath() + QStringLiteral("/move-XXXXXX"));
        QVERIFY(m_Root->isValid());
        m_Settings = m_Root->path() + QStringLiteral("/korvalink.settings");
        m_Scratch = m_Root->path() + QStringLiteral("/scratch");
        m_Locations[0] = m_Root->path() + QStringLiteral("/first");
        m_Locations[1] = m_Root->path() + QStringLiteral("/second");
    }

    void killedMovesLoseNothing()
    {
        const quint32 seed = quint32(envInt("KL_MOVE_HARNESS_SEED", int(DefaultSeed)));
        const int wantedKills = envInt("KL_MOVE_HARNESS_KILLS", 100);
        // On a loaded machine or under a slow sanitizer the wanted kills may
        // not fit in the test's time: past the budget the harness ends after
        // the round it is in, once it has killed at least a few times.
        const qint64 budgetMs = qint64(envInt("KL_MOVE_HARNESS_SECONDS", 200)) * 1000;
        const int leastKills = qMin(wantedKills, 10);
        QElapsedTimer elapsed;
        elapsed.start();
        qInfo("seed %u, %d kills, %d rows, %d files", seed, wantedKills, m_Size.rows, m_Size.files);
        QRandomGenerator random(seed);
        makeData(m_Locations[0]);
        if (QTest::currentTestFailed())
            return;

        // One move without a kill gives the ranges of the kill moments.
        writeSettings(m_Locations[0], m_Locations[1]);
        const Run calibration = run(0, -1);
        QVERIFY2(calibration.completed, qPrintable(calibration.errors));
        checkComplete(m_Locations[1], m_Locations[0]);
        if (QTest::currentTestFailed())
            return;
        const int signalCount = qMax(1, calibration.signalCount);
        const qint64 micros = qMax<qint64>(1, calibration.micros);

        int kills = 0;
        int current = 1;
        for (int round = 1; kills < wantedKills; ++round) {
            const QString from = m_Locations[current];
            const QString to = m_Locations[1 - current];
            writeSettings(from, to);
            // Each start after a kill may be killed again.
            const int killedStarts = 1 + int(random.bounded(5));
            for (int k = 0; k < killedStarts; ++k) {
                const bool bySignal = random.bounded(2) == 0;
                const int killAt = bySignal ? 1 + int(random.bounded(quint32(signalCount))) : 0;
                const qint64 delay = bySignal ? -1 : qint64(random.bounded(quint32(qMin<qint64>(micros, 1 << 30)) + 1));
                const Run killed = run(killAt, delay);
                qInfo("round %d: %s %lld -> %s", round, bySignal ? "signal" : "microsecond",
                      bySignal ? qint64(killAt) : delay, killed.killed ? "killed" : "completed");
                if (!killed.killed) {
                    QVERIFY2(killed.completed, qPrintable(killed.errors));
                    break;
                }
                ++kills;
                // Whenever the process dies, the data path names a complete copy.
                const QString data = stored("data-path");
                QVERIFY2(data == from || data == to, qPrintable(data));
                checkDatabase(data);
                checkVersionCache(data);
                if (QTest::currentTestFailed()) {
                    qWarning("round %d failed after a kill (seed %u)", round, seed);
                    return;
                }
            }
            const Run restart = run(0, -1);
            QVERIFY2(restart.completed, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(restart.errors)));
            checkComplete(to, from);
            if (QTest::currentTestFailed()) {
                qWarning("round %d failed (seed %u)", round, seed);
                return;
            }
            current = 1 - current;
            if (kills < wantedKills && kills >= leastKills && elapsed.hasExpired(budgetMs)) {
                qInfo("time budget spent after %d of %d kills", kills, wantedKills);
                break;
            }
        }
    }
};

ZQ_TEST_MAIN(CAppDataManagerKillTest)
#include "CAppDataManagerKillTest.moc"
