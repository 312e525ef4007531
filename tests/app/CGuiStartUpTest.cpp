#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

#include "../support/CGuiTest.h"
#include "../support/CRecordingLog.h"
#include "app/CGuiStartUp.h"
#include "app/GuiGlobal.h"
#include "gui/CModalSeam.h"
#include "gui/dialogs/CDialogChangeArchivePath.h"
#include "kernel/SettingData.h"
#include <QAbstractButton>
#include <QTemporaryDir>
#include "kernel/CSettings.h"

// The GUI start-up object in the test process: the single-instance messages
// before the main window exists, and the tray test that ends the start
// before the database is touched.
class CGuiStartUpTest : public QObject
{
    Q_OBJECT

private slots:
    void messagesBeforeTheWindow_data();
    void messagesBeforeTheWindow();
    void noTrayStopsBeforeTheDatabase();
    void dataMoveQuestion_data();
    void dataMoveQuestion();
};

void CGuiStartUpTest::messagesBeforeTheWindow_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("warnings");
    QTest::newRow("wake up") << QStringLiteral("WAKE_UP") << 0;
    QTest::newRow("unknown") << QStringLiteral("OPEN_SESAME") << 1;
    QTest::newRow("lower case is unknown") << QStringLiteral("wake_up") << 1;
}

void CGuiStartUpTest::messagesBeforeTheWindow()
{
    QFETCH(QString, message);
    QFETCH(int, warnings);
    CRecordingLog log;
    log.start();
    {
        CGuiStartUp startUp;
        startUp.onMessageReceived(message);
        QVERIFY(!hasMainFormBase());
        QTRY_VERIFY(log.contains(QStringLiteral("received message: ") + message));
        QCOMPARE(log.count(QStringLiteral("[Warning]")), warnings);
        QCOMPARE(log.count(QStringLiteral("message unknown, ignoring ...")), warnings);
    }
}

void CGuiStartUpTest::noTrayStopsBeforeTheDatabase()
{
    QDir(sSettings()->getDataPath().toString() + QStringLiteral("/logs")).removeRecursively();
    CGuiStartUp::setTrayProbe([] { return false; });
    {
        CGuiStartUp startUp;
        // At autostart: a log line, no box.
        QVERIFY(!startUp.start(true));
        QVERIFY(!startUp.isDataBaseStarted());
    }
    CGuiStartUp::setTrayProbe(nullptr);
    // The start's own log file, ended with its stop banner.
    QString text;
    QDirIterator logs(sSettings()->getDataPath().toString(), { QStringLiteral("*.log") }, QDir::Files,
                      QDirIterator::Subdirectories);
    while (logs.hasNext()) {
        QFile file(logs.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        text += QString::fromUtf8(file.readAll());
    }
    const QStringList errors = text.split(QLatin1Char('\n')).filter(QStringLiteral("[Error]"));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QStringLiteral("I couldn't detect any system tray on this system.")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Stop logging")), qPrintable(text));
    QVERIFY(!QFile::exists(sSettings()->getDataPath().toString() + QLatin1Char('/') + CSettings::getDatabaseFileName()));
}

void CGuiStartUpTest::dataMoveQuestion_data()
{
    QTest::addColumn<QString>("newPath"); // "" for a folder of the test
    QTest::addColumn<int>("currentSize"); // -1: no current database
    QTest::addColumn<int>("targetSize"); // -1: none in the new folder
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("moveRuns");
    QTest::newRow("root counts as not set") << QStringLiteral("/") << 10 << -1 << false << false;
    QTest::newRow("much larger target asks, cancel keeps") << QString() << 10 << 31 << true << false;
    QTest::newRow("missing current asks, cancel keeps") << QString() << -1 << 5 << true << false;
    QTest::newRow("at most three times as large: no question") << QString() << 10 << 30 << false << true;
}

void CGuiStartUpTest::dataMoveQuestion()
{
    QFETCH(QString, newPath);
    QFETCH(int, currentSize);
    QFETCH(int, targetSize);
    QFETCH(bool, asked);
    QFETCH(bool, moveRuns);
    QTemporaryDir target;
    const QString dataPath = sSettings()->getDataPath().toString();
    const QString database = dataPath + QLatin1Char('/') + CSettings::getDatabaseFileName();
    auto writeFile = [](const QString &path, int size) {
        QFile::remove(path);
        if (size < 0)
            return true;
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
    };
    QVERIFY(QDir().mkpath(dataPath));
    QVERIFY(writeFile(database, currentSize));
    QVERIFY(writeFile(target.filePath(CSettings::getDatabaseFileName()), targetSize));
    const QString destination = newPath.isEmpty() ? target.path() : newPath;
    QVERIFY(sSettings()->setSetting(SettingID::NewDataPath, destination));

    QStringList titles;
    bool moveFinished = false;
    bool namesDestination = true;
    CModalSeam::setAnswerer([&](QDialog &dialog) -> int {
        titles << dialog.windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(&dialog)) {
            namesDestination = box->text().contains(QDir::toNativeSeparators(destination));
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == QLatin1String("Cancel"))
                    button->click();
            }
            return int(QDialog::Rejected);
        }
        auto *progress = qobject_cast<CDialogChangeArchivePath *>(&dialog);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(progress && progress->isFinished(), 30000); }();
        moveFinished = progress && progress->isFinished();
        return int(QDialog::Accepted);
    });
    {
        CGuiStartUp startUp;
        QVERIFY(startUp.moveDataDir());
    }
    CModalSeam::setAnswerer(nullptr);
    QCOMPARE(titles.contains(QStringLiteral("Overwrite")), asked);
    QVERIFY(namesDestination);
    QCOMPARE(moveFinished, moveRuns);
    if (!moveRuns) {
        // The data stays where it was.
        QCOMPARE(sSettings()->getDataPath().toString(), dataPath);
        QCOMPARE(QFileInfo(database).size(), qint64(qMax(currentSize, 0)));
    }
    sSettings()->setSetting(SettingID::NewDataPath, QString());
}

ZQ_GUI_TEST_MAIN(CGuiStartUpTest)
#include "CGuiStartUpTest.moc"
