#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include "CApacheDavServer.h"
#include "CTestEnvironment.h"
#include "CTwoClientsFixture.h"

namespace {

const int Rounds = 6;
const int LongestDelayMs = 4000;
const qint64 VersionConflict = 0x8;

} // namespace

// Both clients edit one file while offline and go online again without
// waiting for their archivers, after delays drawn from a printed seed
// (KL_TWO_CLIENTS_SEED replays them); in some rounds one client is killed
// with SIGKILL after its edit and started again. In every interleaving each
// folder keeps its own edit, both edits are versions on both sides, and the
// file is marked conflicted on both.
class CTwoClientsConflictTest : public QObject
{
    Q_OBJECT

    CApacheDavServer m_Dav { false };
    CTwoClientsFixture f;
    QRandomGenerator m_Random;

    void pause(int delayMs)
    {
        QDeadlineTimer delay(delayMs);
        while (!delay.hasExpired())
            QThread::msleep(quint32(qBound<qint64>(1, delay.remainingTime(), 100)));
    }

private slots:
    void initTestCase()
    {
        if (!m_Dav.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        m_Random.seed(CTwoClientsFixture::printedSeed("delays and kills"));
        QVERIFY2(m_Dav.start(), qPrintable(m_Dav.errorText()));
        const QString server = QString(m_Dav.shareUrl()).replace(QStringLiteral("http"), QStringLiteral("dav"));
        QVERIFY2(f.setUp(server), qPrintable(f.errorText()));
    }

    void cleanupTestCase() { QVERIFY2(f.quit(), qPrintable(f.errorText())); }

    void eachSideKeepsItsOwnEdit_data()
    {
        QTest::addColumn<int>("round");
        for (int round = 1; round <= Rounds; ++round)
            QTest::addRow("round %d", round) << round;
    }

    void eachSideKeepsItsOwnEdit()
    {
        QFETCH(int, round);
        const QString name = QStringLiteral("conflict%1.txt").arg(round);
        const QString pathA = f.rootA() + QLatin1Char('/') + name;
        const QString pathB = f.rootB() + QLatin1Char('/') + name;
        const QString key = QStringLiteral("//") + name;
        // The files of earlier rounds differ by design: only this one is
        // waited for.
        QVERIFY(CTwoClientsFixture::write(pathA, "first"));
        QVERIFY(f.waitUntil([&] {
            bool duplicates = false;
            return CTwoClientsFixture::read(pathB) == "first"
                && CTwoClientsFixture::versions(f.a(), &duplicates).value(key).size() == 1
                && CTwoClientsFixture::versions(f.b(), &duplicates).value(key).size() == 1;
        }));

        const QByteArray editA = "edited by alice in round " + QByteArray::number(round);
        const QByteArray editB = "edited by bob, at a length of its own, in round " + QByteArray::number(round);
        QCOMPARE(f.a().command(QStringLiteral("offline")), QStringLiteral("ok"));
        QCOMPARE(f.b().command(QStringLiteral("offline")), QStringLiteral("ok"));
        QVERIFY(CTwoClientsFixture::write(pathA, editA));
        QVERIFY(CTwoClientsFixture::write(pathB, editB));

        // Each client goes online after its own delay, archived or not.
        const bool aFirst = m_Random.bounded(2) == 0;
        const int firstDelay = int(m_Random.bounded(LongestDelayMs));
        const int secondDelay = int(m_Random.bounded(LongestDelayMs));
        const int kill = int(m_Random.bounded(4)); // 1: A, 2: B, else none
        qInfo("round %d: %s online after %d ms, the other %d ms later; %s", round, aFirst ? "A" : "B", firstDelay,
              secondDelay, kill == 1 ? "A killed" : kill == 2 ? "B killed" : "no kill");
        if (kill == 1 || kill == 2) {
            CHarnessProcess &victim = kill == 1 ? f.a() : f.b();
            QVERIFY2(f.restart(victim), qPrintable(victim.errorOutput()));
        }
        CHarnessProcess &first = aFirst ? f.a() : f.b();
        CHarnessProcess &second = aFirst ? f.b() : f.a();
        pause(firstDelay);
        QCOMPARE(first.command(QStringLiteral("online")), QStringLiteral("ok"));
        pause(secondDelay);
        QCOMPARE(second.command(QStringLiteral("online")), QStringLiteral("ok"));

        QString state;
        const bool settled = f.waitUntil([&] {
            bool duplicatesA = false;
            bool duplicatesB = false;
            bool readA = false;
            bool readB = false;
            const QStringList versionsA = CTwoClientsFixture::versions(f.a(), &duplicatesA, &readA).value(key);
            const QStringList versionsB = CTwoClientsFixture::versions(f.b(), &duplicatesB, &readB).value(key);
            const qint64 flagsA = CTwoClientsFixture::rootFileFlags(f.a(), name);
            const qint64 flagsB = CTwoClientsFixture::rootFileFlags(f.b(), name);
            state = QStringLiteral("versions A %1, B %2; conflict marks A %3, B %4; folders A \"%5\", B \"%6\"")
                        .arg(versionsA.size())
                        .arg(versionsB.size())
                        .arg(flagsA >= 0 && (flagsA & VersionConflict))
                        .arg(flagsB >= 0 && (flagsB & VersionConflict))
                        .arg(QString::fromUtf8(CTwoClientsFixture::read(pathA)),
                             QString::fromUtf8(CTwoClientsFixture::read(pathB)));
            return readA && readB && !duplicatesA && !duplicatesB && versionsA.size() == 3 && versionsA == versionsB
                && flagsA >= 0 && (flagsA & VersionConflict) && flagsB >= 0 && (flagsB & VersionConflict);
        });
        QVERIFY2(settled, qPrintable(state));
        // Each folder holds its own edit, and keeps it while both go on
        // syncing for a while.
        f.waitUntil([] { return false; }, 5000);
        QCOMPARE(CTwoClientsFixture::read(pathA), editA);
        QCOMPARE(CTwoClientsFixture::read(pathB), editB);
    }
};

ZQ_TEST_MAIN(CTwoClientsConflictTest)
#include "CTwoClientsConflictTest.moc"
