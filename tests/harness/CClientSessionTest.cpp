#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/types.h>

#include "CHarnessProcess.h"
#include "CDesktopUser.h"
#include "CTestChildProcess.h"
#include "CTestEnvironment.h"
#include "CTestRegServer.h"
#include "CTrayIconUser.h"
#include "CXvfbDisplay.h"
#include "RegServerCom/CRegServer.h"

// The client as a user runs it: an X server with a tray host, a data folder
// that a harness client logged in at the test registration server, then the
// program itself: its window shows, a second start brings it back, and
// "shutdown" ends it in one orderly shutdown.
class CClientSessionTest : public QObject
{
    Q_OBJECT

    CTestRegServer m_Server;
    CXvfbDisplay m_Xvfb;
    QString m_Display;
    // The log-on start waits a minute before its tasks start: it begins
    // first, on a display of its own, and is checked last, so the other
    // sessions run during its minute.
    CXvfbDisplay m_AutostartXvfb;
    std::unique_ptr<CHarnessProcess> m_AutostartDevice;
    QProcess m_AutostartClient;

    static QString harness() { return QCoreApplication::applicationDirPath() + QStringLiteral("/kl_harness"); }

    QString fingerprints()
    {
        const QJsonObject prints = m_Server.fingerprints();
        return QStringLiteral("%1=%2 %1=%3")
            .arg(m_Server.name(), prints.value("publickey").toString(), prints.value("publickey2").toString());
    }

    QProcessEnvironment environment(const QString &home) const { return environment(home, m_Display); }

