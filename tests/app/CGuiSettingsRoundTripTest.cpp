#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "CTestChildProcess.h"
#include "../core/CMemberTestSupport.h"
#include "../support/CGuiTest.h"
#include "IniFile/CIniFileSettings.h"
#include "app/CGuiSettings.h"
#include "app/CGuiStartUp.h"
#include "app/GuiGlobal.h"
#include "core/CTaskManager.h"
#include "gui/CMainFormBase.h"
#include "gui/CTreeViewFiles.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "kernel/CSettings.h"

namespace {

// A run of the program's window, in a child process of this test: "first"
// lays the window out and hides and shows it, "second" is the restart.
const char *const PhaseVariable = "KL_ROUND_TRIP_PHASE";
const char *const SettingsVariable = "KL_ROUND_TRIP_SETTINGS";
const char *const ReportVariable = "KL_ROUND_TRIP_REPORT";

const QPoint ChosenPosition(412, 265);
const QSize ChosenSize(820, 560);
const int NameWidth = 250;
const int VersionWidth = 77;
constexpr int NameColumn = 0;
constexpr int SizeColumn = 1;
constexpr int VersionColumn = 4;
constexpr int WaitMs = 15000;

QJsonObject layoutOf(CMainFormBase *window)
{
    QHeaderView *header = window->treeViewFiles()->header();
    QJsonArray widths;
    QJsonArray hidden;
    for (int column = 0; column < header->count(); ++column) {
        widths.append(header->sectionSize(column));
        if (header->isSectionHidden(column))
            hidden.append(column);
    }
    return { { "x", window->pos().x() },   { "y", window->pos().y() },   { "width", window->width() },
             { "height", window->height() }, { "widths", widths },         { "hidden", hidden } };
}

} // namespace

