/*
 * Runs an X server and, on request, a tray program as two child processes. start() reads the
 * display number from Xvfb's standard output and stores it as ":N"; startTrayHost() passes that
 * string on as DISPLAY, so it has to follow a successful start(). Both set m_Error and call stop()
 * on failure, and the destructor calls stop() as well.
 */
#include "CXvfbDisplay.h"

#include "CTestChildProcess.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>

namespace {

constexpr int StartTimeoutMs = 20000;
constexpr int StopTimeoutMs = 5000;

} // namespace

CXvfbDisplay::~CXvfbDisplay()
{
    stop();
}

bool CXvfbDisplay::start(bool withTrayHost)
{
    // Xvfb writes the number of the display it took to standard output once
    // it accepts connections; its messages go to standard error.
    m_Xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    m_Xvfb.setStandardErrorFile(QProcess::nullDevice());
    CTestChildProcess::start(m_Xvfb, QStringLiteral("Xvfb"), { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                          QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp") });
    QByteArray answer;
    const QDeadlineTimer deadline(StartTimeoutMs);
    // The number may arrive in pieces, and only the newline tells that it is complete. Waiting 100
    // ms at a time lets the loop notice an exit of Xvfb or the end of the 20 seconds.
    while (!answer.contains('\n') && m_Xvfb.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        m_Xvfb.waitForReadyRead(100);
        answer += m_Xvfb.readAllStandardOutput();
    }
    bool number = false;
    const int display = answer.trimmed().toInt(&number);
    // "99\n" becomes ":99"; without the newline, "9" could be a cut-off 99 and counts as a
    // failure.
    if (!answer.contains('\n') || !number || m_Xvfb.state() != QProcess::Running) {
        m_Error = QStringLiteral("Xvfb did not start");
        stop();
        return false;
    }
    m_Display = QStringLiteral(":%1").arg(display);
    return !withTrayHost || startTrayHost();
}

bool CXvfbDisplay::startTrayHost()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_Display);
    m_Tray.setProcessEnvironment(env);
    CTestChildProcess::start(m_Tray, QStringLiteral("trayer"), QStringList());
    if (!m_Tray.waitForStarted()) {
        m_Error = QStringLiteral("trayer did not start");
        stop();
        return false;
    }
    return true;
}

void CXvfbDisplay::stop()
{
    // The tray host goes first, as it is a client of the display that Xvfb serves.
    for (QProcess *process : { &m_Tray, &m_Xvfb }) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(StopTimeoutMs)) {
            process->kill();
            process->waitForFinished(StopTimeoutMs);
        }
    }
}
