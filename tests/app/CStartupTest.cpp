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
    void cleanStartOfANewUser();
    void unverifiedDistributorStopsTheStart_data();
    void unverifiedDistributorStopsTheStart();

private:
    struct Run
    {
        int exitCode = -1;
        QString output;
    };
    Run start(const QString &program) const;
    // Every line of the output and of the log files of the home.
    QString outputAndLogs(const Run &run) const;

    std::unique_ptr<QTemporaryDir> m_Home;
};

void CStartupTest::init()
{
    m_Home = std::make_unique<QTemporaryDir>(CTestEnvironment::instance()->homePath() + QStringLiteral("/user-XXXXXX"));
    QVERIFY(m_Home->isValid());
}

CStartupTest::Run CStartupTest::start(const QString &program) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = m_Home->path();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), home + QStringLiteral("/xdg-system"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, QStringList());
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

void CStartupTest::cleanStartOfANewUser()
{
    const Run run = start(QStringLiteral(KORVALINK_PROGRAM));
    const QString text = outputAndLogs(run);
    QVERIFY2(run.exitCode == 0, qPrintable(text));
    for (const char *tag : { "[Critical]", "[Error]", "[Assert]", "[Fatal]", "[Warning]" })
        QVERIFY2(!text.contains(QLatin1String(tag)), qPrintable(text));
    // The lines of the settings load reach the log file too.
    QVERIFY2(text.contains(QLatin1String("Start logging")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("Korvalink ")), qPrintable(text));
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

    const Run run = start(program);
    QVERIFY2(run.exitCode == 1, qPrintable(run.output));
    QVERIFY2(run.output.contains(QLatin1String("Could not verify DISTRIBUTOR file signature\n") + distributor),
             qPrintable(run.output));
    QVERIFY2(!run.output.contains(QLatin1String("[Assert]")), qPrintable(run.output));
}

ZQ_TEST_MAIN(CStartupTest)
#include "CStartupTest.moc"
