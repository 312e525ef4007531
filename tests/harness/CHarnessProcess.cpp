/*
 * Runs a harness client as a child process confined to one temporary folder and exchanges lines
 * with it over its standard streams. After start() has seen the greeting, command() writes one
 * line and reads one answer, so requests and answers must strictly alternate. Bytes read beyond an
 * answer stay in m_Output for the next call, while m_Errors collects error text over all runs.
 * quit() and kill() end the process but leave the folder, so a later start() meets the same data.
 */
#include "CHarnessProcess.h"

#include "CTestChildProcess.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QProcessEnvironment>

// With homeParent "/tmp/run" and user "anna" the folder is named like
// "/tmp/run/anna-device-k3JxQz". The parent must already exist, or m_Home is invalid and start()
// returns false.
CHarnessProcess::CHarnessProcess(const QString &program, const QString &userName, quint32 deviceID,
                                 const QString &homeParent)
    : m_Program(program)
    , m_UserName(userName)
    , m_DeviceID(deviceID)
    , m_Home(homeParent.isEmpty() ? new QTemporaryDir
                                  : new QTemporaryDir(homeParent + QStringLiteral("/") + userName
                                                      + QStringLiteral("-device-XXXXXX")))
{
    // KL_HARNESS_KEEP=1 keeps the data folders for a look after the run.
    m_Home->setAutoRemove(homeParent.isEmpty() && qEnvironmentVariableIsEmpty("KL_HARNESS_KEEP"));
}

CHarnessProcess::~CHarnessProcess()
{
    // The client must be gone before m_Home's destructor may remove the folder it writes to.
    if (m_Process && m_Process->state() != QProcess::NotRunning)
        kill();
}

void CHarnessProcess::useRegServer(const QString &name, const QString &url, const QString &keyFingerprints,
                                   const QString &password)
{
    // The program takes these by position, after the user name and device id. They stay set for
    // every later start().
    m_RegServerArguments = QStringList { name, url, keyFingerprints, password };
}

bool CHarnessProcess::start()
{
    if (!m_Home->isValid())
        return false;
    m_Process.reset(new QProcess);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_Home->path());
    // XDG variables inherited from the tester's session would take precedence over HOME, so each
    // is redirected too.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_Home->path() + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_Home->path() + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_Home->path() + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_Home->path() + QStringLiteral("/.run"));
    m_Process->setProcessEnvironment(environment);
    // Once redirected to the log, standard error can't be read here any more; m_Errors then gets
    // only the text quit() adds.
    if (!m_Home->autoRemove())
        m_Process->setStandardErrorFile(m_Home->path() + QStringLiteral("/harness.log"), QIODevice::Append);
    // A leftover from an earlier run would otherwise be read as this run's greeting.
    m_Output.clear();
    CTestChildProcess::start(*m_Process, m_Program, QStringList { m_UserName, QString::number(m_DeviceID) } + m_RegServerArguments);
    if (!m_Process->waitForStarted(30000))
        return false;
    // An empty line sends nothing and only reads, here the "ready" that the client prints unasked.
    return command(QString(), 120000) == QLatin1String("ready");
}

QString CHarnessProcess::command(const QString &line, int timeoutMs)
{
    if (!m_Process)
        return QString();
    if (!line.isEmpty()) {
        m_Process->write(line.toUtf8() + '\n');
        m_Process->waitForBytesWritten(timeoutMs);
    }
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // With "ok 5\nok" buffered, end is 4: "ok 5" is returned and "ok" stays for the next call.
        const int end = m_Output.indexOf('\n');
        if (end >= 0) {
            const QString answer = QString::fromUtf8(m_Output.left(end));
            m_Output.remove(0, end + 1);
            return answer;
        }
        // The buffer is searched first, so an answer already read is still returned after the
        // process has ended.
        if (m_Process->state() == QProcess::NotRunning || deadline.hasExpired()) {
            m_Errors += QString::fromUtf8(m_Process->readAllStandardError());
            return QString();
        }
        // Waits at most a second at a time, so the state and the deadline are checked again.
        m_Process->waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
        m_Output += m_Process->readAllStandardOutput();
        m_Errors += QString::fromUtf8(m_Process->readAllStandardError());
    }
}

bool CHarnessProcess::quit()
{
    if (!m_Process)
        return true;
    m_Process->write("quit\n");
    // waitForFinished() also returns false for a process that had ended before, so a client that
    // died earlier doesn't count as clean.
    const bool ended = m_Process->waitForFinished(60000);
    m_Errors += QString::fromUtf8(m_Process->readAllStandardError());
    if (!ended)
        kill();
    const bool clean = ended && m_Process->exitStatus() == QProcess::NormalExit && m_Process->exitCode() == 0;
    if (!clean)
        m_Errors += QStringLiteral("%1 did not end cleanly: %2, status %3, code %4\n")
                        .arg(m_UserName, ended ? QStringLiteral("ended") : QStringLiteral("killed"))
                        .arg(int(m_Process->exitStatus()))
                        .arg(m_Process->exitCode());
    return clean;
}

void CHarnessProcess::kill()
{
    if (!m_Process)
        return;
    m_Process->kill();
    m_Process->waitForFinished(30000);
}

QMap<quint32, QPair<int, QString>> CHarnessProcess::spaces()
{
    QMap<quint32, QPair<int, QString>> result;
    const QString answer = command(QStringLiteral("status"));
    // A failed command and a client without Spaces both give an empty map.
    if (!answer.startsWith(QLatin1String("ok")))
        return result;
    for (const QString &item : answer.mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(QLatin1Char(':'));
        // A root may contain colons: "3:2:/tmp/a:b" splits into four parts, and the last two are
        // joined again to "/tmp/a:b" for Space 3, phase 2.
        if (parts.size() >= 3)
            result.insert(parts.at(0).toUInt(), { parts.at(1).toInt(), QStringList(parts.mid(2)).join(QLatin1Char(':')) });
    }
    return result;
}

QString CHarnessProcess::databasePath() const
{
    // The database lies in the data folder below the hidden ".local" (a
    // walk without Hidden never enters it), apart from the Space folders.
    QDirIterator files(m_Home->path() + QStringLiteral("/.local"), { QStringLiteral("*.db"), QStringLiteral("*.sqlite") }, QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    // The first match in directory order, or empty when no database exists yet.
    return files.hasNext() ? files.next() : QString();
}
