/*
 * Runs the same scenario for two data rows: fill a folder in A, wait, restart one client, then
 * compare the trees and the version tables. One generator, seeded once in initTestCase, supplies
 * both the large file's bytes and the delay, so a replayed seed gives the same delays only if the
 * rows run in the same order. Both rows share the server and the clients, and the second row
 * starts with the first row's files still in place.
 */
#include <QRandomGenerator>
#include <QtTest>

#include "CApacheDavServer.h"
#include "CTestEnvironment.h"
#include "CTwoClientsFixture.h"

namespace {

const int SmallFiles = 40;
const int LargeSize = 8 * 1024 * 1024;
const int LongestDelayMs = 10000;

} // namespace

// While A writes and uploads and B receives, one client is killed with
// SIGKILL after a delay drawn from a printed seed (KL_TWO_CLIENTS_SEED
// replays it) and started again on its data folder: both trees end equal
// and every file holds its one version once on each side.
class CTwoClientsRestartTest : public QObject
{
    Q_OBJECT

    CApacheDavServer m_Dav { false };
    CTwoClientsFixture f;
    QRandomGenerator m_Random;

private slots:
    void initTestCase()
    {
        if (!m_Dav.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        m_Random.seed(CTwoClientsFixture::printedSeed("kill delays"));
        QVERIFY2(m_Dav.start(), qPrintable(m_Dav.errorText()));
        const QString server = QString(m_Dav.shareUrl()).replace(QStringLiteral("http"), QStringLiteral("dav"));
        QVERIFY2(f.setUp(server), qPrintable(f.errorText()));
    }

    void cleanupTestCase() { QVERIFY2(f.quit(), qPrintable(f.errorText())); }

    void killedClientCatchesUp_data()
    {
        QTest::addColumn<bool>("killSender");
        QTest::newRow("sender killed") << true;
        QTest::newRow("receiver killed") << false;
    }

    void killedClientCatchesUp()
    {
        QFETCH(bool, killSender);
        // The row's tag names the folder, "sender-killed" or "receiver-killed", so the rows never
        // write to the same paths.
        const QString folder = f.rootA() + QLatin1Char('/') + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        QStringList names;
        for (int i = 0; i < SmallFiles; ++i) {
            names << QStringLiteral("small%1.txt").arg(i);
            // File i repeats its number i + 1 times, so the contents all differ: number 12 is
            // written thirteen times, 26 bytes.
            QVERIFY(CTwoClientsFixture::write(folder + QLatin1Char('/') + names.last(), QByteArray::number(i).repeated(i + 1)));
        }
        QByteArray large(LargeSize, Qt::Uninitialized);
        // Each draw fills four bytes. LargeSize must stay a multiple of four, or the last write
        // would run past the array.
        for (int i = 0; i < LargeSize; i += 4)
            *reinterpret_cast<quint32 *>(large.data() + i) = m_Random.generate();
        names << QStringLiteral("large.bin");
        QVERIFY(CTwoClientsFixture::write(folder + QLatin1Char('/') + names.last(), large));

        const int delayMs = int(m_Random.bounded(LongestDelayMs));
        qInfo("killing %s after %d ms", killSender ? "A" : "B", delayMs);
        QDeadlineTimer delay(delayMs);
        // The expired delay ends this wait: bounded() gives at most 9999 ms, well under the limit
        // of 70000 ms.
        f.waitUntil([&] { return delay.hasExpired(); }, LongestDelayMs + 60000);
        CHarnessProcess &victim = killSender ? f.a() : f.b();
        QVERIFY2(f.restart(victim), qPrintable(victim.errorOutput()));

        QString why;
        QVERIFY2(f.waitUntilInStep(&why), qPrintable(why));
        const QString relative = QDir(f.rootA()).relativeFilePath(folder);
        QString missing;
        auto eachFileOnce = [&](CHarnessProcess &client) {
            bool duplicates = false;
            bool read = false;
            const QMap<QString, QStringList> versions = CTwoClientsFixture::versions(client, &duplicates, &read);
            for (const QString &name : names) {
                // The folder's path keeps its closing slash and another slash precedes the name,
                // as in "/sender-killed//small0.txt".
                const QString key = QStringLiteral("/%1//%2").arg(relative, name);
                if (versions.value(key).size() != 1) {
                    missing = client.userName() + QLatin1Char(' ') + key + QLatin1Char(' ')
                        + QString::number(versions.value(key).size()) + QLatin1Char(' ') + QStringList(versions.keys()).mid(0, 3).join(QLatin1Char(','));
                    return false;
                }
            }
            // A version table that could not be read counts as not ready, so the wait below asks
            // again.
            return read && !duplicates;
        };
        QVERIFY2(f.waitUntil([&] { return eachFileOnce(f.a()) && eachFileOnce(f.b()); }, 60000), qPrintable(missing));
    }
};

ZQ_TEST_MAIN(CTwoClientsRestartTest)
#include "CTwoClientsRestartTest.moc"
