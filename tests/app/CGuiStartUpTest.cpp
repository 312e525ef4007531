#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

#include "../support/CGuiTest.h"
#include "../support/CRecordingLog.h"
#include "app/CGuiStartUp.h"
#include "app/GuiGlobal.h"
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

ZQ_GUI_TEST_MAIN(CGuiStartUpTest)
#include "CGuiStartUpTest.moc"
