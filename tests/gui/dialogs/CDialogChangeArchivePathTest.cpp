/*
 * Drives CDialogChangeArchivePath with path settings stored before it is built, a QFuture<QString>
 * given to setFuture and progress signals of the application-data manager. In most tests a
 * hand-made QFutureInterface plays the job, so the test decides when the job ends and what text it
 * leaves. The last test lets CGuiStartUp run the real move between temporary folders. All of them
 * share the global settings, which initTestCase ties to a temporary file first. An empty result
 * means success only if DataPath names the new folder by then.
 */
#include <QCloseEvent>
#include <QFile>
#include <QFutureInterface>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include "CGuiTest.h"
#include "ZQ2DataModules/CAppIcons.h"
#include "IniFile/CIniFileSettings.h"
#include "app/CGuiStartUp.h"
#include "core/CAppDataManager.h"
#include "core/CGlobal.h"
#include "gui/CModalSeam.h"
#include "gui/dialogs/CDialogChangeArchivePath.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"

// The progress dialog of the data move: wording, progress, the end of the
// job (also one that ended before the dialog watched it), cancelling and
// a real move through the application-data manager.
class CDialogChangeArchivePathTest : public QObject
{
    Q_OBJECT

private:
    // Holds the settings file as long as the test object lives; QTemporaryDir deletes the folder
    // when it is destroyed.
    QTemporaryDir m_Dir;
    // The data path the settings give right after the temporary file is opened. setPaths writes it
    // back, so a test that switched DataPath does not affect the next one.
    QString m_DataPath;

    // QImage compares by content, so two pixmaps obtained separately still match when they show
    // the same icon.
    static QImage iconOf(const QLabel *label) { return label->pixmap(Qt::ReturnByValue).toImage(); }