// The window's layout kept by the GUI state store under a window manager
// that frames its windows: position and size across hiding and showing,
// position, size, column widths and hidden columns across a restart.
class CGuiSettingsRoundTripTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;

    // Shows the window as the tray does and waits until the window manager
    // framed it and it stands still.
    static bool showFramed(CMainFormBase *window)
    {
        window->onShowMainWindow();
        if (!QTest::qWaitForWindowExposed(window, WaitMs))
            return false;
        QDeadlineTimer deadline(WaitMs);
        while (window->frameGeometry().topLeft() == window->geometry().topLeft() && !deadline.hasExpired())
            QTest::qWait(50);
        QTest::qWait(300);
        return !deadline.hasExpired();
    }

    static bool runPhase(const QString &phase, const QString &settings, const QString &report, QString *output)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(PhaseVariable), phase);
        environment.insert(QLatin1String(SettingsVariable), settings);
        environment.insert(QLatin1String(ReportVariable), report);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("windowRun") });
        const bool finished = child.waitForFinished(120000);
        // What failed in the child, without its log lines.
        QStringList failures;
        int context = 0;
        for (const QString &line : QString::fromLocal8Bit(child.readAll()).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("FAIL!")))
                context = 4;
            if (context-- > 0)
                failures << line;
        }
        *output = failures.join(QLatin1Char('\n'));
        return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    }

    static QJsonObject readReport(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

private slots:
    void layoutSurvivesHidingShowingAndARestart()
    {
        if (qEnvironmentVariableIsSet(PhaseVariable))
            QSKIP("runs the window in child processes");
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        const QString twm = QStandardPaths::findExecutable(QStringLiteral("twm"));
        QVERIFY2(!twm.isEmpty(), "twm is not installed (scripts/deps.sh)");

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Plain frames, every window where it asks to be.
        const QString rc = folder.filePath(QStringLiteral("twmrc"));
        QFile rcFile(rc);
        QVERIFY(rcFile.open(QIODevice::WriteOnly));
        rcFile.write("UsePPosition \"on\"\nRandomPlacement\nNoGrabServer\n");
        // The X server's built-in font: Xvfb has no other.
        for (const char *font : { "TitleFont", "MenuFont", "IconFont", "ResizeFont", "IconManagerFont" })
            rcFile.write(QByteArray(font) + " \"fixed\"\n");
        rcFile.close();
        QProcess manager;
        manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        CTestChildProcess::start(manager, twm, { QStringLiteral("-f"), rc });
        QVERIFY(manager.waitForStarted());
        QTest::qWait(1000);
        QCOMPARE(manager.state(), QProcess::Running);

        const QString settings = folder.filePath(QStringLiteral("korvalink.settings"));
        QString output;
        const bool first = runPhase(QStringLiteral("first"), settings, folder.filePath(QStringLiteral("first.json")),
                                    &output);
        QVERIFY2(first, qPrintable(output));
        const bool second = runPhase(QStringLiteral("second"), settings,
                                     folder.filePath(QStringLiteral("second.json")), &output);
        QVERIFY2(second, qPrintable(output));
        manager.terminate();
        manager.waitForFinished(5000);

        const QJsonObject before = readReport(folder.filePath(QStringLiteral("first.json")));
        const QJsonObject after = readReport(folder.filePath(QStringLiteral("second.json")));
        QVERIFY(!before.isEmpty() && !after.isEmpty());
        QCOMPARE(QPoint(after["x"].toInt(), after["y"].toInt()), ChosenPosition);
        QCOMPARE(QSize(after["width"].toInt(), after["height"].toInt()), ChosenSize);
        QCOMPARE(after["widths"].toArray(), before["widths"].toArray());
        QCOMPARE(after["widths"].toArray().at(NameColumn).toInt(), NameWidth);
        QCOMPARE(after["widths"].toArray().at(VersionColumn).toInt(), VersionWidth);
        QCOMPARE(after["hidden"].toArray(), QJsonArray({ SizeColumn, 5, 6 }));
    }

    // The child's part; skipped unless the test above starts it.
    void windowRun()
    {
        const QString phase = qEnvironmentVariable(PhaseVariable);
        if (phase.isEmpty())
            QSKIP("started by layoutSurvivesHidingShowingAndARestart");
        // The start-up object as main makes it: it releases the file tree
        // when the application quits. Kept to the end of the process, as in
        // the program.
        static CGuiStartUp *startUp = new CGuiStartUp;
        Q_UNUSED(startUp)
        sTaskManager()->stop();
        sSettings()->getSettingsFile()->open(CPath(qEnvironmentVariable(SettingsVariable)));
        QVERIFY(sSettings()->getSettingsFile()->isOpen());
        m_World.m_WithRootRows = true;
        QVERIFY(m_World.setUp());
        // As the start-up makes them: the data models, then the window.
        QVERIFY(CGuiStartUp::initDataModels());
        QVERIFY(CGuiStartUp::initMainWindow());
        CMainFormBase *window = sMainFormBase();
        QVERIFY(showFramed(window));

        if (phase == QLatin1String("first")) {
            window->move(ChosenPosition);
            window->resize(ChosenSize);
            QTRY_COMPARE_WITH_TIMEOUT(window->pos(), ChosenPosition, WaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(window->size(), ChosenSize, WaitMs);
            QHeaderView *header = window->treeViewFiles()->header();
            header->resizeSection(NameColumn, NameWidth);
            header->setSectionHidden(VersionColumn, false);
            header->resizeSection(VersionColumn, VersionWidth);
            header->setSectionHidden(SizeColumn, true);
            for (int round = 0; round < 5; ++round) {
                window->hideMainWindow();
                QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), WaitMs);
                QVERIFY(showFramed(window));
                QTRY_COMPARE_WITH_TIMEOUT(window->pos(), ChosenPosition, WaitMs);
                QCOMPARE(window->size(), ChosenSize);
            }
        }
        QFile report(qEnvironmentVariable(ReportVariable));
        QVERIFY(report.open(QIODevice::WriteOnly));
        report.write(QJsonDocument(layoutOf(window)).toJson());
        report.close();
        // The quit path: the window hides, then the application announces
        // its end to the start-up object and the state store.
        window->hideMainWindow();
        QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
        sSettings()->getSettingsFile()->sync();
        m_World.tearDown();
    }
};

ZQ_GUI_TEST_MAIN(CGuiSettingsRoundTripTest)
#include "CGuiSettingsRoundTripTest.moc"
