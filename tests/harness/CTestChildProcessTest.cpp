#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QtTest>
#include <csignal>

#include "CTestEnvironment.h"
#include "CXvfbDisplay.h"

#ifndef KL_TRAY_HOST_TEST
#error "KL_TRAY_HOST_TEST names a GUI test program that starts a tray host"
#endif

// The servers and client programs a test starts end with the test, whatever
// ends it: a test program running each kind of them is killed with SIGKILL,
// and nothing it started may stay behind.
class CTestChildProcessTest : public QObject
{
    Q_OBJECT

    struct Process
    {
        qint64 pid = 0;
        qint64 parent = 0;
        qint64 group = 0;
        QString name;
    };

    QList<Process> m_Started;

    // Every live process (zombies are gone) from /proc.
    static QList<Process> processes()
    {
        QList<Process> result;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString &entry : entries) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (comm) state ppid pgrp ...": the name may hold spaces and
            // parentheses, the fields follow its last ')'.
            const QByteArray line = stat.readAll();
            const int open = line.indexOf('(');
            const int close = line.lastIndexOf(')');
            const QList<QByteArray> fields = line.mid(close + 2).split(' ');
            if (open < 0 || close < open || fields.size() < 3 || fields.at(0) == "Z" || fields.at(0) == "X")
                continue;
            result.append({ pid, fields.at(1).toLongLong(), fields.at(2).toLongLong(),
                            QString::fromLocal8Bit(line.mid(open + 1, close - open - 1)) });
        }
        return result;
    }

    static QList<Process> descendants(qint64 root)
    {
        const QList<Process> all = processes();
        QSet<qint64> family { root };
        QList<Process> result;
        for (bool grown = true; grown;) {
            grown = false;
            for (const Process &process : all) {
                if (family.contains(process.parent) && !family.contains(process.pid)) {
                    family.insert(process.pid);
                    result.append(process);
                    grown = true;
                }
            }
        }
        return result;
    }

    // The started processes still alive, and any process in their groups or
    // started by them since.
    static QList<Process> leftOf(const QList<Process> &started)
    {
        QSet<qint64> ids;
        for (const Process &process : started)
            ids.insert(process.pid);
        QList<Process> left;
        for (const Process &process : processes()) {
            if (ids.contains(process.pid) || ids.contains(process.group) || ids.contains(process.parent))
                left.append(process);
        }
        return left;
    }

    static QString names(const QList<Process> &list)
    {
        QStringList result;
        for (const Process &process : list)
            result << QStringLiteral("%1 (%2)").arg(process.name).arg(process.pid);
        return result.join(QStringLiteral(", "));
    }

private slots:
    void cleanup()
    {
        // What the guard failed to end is not left to the machine.
        for (const Process &process : leftOf(m_Started)) {
            if (process.pid > 1 && process.pid != QCoreApplication::applicationPid())
                ::kill(pid_t(process.pid), SIGKILL);
        }
        m_Started.clear();
    }

    void serversEndWithAKilledTest()
    {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kl_servers_probe"),
                    { QCoreApplication::applicationDirPath() + QStringLiteral("/kl_harness") });
        QVERIFY(probe.waitForStarted());
        QByteArray output;
        QDeadlineTimer deadline(240000);
        while (!output.contains("ready\n") && probe.state() == QProcess::Running && !deadline.hasExpired()) {
            probe.waitForReadyRead(1000);
            output += probe.readAllStandardOutput();
        }
        // Taken while the probe runs: once it has ended QProcess reports 0,
        // and 0 would name every process of the machine below.
        const qint64 probeId = probe.processId();
        QVERIFY(probeId > 1);
        const QList<Process> started = descendants(probeId);
        m_Started = started;
        QVERIFY2(output.contains("ready\n"), output.constData());
        QVERIFY2(!output.contains("failed"), output.constData());
        QStringList expected { QStringLiteral("kl_test_regserv"), QStringLiteral("kl_test_hostser") };
        if (QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/kl_harness")))
            expected << QStringLiteral("kl_harness");
        for (const char *program : { "apache2", "lighttpd", "nginx", "rclone", "tinyproxy", "Xvfb", "trayer" }) {
            if (!QStandardPaths::findExecutable(QString::fromLatin1(program), { "/usr/sbin", "/usr/bin" }).isEmpty())
                expected << QString::fromLatin1(program);
        }
        const QString startedNames = names(started);
        for (const QString &program : expected)
            QVERIFY2(startedNames.contains(program), qPrintable(program + QStringLiteral(" not in ") + startedNames));

        ::kill(pid_t(probeId), SIGKILL);
        QVERIFY(probe.waitForFinished(30000));
        // Servers shut down on their own time: be generous.
        QTRY_VERIFY2_WITH_TIMEOUT(leftOf(started).isEmpty(), qPrintable(names(leftOf(started))), 60000);
    }

    // A GUI test killed while its tray host runs leaves no tray host behind
    // on the display, which outlives it here as it does under a desktop.
    void guiTestEndsWithItsTrayHost()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QSKIP("needs Xvfb and trayer");
        CXvfbDisplay display;
        QVERIFY2(display.start(false), qPrintable(display.errorText()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // As for every test on the xcb platform (see zq_add_test): the X
        // keyboard library's unterminated strings are no finding of ours.
        if (env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
        QProcess test;
        test.setProcessEnvironment(env);
        test.setProcessChannelMode(QProcess::MergedChannels);
        test.start(QStringLiteral(KL_TRAY_HOST_TEST), QStringList());
        QVERIFY(test.waitForStarted());
        const qint64 testId = test.processId();
        QVERIFY(testId > 1);
        QList<Process> started;
        QDeadlineTimer deadline(120000);
        while (!names(started).contains(QStringLiteral("trayer")) && test.state() == QProcess::Running
               && !deadline.hasExpired()) {
            test.waitForFinished(200);
            if (test.state() == QProcess::Running)
                started = descendants(testId);
        }
        m_Started = started;
        QVERIFY2(names(started).contains(QStringLiteral("trayer")),
                 qPrintable(names(started) + QLatin1Char('\n') + QString::fromLocal8Bit(test.readAll())));

        ::kill(pid_t(testId), SIGKILL);
        QVERIFY(test.waitForFinished(30000));
        QTRY_VERIFY2_WITH_TIMEOUT(leftOf(started).isEmpty(), qPrintable(names(leftOf(started))), 60000);
    }
};

ZQ_TEST_MAIN(CTestChildProcessTest)
#include "CTestChildProcessTest.moc"
