// The archiver killed at seeded moments while it stores batches of small
// files: a child process (archiverkillchild) archives the queued events of a
// Space and is sent SIGKILL, then started again. After every kill, a start
// (which puts the package log back) finds the database sound and every file
// either archived, with its version and a package entry of its content, or
// still queued (once the run had queued it); never half-stored. The last run
// archives everything.
//
// Environment:
//   KL_ARCHIVER_KILL_SEED   seed of the kill moments (logged; fixed by default)
//   KL_ARCHIVER_KILLS       number of kills (default 8)

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "CTestEnvironment.h"

namespace {

const quint32 DefaultSeed = 0x5EED50;
const int Files = 1500;
const int ChildTimeoutMs = 300000;

struct CChildRun
{
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};

} // namespace

class CArchiverKillTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Folder;

    // Runs the child to its end, or kills it after killAfterMs (>= 0).
    CChildRun runChild(const QStringList &arguments, int killAfterMs = -1)
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral(ARCHIVER_KILL_CHILD), QStringList{ m_Folder.path() } + arguments);
        CChildRun run;
        if (!child.waitForStarted(ChildTimeoutMs))
            return run;
        if (killAfterMs >= 0 && !child.waitForFinished(killAfterMs)) {
            child.kill();
            child.waitForFinished(ChildTimeoutMs);
            run.output = child.readAll();
            return run;
        }
        child.waitForFinished(ChildTimeoutMs);
        run.output = child.readAll();
        run.finished = child.exitStatus() == QProcess::NormalExit;
        run.exitCode = child.exitCode();
        return run;
    }

    // The check's count of queued files, or -1 after a fault (printed).
    // strict: the files not archived must be queued (the last run queued
    // them before it was killed).
    int check(bool strict)
    {
        const CChildRun run =
            runChild({ QStringLiteral("check"), QString::number(Files), QLatin1String(strict ? "1" : "0") });
        // The workers' log lines at exit may follow the count.
        QByteArray count;
        for (const QByteArray &line : run.output.split('\n')) {
            if (line.startsWith("queued "))
                count = line.mid(7);
        }
        if (!run.finished || run.exitCode != 0 || count.isEmpty()) {
            qWarning("%s", run.output.constData());
            return -1;
        }
        return count.toInt();
    }

private slots:
    void killedBatchesLoseNothing()
    {
        QVERIFY(m_Folder.isValid());
        const quint32 seed = qEnvironmentVariableIsSet("KL_ARCHIVER_KILL_SEED")
            ? quint32(qEnvironmentVariableIntValue("KL_ARCHIVER_KILL_SEED"))
            : DefaultSeed;
        const int kills = qEnvironmentVariableIsSet("KL_ARCHIVER_KILLS") ? qEnvironmentVariableIntValue("KL_ARCHIVER_KILLS")
                                                                          : 8;
        qInfo("kill seed %u, %d kills", seed, kills);
        QRandomGenerator random(seed);

        const CChildRun filled = runChild({ QStringLiteral("fill"), QString::number(Files) });
        QVERIFY2(filled.finished && filled.exitCode == 0, filled.output.constData());
        QCOMPARE(check(false), 0);

        // Kill moments spread over the start and the archiving; whatever a
        // machine's speed, some fall into batches once the first are stored.
        int killed = 0;
        for (int i = 0; i < kills; ++i) {
            const int killAfter = 100 + int(random.bounded(1200u));
            const CChildRun run = runChild({ QStringLiteral("archive"), QString::number(Files) }, killAfter);
            if (run.finished)
                break; // everything archived before the moment came
            ++killed;
            const bool queuedBeforeKill = run.output.contains("queued\n");
            QVERIFY2(check(queuedBeforeKill) >= 0,
                     qPrintable(QStringLiteral("fault after the kill at %1 ms").arg(killAfter)));
        }
        qInfo("%d runs killed", killed);

        const CChildRun last = runChild({ QStringLiteral("archive"), QString::number(Files) });
        QVERIFY2(last.finished && last.exitCode == 0, last.output.constData());
        QCOMPARE(check(true), 0);
    }
};

ZQ_TEST_MAIN(CArchiverKillTest)

#include "CArchiverKillTest.moc"