    // Writes all three paths each time, so no test inherits one from the test before. A failing
    // QVERIFY returns from this helper only: the test is marked as failed, but its caller runs on.
    void setPaths(const QString &newPath, const QString &cleanupPath = QString())
    {
        QVERIFY(sSettings()->setSetting(SettingID::DataPath, m_DataPath));
        QVERIFY(sSettings()->setSetting(SettingID::NewDataPath, newPath));
        QVERIFY(sSettings()->setSetting(SettingID::CleanupDataPath, cleanupPath));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Dir.isValid());
        // Opened before the first path is read or written, so the tests work on this file from the
        // start.
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        m_DataPath = sSettings()->getDataPath().toString();
    }

    // Runs after each test function and data row, failed ones included, and leaves no new path and
    // no clean-up path behind.
    void cleanup() { setPaths(QString()); }

    // An empty new path and the bare root "/" both count as no new path and put the dialog into
    // clean-up mode; a real folder means a move.
    void wording_data()
    {
        QTest::addColumn<QString>("newPath");
        QTest::addColumn<bool>("cleanupMode");
        QTest::newRow("root") << QStringLiteral("/") << true;
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("folder") << QStringLiteral("/srv/Korvalink Data/") << false;
    }

    // The clean-up path is set in each row, so the "folder" row also proves that a real new path
    // wins over it. The texts show both paths without their trailing slash.
    void wording()
    {
        QFETCH(QString, newPath);
        QFETCH(bool, cleanupMode);
        setPaths(newPath, QStringLiteral("/old/place/"));
        CDialogChangeArchivePath dialog;
        QCOMPARE(dialog.isCleanupMode(), cleanupMode);
        const QString text = dialog.ui.txtBrowserArchiveInfo->toPlainText();
        if (cleanupMode) {
            QCOMPARE(text, QStringLiteral("Cleaning up directory '/old/place', this operation can take a while"));
        } else {
            QCOMPARE(text, QStringLiteral("Moving the data from '%1' to '/srv/Korvalink Data', this operation can "
                                          "take a while")
                               .arg(sSettings()->getPath(SettingID::DataPath).toString()));
        }
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Moving Korvalink Data"));
        QCOMPARE(dialog.ui.lblChangeArchivePathHeadline->text(), QStringLiteral("Moving Korvalink Data"));
        QCOMPARE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint, Qt::WindowFlags());
        // isHidden() reports whether a widget itself was hidden, so it works although the dialog
        // is not shown here. isVisible() would be false for each child and prove nothing.
        for (QWidget *hidden : std::initializer_list<QWidget *> { dialog.ui.pshBtnStart, dialog.ui.frameInfo,
                                                                  dialog.ui.lblArchivePath, dialog.ui.lblInfo })
            QVERIFY(hidden->isHidden());
    }

    // The outcome depends on the pair of result and switched. Empty and switched is a success; a
    // text without the switch is a failure that keeps the old path; a text with the switch is a
    // move whose clean-up failed.
    void progressAndOutcome_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("switched");
        QTest::addColumn<bool>("finishBeforeWatching");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("text");
        const QString moved = QStringLiteral("Data path has been moved successfully.");
        const QString failed = QStringLiteral("An error occured: %1\nKorvalink will start with the old path now.");
        QTest::newRow("moved") << QString() << true << false << 133 << moved;
        QTest::newRow("moved, ended before watching") << QString() << true << true << 133 << moved;
        QTest::newRow("refused") << QStringLiteral("Invalid new data path.") << false << false << 126
                                 << failed.arg(QStringLiteral("Invalid new data path."));
        // The data lives at the new path already; only the old folder's
        // clean-up failed.
        QTest::newRow("moved, clean-up failed")
            << QStringLiteral("Unable to remove the old data folder.") << true << false << 126
            << QStringLiteral("The data has been moved to the new path, but an error occured: "
                              "Unable to remove the old data folder.");
        // No error was reported, yet DataPath still names the old folder, so the dialog must not
        // claim success and reports a cancelled move.
        QTest::newRow("empty result, path kept") << QString() << false << true << 126
                                                 << failed.arg(QStringLiteral("The move was cancelled."));
    }

    void progressAndOutcome()
    {
        QFETCH(QString, result);
        QFETCH(bool, switched);
        QFETCH(bool, finishBeforeWatching);
        QFETCH(int, icon);
        QFETCH(QString, text);
        const QString target = m_Dir.filePath(QStringLiteral("target/Korvalink Data/"));
        setPaths(target);
        CDialogChangeArchivePath dialog;
        QFutureInterface<QString> job;
        job.reportStarted();
        // Switches the setting before the result is reported, because the dialog chooses its text
        // by DataPath once the job has ended.
        auto finishJob = [&] {
            if (switched)
                QVERIFY(sSettings()->setSetting(SettingID::DataPath, target));
            job.reportResult(result);
            job.reportFinished();
        };
        if (finishBeforeWatching)
            finishJob();
        // With finishBeforeWatching the job is already over here, so the dialog must take the end
        // from the state of the future.
        dialog.setFuture(job.future());
        if (!finishBeforeWatching) {
            QVERIFY(!dialog.ui.pshBtnClose->isEnabled());
            QVERIFY(dialog.ui.pshBtnCancel->isEnabled());
            // A new scale first, then the value: 3 of 4 is not clipped to 0-1.
            emit sAppDataManager()->moveProgress(0, 1);
            emit sAppDataManager()->moveProgress(3, 4);
            QCOMPARE(dialog.ui.prgrBarArchivePathChange->maximum(), 4);
            QCOMPARE(dialog.ui.prgrBarArchivePathChange->value(), 3);
            finishJob();
        }
        // The end of the job reaches the dialog through the event loop, so it is polled before the
        // widgets are checked.
        QTRY_VERIFY(dialog.isFinished());
        QVERIFY(dialog.ui.pshBtnClose->isEnabled());
        QVERIFY(dialog.ui.pshBtnClose->isDefault());
        QVERIFY(!dialog.ui.pshBtnCancel->isEnabled());
        QVERIFY(!dialog.ui.frameInfo->isHidden());
        QCOMPARE(dialog.ui.lblInfoProgress->text(), text);
        QCOMPARE(iconOf(dialog.ui.lblInfoIcon), sAppIcons()->getPixmap(icon).toImage());
        // A success leaves the bar full at 1 of 1, whether it last stood at 3 of 4 or got no
        // progress signal at all.
        if (icon == 133) {
            QCOMPARE(dialog.ui.prgrBarArchivePathChange->maximum(), 1);
            QCOMPARE(dialog.ui.prgrBarArchivePathChange->value(), 1);
        }
    }

    // Escape and the close button ask the job to stop and leave the
    // dialog open until the job has ended; only then does it close.
    void escapeWhileRunningCancels()
    {
        setPaths(m_Dir.filePath(QStringLiteral("elsewhere/")));
        CDialogChangeArchivePath dialog;
        QFutureInterface<QString> job;
        job.reportStarted();
        dialog.setFuture(job.future());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        // A close event starts out accepted, so the flag checked below is clear only if the dialog
        // refused the event.
        QCloseEvent close;
        QCoreApplication::sendEvent(&dialog, &close);
        QVERIFY(!close.isAccepted());
        QVERIFY(dialog.isVisible());
        // An empty result with DataPath unchanged, which is the cancelled case.
        job.reportResult(QString());
        job.reportFinished();
        QTRY_VERIFY(dialog.isFinished());
        QCOMPARE(dialog.ui.lblInfoProgress->text(),
                 QStringLiteral("An error occured: The move was cancelled.\nKorvalink will start with the old path now."));
        dialog.ui.pshBtnClose->click();
        QVERIFY(!dialog.isVisible());
        // The dialog's result code does not tell how the move went: closing after a cancelled one
        // still gives Accepted.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // The real job, run by the start-up as the program runs it when a new
    // data location was recorded, moves the data folder; the settings then
    // name the new place, so the next start opens the data there.
    void movesARealDataFolder()
    {
        QTemporaryDir from;
        QTemporaryDir to;
        QVERIFY(from.isValid() && to.isValid());
        const QString oldData = from.filePath(QStringLiteral("Korvalink Data"));
        const QString newData = to.filePath(QStringLiteral("Korvalink Data"));
        QVERIFY(QDir().mkpath(oldData + QStringLiteral("/logs")));
        QFile database(oldData + QLatin1Char('/') + CSettings::getDatabaseFileName());
        QVERIFY(database.open(QIODevice::WriteOnly));
        // Filler, not a real database; the size of 4096 bytes identifies the file at its new
        // place.
        QVERIFY(database.write(QByteArray(4096, 'd')) == 4096);
        // Closing writes out the buffered bytes before the folder is moved.
        database.close();
        QVERIFY(sSettings()->setSetting(SettingID::DataPath, oldData));
        QVERIFY(sSettings()->setSetting(SettingID::NewDataPath, newData));
        QString outcome;
        // Takes the user's place for the dialog the start-up opens and returns its result code. A
        // dialog of another class is rejected and leaves outcome as it was.
        CModalSeam::setAnswerer([&](QDialog &dialog) {
            auto *progress = qobject_cast<CDialogChangeArchivePath *>(&dialog);
            if (!progress)
                return int(QDialog::Rejected);
            dialog.show();
            // On failure the QTRY macro executes a plain return, which does not fit a lambda
            // returning int. The inner void lambda takes that return, and the outer one goes on.
            [&] { QTRY_VERIFY_WITH_TIMEOUT(progress->isFinished(), 30000); }();
            outcome = progress->ui.lblInfoProgress->text();
            progress->ui.pshBtnClose->click();
            return dialog.result();
        });
        {
            CGuiStartUp startUp;
            QVERIFY(startUp.moveDataDir());
        }
        // The answerer refers to the local variable outcome, so it is taken out before this
        // function ends.
        CModalSeam::setAnswerer({});
        QCOMPARE(outcome, QStringLiteral("Data path has been moved successfully."));
        QCOMPARE(sSettings()->getPath(SettingID::DataPath), CPath(newData));
        QCOMPARE(QFileInfo(newData + QLatin1Char('/') + CSettings::getDatabaseFileName()).size(), qint64(4096));
        // The old file must be gone: the data was moved, not merely copied.
        QVERIFY(!QFileInfo::exists(oldData + QLatin1Char('/') + CSettings::getDatabaseFileName()));

        // The next start reads the switched settings from the file.
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        QCOMPARE(sSettings()->getPath(SettingID::DataPath), CPath(newData));
        // Empty and "/" both mean that no move is pending, as in the rows of wording_data.
        QVERIFY(sSettings()->getPath(SettingID::NewDataPath).toString().isEmpty()
                || sSettings()->getPath(SettingID::NewDataPath).toString() == QLatin1String("/"));
    }
};

// The .moc include after this line has to stay: the Q_OBJECT class is defined in a .cpp file, and
// its meta-object code is compiled in from there.
ZQ_GUI_TEST_MAIN(CDialogChangeArchivePathTest)
#include "CDialogChangeArchivePathTest.moc"
