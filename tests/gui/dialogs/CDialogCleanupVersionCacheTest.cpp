/*
 * Checks CDialogCleanupVersionCache against the archive manager of a fixture whose cache size and
 * junk amount the tests can set by hand. The dialog shows the manager's figures after initDialog
 * and then follows signals of CSwitchBoard and a timer of its own that draws the running points.
 * init builds the fixture anew for each row; the cache limit is a global setting, so cleanup has
 * to put it back. Only startCleansUp stores packages and has them deleted, the other tests work
 * with set figures.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "../../sync/CArchiveFixture.h"
#include "CGuiTest.h"
#include "core/CGlobal.h"
#include "core/CTaskManager.h"
#include "db/CDBGlobal.h"
#include "db/CDBPackageStatus.h"
#include "gui/dialogs/CDialogCleanupVersionCache.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"

// The version-cache clean-up dialog over the real archive manager of a
// temporary cache.
class CDialogCleanupVersionCacheTest : public QObject
{
    Q_OBJECT

private:
    CArchiveFixture f;
    // Set anew by init for each row; 0 is taken as a failed insert.
    quint32 m_SpaceID = 0;

    // The limit is in bytes. -1 means unlimited, while 0 is a real limit that any content exceeds.
    static void setLimit(qint64 limit) { QVERIFY(sSettings()->setSetting(SettingID::VersionCacheSize, limit)); }

    // Uploaded packages used by no version, last touched ten minutes ago:
    // the first the clean-up takes.
    void addEvictablePackages(int count)
    {
        for (int n = 0; n < count; ++n) {
            // A key of 32 characters: "ENTRY" and the number padded to 27 digits, so n = 2 gives
            // 26 zeros and a 2.
            const QByteArray entry = QByteArray("ENTRY").append(QByteArray::number(n).rightJustified(27, '0'));
            // The repeat count grows with n, so no two packages have the same content: 9 bytes
            // times 2000 make 18000 for the first and 18009 for the second.
            const QByteArray resource = f.package(m_SpaceID, entry, QByteArray("contents ").repeated(2000 + n));
            QVERIFY(!resource.isEmpty());
            // 600000 ms are ten minutes. Printed below with 'f' and no decimals, the number enters
            // the SQL as a whole number and not in exponent form.
            const double old = double(QDateTime::currentMSecsSinceEpoch() - 600000);
            // The mark %2 occurs twice and a single arg() fills both, so the status time and the
            // access time are equal.
            QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_package SET Status = %1, StatusUpdateTime = %2, "
                                                "AccessTime = %2 WHERE ResourceID = X'%3'")
                                     .arg(int(CVersionCache::S_UPLOADED))
                                     .arg(old, 0, 'f', 0)
                                     .arg(CArchiveFixture::hex(resource))));
        }
        // Runs once after the loop, so the size that startCleansUp reads next includes the new
        // packages.
        QVERIFY(f.m_Manager->recalculateCacheSize());
    }

    // Sends a timer event with the id of the dialog's own timer, which advances the points at once
    // instead of after a real interval.
    static void tick(CDialogCleanupVersionCache &dialog)
    {
        QTimerEvent event(dialog.pointsTimerId());
        QCoreApplication::sendEvent(&dialog, &event);
    }

private slots:
    void init()
    {
        QVERIFY(f.setUp());
        m_SpaceID = f.insertSpace("GLOBAL000000000000000000000001");
        QVERIFY(m_SpaceID != 0);
    }

    void cleanup()
    {
        f.tearDown();
        // Back to 500 MB, which is 500 * 1024 * 1024 bytes.
        setLimit(524288000);
    }

    // The task manager is global and serves the whole run, so it is stopped only after the last
    // test.
    void cleanupTestCase() { sTaskManager()->stop(); }

    // -1 means unlimited as a limit, but not yet measured as a size. Start needs a known size and,
    // unless the cache is unlimited, cache plus junk above the limit. Exactly 524288000 bytes
    // leave it disabled; another 1048576 bytes of junk make 501.0 MB and enable it.
    void openingState_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("cacheSize");
        QTest::addColumn<qint64>("junk");
        QTest::addColumn<QString>("limitText");
        QTest::addColumn<QString>("sizeText");
        QTest::addColumn<bool>("startEnabled");
        QTest::newRow("unlimited, size known") << qint64(-1) << qint64(0) << qint64(0) << "Unlimited" << "0 Bytes"
                                               << true;
        QTest::newRow("unlimited, size unknown") << qint64(-1) << qint64(-1) << qint64(0) << "Unlimited"
                                                 << "Calculating..." << false;
        QTest::newRow("size unknown") << qint64(0) << qint64(-1) << qint64(0) << "0 Bytes" << "Calculating..."
                                      << false;
        QTest::newRow("at the limit") << qint64(524288000) << qint64(524288000) << qint64(0) << "500.0 MB"
                                      << "500.0 MB" << false;
        QTest::newRow("junk above the limit") << qint64(524288000) << qint64(524288000) << qint64(1048576)
                                              << "500.0 MB" << "501.0 MB" << true;
    }

    void openingState()
    {
        QFETCH(qint64, limit);
        QFETCH(qint64, cacheSize);
        QFETCH(qint64, junk);
        QFETCH(QString, limitText);
        QFETCH(QString, sizeText);
        QFETCH(bool, startEnabled);
        setLimit(limit);
        // Size and junk are set before initDialog, so the dialog finds them when it fills its
        // fields.
        f.m_Manager->setCacheSize(cacheSize);
        f.m_Manager->setJunkAmount(junk);
        CDialogCleanupVersionCache dialog(nullptr);
        dialog.initDialog();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Cleanup Version Cache"));
        QCOMPARE(dialog.ui.lnEditArchiveSizeInfo->text(), limitText);
        QCOMPARE(dialog.ui.lnEditActualArchiveSizeInfo->text(), sizeText);
        QCOMPARE(dialog.ui.pshBtnStart->isEnabled(), startEnabled);
        QVERIFY(!dialog.ui.pshBtnStart->isHidden());
        QVERIFY(dialog.ui.pshBtnClose->isHidden());
        QVERIFY(dialog.ui.tBtnChangeArchivePath->isHidden());
        QVERIFY(dialog.ui.frameInfo->isHidden());
        QCOMPARE(dialog.ui.lnEditArchivePathInfo->fullText(),
                 QDir::toNativeSeparators(f.m_Manager->getArchivePath().toString()));
    }

    // The measuring task reports the size: the field and Start follow.
    void measuredSizeEnablesStart()
    {
        setLimit(0);
        f.m_Manager->setCacheSize(-1);
        CDialogCleanupVersionCache dialog(nullptr);
        dialog.initDialog();
        QVERIFY(!dialog.ui.pshBtnStart->isEnabled());
        // The size is stored first and the signal sent after it, because the signal carries only a
        // flag and the dialog has to fetch the size itself. 2048 bytes are above the limit of 0,
        // so Start becomes available.
        f.m_Manager->setCacheSize(2048);
        emit CSwitchBoard::instance()->doJunkInCacheChanged(false);
        QCOMPARE(dialog.ui.lnEditActualArchiveSizeInfo->text(), QStringLiteral("2.0 KB"));
        QVERIFY(dialog.ui.pshBtnStart->isEnabled());
    }

    // The bar shows whole percent, rounded with halves up: 1 of 3 gives 33, and 1 of 200 is 0.5
    // and gives 1. An amount of 0 counts as done and shows 100, so there is no division by zero.
    void progressBar_data()
    {
        QTest::addColumn<qint64>("freed");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<int>("value");
        QTest::newRow("a third") << qint64(1) << qint64(3) << 33;
        QTest::newRow("half up") << qint64(1) << qint64(200) << 1;
        // The cast on the first factor makes the whole product 64 bits wide. 3 bytes out of
        // 6442450944 round to 0.
        QTest::newRow("beyond 32 bits") << qint64(3) << qint64(6) * 1024 * 1024 * 1024 << 0;
        QTest::newRow("done") << qint64(6000000000) << qint64(6000000000) << 100;
        QTest::newRow("nothing to free") << qint64(0) << qint64(0) << 100;
    }

    void progressBar()
    {
        QFETCH(qint64, freed);
        QFETCH(qint64, amount);
        QFETCH(int, value);
        CDialogCleanupVersionCache dialog(nullptr);
        dialog.initDialog();
        // No clean-up is running here; the bar has to follow the signal alone.
        emit CSwitchBoard::instance()->doVersionCacheCleanupProgress(freed, amount);
        QCOMPARE(dialog.ui.prgrBarArchivePathChange->value(), value);
    }

    // Start runs the real clean-up; the dialog says when it is done and OK
    // becomes the default button.
    void startCleansUp()
    {
        addEvictablePackages(3);
        const qint64 before = f.m_Manager->getCacheSize();
        QVERIFY(before > 0);
        // With a limit of 0 the three packages exceed it, which enables Start.
        setLimit(0);
        CDialogCleanupVersionCache dialog(nullptr);
        dialog.initDialog();
        dialog.show();
        QVERIFY(dialog.ui.pshBtnStart->isEnabled());
        dialog.ui.pshBtnStart->click();
        QVERIFY(dialog.ui.pshBtnStart->isHidden());
        QVERIFY(!dialog.ui.pshBtnClose->isHidden());
        QCOMPARE(dialog.ui.lblInfo->text(), QStringLiteral("Cleaning Version Cache..."));
        // The clean-up may be over by now and the request withdrawn, so a freed amount that has
        // reached the target passes too.
        QVERIFY(f.m_Manager->isUserRequested() || f.m_Manager->getCleanupFreed() >= f.m_Manager->getCleanupAmount());
        QVERIFY(dialog.pointsTimerId() != 0);
        QTRY_COMPARE_WITH_TIMEOUT(dialog.ui.lblInfo->text(), QStringLiteral("Cleanup Done"), 30000);
        QCOMPARE(dialog.pointsTimerId(), 0);
        QVERIFY(dialog.ui.pshBtnClose->isEnabled());
        QVERIFY(dialog.ui.pshBtnClose->isDefault());
        QVERIFY(dialog.ui.lblInfoProgress->isHidden());
        // The bar may reach 100 later than the label changes, so it is polled.
        QTRY_COMPARE(dialog.ui.prgrBarArchivePathChange->value(), 100);
        QVERIFY(f.m_Manager->getCacheSize() < before);
        // Return presses the default button, which is the close button by now.
        QTest::keyClick(&dialog, Qt::Key_Return);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // While work is outstanding the points grow from "." to 21 points and
    // start again; Cancel closes at once and leaves the clean-up to its
    // usual pace.
    void runningPointsAndCancel()
    {
        // An unlimited cache with a known size enables Start even though there is nothing to
        // remove.
        setLimit(-1);
        f.m_Manager->setCacheSize(0);
        CDialogCleanupVersionCache dialog(nullptr);
        dialog.initDialog();
        dialog.show();
        dialog.ui.pshBtnStart->click();
        // Junk found after the start, which no task removes here.
        f.m_Manager->setJunkAmount(1000);
        QStringList points;
        // Tick n shows n + 1 points up to 21 at n = 20, and the last tick starts again with one.
        // No event loop runs in between, so the real timer cannot add a tick of its own.
        for (int n = 0; n < 22; ++n) {
            tick(dialog);
            points << dialog.ui.lblInfoProgress->text();
        }
        QCOMPARE(points.first(), QStringLiteral("."));
        QCOMPARE(points.at(20), QString(21, QLatin1Char('.')));
        QCOMPARE(points.at(21), QStringLiteral("."));
        QVERIFY(!dialog.ui.pshBtnClose->isEnabled());
        QVERIFY(dialog.pointsTimerId() != 0);
        dialog.ui.pshBtnCancel->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.pointsTimerId(), 0);
        // Cancel withdraws the user's request from the manager as well as stopping the timer.
        QVERIFY(!f.m_Manager->isUserRequested());
        // Takes the invented junk back, so the manager's figure is right again before the fixture
        // is torn down.
        f.m_Manager->setJunkAmount(0);
    }
};

ZQ_GUI_TEST_MAIN(CDialogCleanupVersionCacheTest)
#include "CDialogCleanupVersionCacheTest.moc"