    static QProcessEnvironment environment(const QString &home, const QString &display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/.run"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    // A member whom a harness client logged in at the test registration
    // server; its data folder is the device's home, kept while the device
    // lives.
    std::unique_ptr<CHarnessProcess> loggedInDevice(const QString &name, const QString &password)
    {
        if (!m_Server.addMember(name, name + QStringLiteral("@example.org"), CRegServer::getPasswordMD5(password), true)) {
            qWarning("the member %s was not added", qPrintable(name));
            return nullptr;
        }
        auto device = std::make_unique<CHarnessProcess>(harness(), name, 0);
        device->useRegServer(m_Server.name(), m_Server.url(), fingerprints(), password);
        if (!device->start() || !device->quit()) {
            qWarning("%s", qPrintable(device->errorOutput()));
            return nullptr;
        }
        const QString home = device->home();
        QDir().mkpath(home + QStringLiteral("/.run"));
        QFile::setPermissions(home + QStringLiteral("/.run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return device;
    }

    // Runs a short program to its end; its exit code, -1 when it did not end in time.
    int run(const QString &home, const QString &program, const QStringList &arguments, int timeoutMs,
            QByteArray *output = nullptr)
    {
        return run(environment(home), program, arguments, timeoutMs, output);
    }

    static int run(const QProcessEnvironment &env, const QString &program, const QStringList &arguments,
                   int timeoutMs, QByteArray *output = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        CTestChildProcess::start(process, program, arguments);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        if (output)
            *output = process.readAll();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    static bool windowShows(const QProcessEnvironment &env, qint64 processID, const QString &title)
    {
        CDesktopUser user(env, processID);
        CDesktopUser::Window window;
        const bool shows = user.waitForWindow(title, 60000, &window);
        if (!shows)
            qWarning().noquote() << user.errorText();
        return shows;
    }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QString logText(const QString &home)
    {
        QString text;
        QDirIterator logs(home, { QStringLiteral("*.log") }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (logs.hasNext()) {
            QFile log(logs.next());
            if (log.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(log.readAll());
        }
        return text;
    }

    // "ok" when the database file opens and its schema reads (its program has
    // ended; SQLite's own checks need the program's collation), else why not.
    static QString openDatabase(const QString &path)
    {
        QString answer;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("session-check"));
            db.setDatabaseName(path);
            if (db.open()) {
                QSqlQuery query(db);
                if (query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")) && query.next())
                    answer = query.value(0).toInt() > 0 ? QStringLiteral("ok") : QStringLiteral("empty schema");
                else
                    answer = query.lastError().text();
            } else {
                answer = db.lastError().text();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("session-check"));
        return answer;
    }

    // The program started at log-on with the shortest delay, on a display
    // with a tray host.
    void startAtLogOn()
    {
        QVERIFY2(m_AutostartXvfb.start(), qPrintable(m_AutostartXvfb.errorText()));
        m_AutostartDevice = loggedInDevice(QStringLiteral("gina"), QStringLiteral("session-pw3"));
        QVERIFY(m_AutostartDevice);
        m_AutostartClient.setProcessEnvironment(environment(m_AutostartDevice->home(), m_AutostartXvfb.display()));
        m_AutostartClient.setProcessChannelMode(QProcess::MergedChannels);
        CTestChildProcess::start(m_AutostartClient, QStringLiteral(KORVALINK_PROGRAM),
                                 { QStringLiteral("AutoStart"), QStringLiteral("--autostart-delay=0") });
        QVERIFY(m_AutostartClient.waitForStarted());
    }

private slots:
    void initTestCase()
    {
        for (const char *tool : { "Xvfb", "trayer", "xdotool", "import" }) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        }
        QVERIFY2(m_Xvfb.start(), qPrintable(m_Xvfb.errorText()));
        m_Display = m_Xvfb.display();
        QVERIFY(m_Server.start(QStringLiteral("home")));
        startAtLogOn();
    }

    void cleanupTestCase()
    {
        if (m_AutostartClient.state() != QProcess::NotRunning) {
            m_AutostartClient.kill();
            m_AutostartClient.waitForFinished();
        }
        m_AutostartXvfb.stop();
        m_Server.stop();
        m_Xvfb.stop();
    }

    void windowWakeUpAndShutdown()
    {
        const QString password = QStringLiteral("session-pw");
        QVERIFY(m_Server.addMember(QStringLiteral("erin"), QStringLiteral("erin@example.org"),
                                   CRegServer::getPasswordMD5(password), true));
        CHarnessProcess device(harness(), QStringLiteral("erin"), 0);
        device.useRegServer(m_Server.name(), m_Server.url(), fingerprints(), password);
        QVERIFY2(device.start(), qPrintable(device.errorOutput()));
        QVERIFY2(device.quit(), qPrintable(device.errorOutput()));
        const QString home = device.home();
        QDir().mkpath(home + QStringLiteral("/.run"));
        QFile::setPermissions(home + QStringLiteral("/.run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // (1) the first instance shows its window.
        QProcess client;
        client.setProcessEnvironment(environment(home));
        client.setProcessChannelMode(QProcess::MergedChannels);
        CTestChildProcess::start(client, QStringLiteral(KORVALINK_PROGRAM), QStringList());
        QVERIFY(client.waitForStarted());
        const QString title = QStringLiteral("Korvalink 3 - erin");
        const QStringList visible { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                    QRegularExpression::escape(title) };
        QVERIFY(windowShows(environment(home), client.processId(), title));
        QTRY_VERIFY2_WITH_TIMEOUT(logText(home).contains(QLatin1String("Starting background tasks")),
                                  qPrintable(logText(home)), 30000);

        // (2) a screenshot of the screen, kept with the test's artefacts.
        const QString shot = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("client-session.png"));
        QCOMPARE(run(home, QStringLiteral("import"), { QStringLiteral("-window"), QStringLiteral("root"), shot }, 30000), 0);
        const QImage image(shot);
        QCOMPARE(image.size(), QSize(1280, 800));
        QVERIFY(image.pixel(0, 0) != image.pixel(640, 400) || image.pixel(10, 10) != image.pixel(1200, 700));

        // (3) Ctrl+W typed into the window hides it; the program runs on.
        QByteArray found;
        QCOMPARE(run(home, QStringLiteral("xdotool"), visible, 10000, &found), 0);
        const QString windowID = QString::fromLatin1(found).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
        QVERIFY(!windowID.isEmpty());
        QCOMPARE(run(home, QStringLiteral("xdotool"), { QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowID },
                     10000), 0);
        QCOMPARE(run(home, QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("ctrl+w") }, 10000), 0);
        QTRY_VERIFY_WITH_TIMEOUT(run(home, QStringLiteral("xdotool"), visible,
                                     10000) != 0,
                                 20000);
        QCOMPARE(client.state(), QProcess::Running);

        // (4) a second start wakes the first and ends with 0.
        QElapsedTimer second;
        second.start();
        QCOMPARE(run(home, QStringLiteral(KORVALINK_PROGRAM), QStringList(), 10000), 0);
        QVERIFY(second.elapsed() < 2000);
        QVERIFY(windowShows(environment(home), client.processId(), title));
        QTRY_VERIFY(logText(home).contains(QLatin1String("received message: WAKE_UP")));

        // (5) "shutdown" ends the first instance in order.
        QCOMPARE(run(home, QStringLiteral(KORVALINK_PROGRAM), { QStringLiteral("shutdown") }, 10000), 0);
        QVERIFY(client.waitForFinished(15000));
        const QString output = QString::fromLocal8Bit(client.readAll());
        const QString log = logText(home);
        QVERIFY2(client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0, qPrintable(output + log));
        QVERIFY2(log.trimmed().endsWith(QLatin1String("-----")) && log.contains(QLatin1String("Stop logging")),
                 qPrintable(log));
        // The start-up and shutdown report no trouble (the registration
        // conversation with the test server still logs its own).
        const QStringList ownLines = log.split(QLatin1Char('\n')).filter(QRegularExpression(
            QStringLiteral("\\[Assert\\]|CStartUp\\.cpp|CGuiStartUp\\.cpp|main\\.cpp|CDBStartSequence|CDataBase")));
        for (const char *tag : { "[Critical]", "[Error]", "[Assert]" }) {
            const QStringList lines = ownLines.filter(QLatin1String(tag));
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
        }

        // The window's layout was kept for the next start.
        QDirIterator settings(home, { QStringLiteral("korvalink.settings") }, QDir::Files | QDir::Hidden,
                              QDirIterator::Subdirectories);
        QVERIFY(settings.hasNext());
        const QString settingsText = QString::fromUtf8(readAll(settings.next()));
        for (const char *key : { "frmKorvalinkMain", "trViewSpace_Splitter", "treeViewFiles_Header",
                                 "stkwWidgetMainWindow" })
            QVERIFY2(settingsText.contains(QLatin1String(key)), key);

        // No crash dump was written, no recovery is asked for the next start,
        // and the database opens.
        QDirIterator dumps(home, { QStringLiteral("*.dmp") }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY2(!dumps.hasNext(), qPrintable(dumps.hasNext() ? dumps.next() : QString()));
        QVERIFY(!settingsText.contains(QLatin1String("perform-db-recovery=true")));
        QDirIterator databases(home, { QStringLiteral("korvalink.sqlite") }, QDir::Files | QDir::Hidden,
                               QDirIterator::Subdirectories);
        QVERIFY(databases.hasNext());
        QCOMPARE(openDatabase(databases.next()), QStringLiteral("ok"));

        // (6) "shutdown" with no instance ends with 0.
        QCOMPARE(run(home, QStringLiteral(KORVALINK_PROGRAM), { QStringLiteral("shutdown") }, 10000), 0);
    }

    // A first instance that does not answer makes a later start fail after
    // the time allowed; SIGTERM ends it with 0 after the orderly shutdown.
    void stoppedInstanceAndTermination()
    {
        const QString password = QStringLiteral("session-pw2");
        QVERIFY(m_Server.addMember(QStringLiteral("fred"), QStringLiteral("fred@example.org"),
                                   CRegServer::getPasswordMD5(password), true));
        CHarnessProcess device(harness(), QStringLiteral("fred"), 0);
        device.useRegServer(m_Server.name(), m_Server.url(), fingerprints(), password);
        QVERIFY2(device.start(), qPrintable(device.errorOutput()));
        QVERIFY2(device.quit(), qPrintable(device.errorOutput()));
        const QString home = device.home();
        QDir().mkpath(home + QStringLiteral("/.run"));
        QFile::setPermissions(home + QStringLiteral("/.run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QProcess client;
        client.setProcessEnvironment(environment(home));
        client.setProcessChannelMode(QProcess::MergedChannels);
        CTestChildProcess::start(client, QStringLiteral(KORVALINK_PROGRAM), { QStringLiteral("--ignored-option=1") });
        QVERIFY(client.waitForStarted());
        QVERIFY(windowShows(environment(home), client.processId(), QStringLiteral("Korvalink 3 - fred")));

        ::kill(pid_t(client.processId()), SIGSTOP);
        QElapsedTimer timer;
        timer.start();
        const int code = run(home, QStringLiteral(KORVALINK_PROGRAM), QStringList(), 10000);
        const qint64 elapsed = timer.elapsed();
        ::kill(pid_t(client.processId()), SIGCONT);
        QCOMPARE(code, 1);
        QVERIFY2(elapsed >= 400 && elapsed < 5000, qPrintable(QString::number(elapsed)));

        client.terminate();
        QVERIFY(client.waitForFinished(15000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
        QVERIFY(logText(home).contains(QLatin1String("Stop logging")));
    }

    // At log-on the tray host comes a few seconds after the program, which
    // waits for it. A double click on the icon opens the window and starts
    // the tasks long before their delay; the right click shows the menu,
    // whose Quit ends the program with 0. Nothing logs an assertion.
    void autostartTrayHostLateAndTheTrayMenu()
    {
        CXvfbDisplay lateTray;
        QVERIFY2(lateTray.start(false), qPrintable(lateTray.errorText()));
        const QString password = QStringLiteral("session-pw4");
        QVERIFY(m_Server.addMember(QStringLiteral("hana"), QStringLiteral("hana@example.org"),
                                   CRegServer::getPasswordMD5(password), true));
        CHarnessProcess device(harness(), QStringLiteral("hana"), 0);
        device.useRegServer(m_Server.name(), m_Server.url(), fingerprints(), password);
        QVERIFY2(device.start(), qPrintable(device.errorOutput()));
        QVERIFY2(device.quit(), qPrintable(device.errorOutput()));
        const QString home = device.home();
        QDir().mkpath(home + QStringLiteral("/.run"));
        QFile::setPermissions(home + QStringLiteral("/.run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        const QString ownDisplay = m_Display;
        m_Display = lateTray.display();
        QProcessEnvironment env = environment(home);
        m_Display = ownDisplay;
        QProcess client;
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(QStringLiteral(KORVALINK_PROGRAM), { QStringLiteral("autostart"), QStringLiteral("--autostart-delay=10") });
        QVERIFY(client.waitForStarted());
        QTRY_VERIFY2_WITH_TIMEOUT(logText(home).contains(QLatin1String("Waiting for the system tray")),
                                  qPrintable(logText(home) + QString::fromLocal8Bit(client.readAll())), 60000);
        QTest::qWait(3000);
        QCOMPARE(client.state(), QProcess::Running);
        QVERIFY2(lateTray.startTrayHost(), qPrintable(lateTray.errorText()));
        QTRY_VERIFY2_WITH_TIMEOUT(logText(home).contains(QLatin1String("Complete...")), qPrintable(logText(home)),
                                  60000);
        QVERIFY(!logText(home).contains(QLatin1String("Starting background tasks")));

        CTrayIconUser user(env, client.processId());
        QVERIFY2(user.findIcon(60000), qPrintable(user.errorText()));
        QVERIFY2(user.doubleClick(), qPrintable(user.errorText()));
        QTRY_VERIFY2_WITH_TIMEOUT(logText(home).contains(QLatin1String("Starting background tasks")),
                                  qPrintable(logText(home)), 30000);
        QVERIFY(windowShows(env, client.processId(), QStringLiteral("Korvalink 3 - hana")));

        QVERIFY2(user.openMenu(30000), qPrintable(user.errorText()));
        QVERIFY2(user.chooseLastEntry(), qPrintable(user.errorText()));
        QVERIFY(client.waitForFinished(60000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
        const QString log = logText(home);
        QVERIFY2(log.count(QStringLiteral("Starting background tasks")) == 1, qPrintable(log));
        const QStringList asserts = log.split(QLatin1Char('\n')).filter(QLatin1String("[Assert]"));
        QVERIFY2(asserts.isEmpty(), qPrintable(asserts.join(QLatin1Char('\n'))));
    }

    // At log-on: the progress in the log in its order, no window, and the
    // tasks start after the shortest delay (a delay of 0 reads as one
    // minute). The client was started by initTestCase.
    void autostartLogsAndKeepsTheWindowHidden()
    {
        QVERIFY2(m_AutostartClient.state() == QProcess::Running,
                 qPrintable(QString::fromLocal8Bit(m_AutostartClient.readAll())));
        const QString home = m_AutostartDevice->home();
        const QProcessEnvironment env = environment(home, m_AutostartXvfb.display());
        QTRY_VERIFY2_WITH_TIMEOUT(logText(home).contains(QLatin1String("Starting background tasks")),
                                  qPrintable(logText(home)), 120000);
        const QString log = logText(home);
        int at = 0;
        for (const char *step : { "Checking registration data", "Initializing data models", "Initializing application",
                                  "Complete...", "Starting background tasks" }) {
            const int next = log.indexOf(QLatin1String(step), at);
            QVERIFY2(next >= 0, step);
            at = next;
        }
        QVERIFY(run(env, QStringLiteral("xdotool"),
                    { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                      QStringLiteral("Korvalink 3 - gina") }, 10000) != 0);

        QCOMPARE(run(env, QStringLiteral(KORVALINK_PROGRAM), { QStringLiteral("shutdown") }, 10000), 0);
        QVERIFY(m_AutostartClient.waitForFinished(15000));
        QCOMPARE(m_AutostartClient.exitCode(), 0);
    }
};

ZQ_TEST_MAIN(CClientSessionTest)
#include "CClientSessionTest.moc"
