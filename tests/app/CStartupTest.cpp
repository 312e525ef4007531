#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "CTestEnvironment.h"

// The program's first start for a new user: an empty home, the DISTRIBUTOR
// file the build placed beside the program, or a broken one.
class CStartupTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void shutdownWithoutInstanceTouchesNothing_data();
    void shutdownWithoutInstanceTouchesNothing();
    void noTrayStopsBeforeTheDatabase();
    void unverifiedDistributorStopsTheStart_data();
    void unverifiedDistributorStopsTheStart();

private:
    struct Run
    {
        int exitCode = -1;
        QString output;
    };
    Run start(const QString &program, const QStringList &arguments) const;
    QStringList filesOfHome() const;
    // Every line of the output and of the log files of the home.
    QString outputAndLogs(const Run &run) const;

    std::unique_ptr<QTemporaryDir> m_Home;
};

void CStartupTest::init()
{
    m_Home = std::make_unique<QTemporaryDir>(CTestEnvironment::instance()->homePath() + QStringLiteral("/user-XXXXXX"));
    QVERIFY(m_Home->isValid());
}

CStartupTest::Run CStartupTest::start(const QString &program, const QStringList &arguments) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = m_Home->path();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), home + QStringLiteral("/xdg-system"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

QString CStartupTest::outputAndLogs(const Run &run) const
{
    QString text = run.output;
    QDirIterator logs(m_Home->path(), { QStringLiteral("*.log") }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (logs.hasNext()) {
        QFile log(logs.next());
        if (log.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(log.readAll());
    }
    return text;
}

QStringList CStartupTest::filesOfHome() const
{
    QStringList files;
    QDirIterator it(m_Home->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The instance lock and socket live in the runtime folder (the home here).
        if (!QFileInfo(path).fileName().startsWith(QLatin1String("Korvalink_3-")))
            files << path;
    }
    return files;
}

// A forwarding process with no instance to forward to ends at once: no log,
// database, settings file or window; "shutdown" wins over "autostart" and the
// letter case does not matter.
void CStartupTest::shutdownWithoutInstanceTouchesNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("shutdown") << QStringList { QStringLiteral("shutdown") };
    QTest::newRow("with autostart") << QStringList { QStringLiteral("AutoStart"), QStringLiteral("SHUTDOWN") };
}

void CStartupTest::shutdownWithoutInstanceTouchesNothing()
{
    QFETCH(QStringList, arguments);
    const Run run = start(QStringLiteral(KORVALINK_PROGRAM), arguments);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QVERIFY2(filesOfHome().isEmpty(), qPrintable(filesOfHome().join(QLatin1Char('\n'))));
}

// Without a system tray (offscreen) the start ends before the database is
// touched; at autostart only as a log line, and the log still gets its stop
// banner.
void CStartupTest::noTrayStopsBeforeTheDatabase()
{
    const Run run = start(QStringLiteral(KORVALINK_PROGRAM), { QStringLiteral("AUTOSTART") });
    const QString text = outputAndLogs(run);
    QVERIFY2(run.exitCode == 1, qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("[Error]")) && text.contains(QLatin1String("I couldn't detect any system tray on this system.")),
             qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("Stop logging")), qPrintable(text));
    for (const QString &file : filesOfHome())
        QVERIFY2(!file.contains(QLatin1String(".sqlite")), qPrintable(file));
    QVERIFY2(!text.contains(QLatin1String("[Assert]")), qPrintable(text));
}

void CStartupTest::unverifiedDistributorStopsTheStart_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file

    QFile shipped(QFileInfo(QStringLiteral(KORVALINK_PROGRAM)).dir().filePath(QStringLiteral("DISTRIBUTOR")));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QByteArray signedFile = shipped.readAll();
    QByteArray tampered = signedFile;
    tampered.replace("code=LEER", "code=EVIL");
    QVERIFY(tampered != signedFile);

    QTest::newRow("missing") << QByteArray();
    QTest::newRow("tampered") << tampered;
    QTest::newRow("unsigned") << signedFile.left(signedFile.indexOf("\n\n"));
}

void CStartupTest::unverifiedDistributorStopsTheStart()
{
    QFETCH(QByteArray, content);
    // A copy of the program in a folder of its own, with the file under test.
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("korvalink"));
    QVERIFY(QFile::copy(QStringLiteral(KORVALINK_PROGRAM), program));
    const QString distributor = folder.filePath(QStringLiteral("DISTRIBUTOR"));
    if (!content.isNull()) {
        QFile file(distributor);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // At autostart: the log line and the text on the error channel, no box.
    const Run run = start(program, { QStringLiteral("autostart") });
    QVERIFY2(run.exitCode == 1, qPrintable(run.output));
    QVERIFY2(run.output.contains(QLatin1String("Could not verify DISTRIBUTOR file signature\n") + distributor),
             qPrintable(run.output));
    QVERIFY2(!run.output.contains(QLatin1String("[Assert]")), qPrintable(run.output));
}

ZQ_TEST_MAIN(CStartupTest)
#include "CStartupTest.moc"
