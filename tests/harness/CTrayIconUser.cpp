#include "CTrayIconUser.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

namespace {

// A tray host gives its icons a few dozen pixels at most; the main window
// and the menu are larger.
constexpr int IconSizeLimit = 64;
constexpr int MenuMinimumHeight = 100;
constexpr int PollMs = 250;

} // namespace

CTrayIconUser::CTrayIconUser(const QProcessEnvironment &environment, qint64 processID)
    : m_Environment(environment)
    , m_ProcessID(processID)
{
}

bool CTrayIconUser::run(const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.setProcessEnvironment(m_Environment);
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The mapped windows of the client's process, in screen coordinates.
QList<QRect> CTrayIconUser::visibleWindows()
{
    QList<QRect> windows;
    QByteArray found;
    if (!run({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
               QString::number(m_ProcessID) },
             &found))
        return windows;
    for (const QByteArray &id : found.split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        QByteArray shell;
        if (!run({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(id.trimmed()) },
                 &shell))
            continue;
        QRect rect;
        for (const QByteArray &line : shell.split('\n')) {
            const QList<QByteArray> pair = line.trimmed().split('=');
            if (pair.size() != 2)
                continue;
            const int value = pair.at(1).toInt();
            if (pair.at(0) == "X")
                rect.moveLeft(value);
            else if (pair.at(0) == "Y")
                rect.moveTop(value);
            else if (pair.at(0) == "WIDTH")
                rect.setWidth(value);
            else if (pair.at(0) == "HEIGHT")
                rect.setHeight(value);
        }
        if (!rect.isEmpty())
            windows << rect;
    }
    return windows;
}

bool CTrayIconUser::findIcon(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        for (const QRect &window : visibleWindows()) {
            // Embedded: no longer at the corner where it was created.
            if (window.width() <= IconSizeLimit && window.height() <= IconSizeLimit && window.topLeft() != QPoint(0, 0)) {
                m_Icon = window;
                return true;
            }
        }
        QThread::msleep(PollMs);
    } while (!deadline.hasExpired());
    m_Error = QStringLiteral("no tray icon of process %1 shows").arg(m_ProcessID);
    return false;
}

bool CTrayIconUser::clickAt(const QPoint &position, int button, int repeat)
{
    QStringList arguments { QStringLiteral("mousemove"), QString::number(position.x()), QString::number(position.y()),
                            QStringLiteral("click") };
    if (repeat > 1)
        arguments << QStringLiteral("--repeat") << QString::number(repeat) << QStringLiteral("--delay")
                  << QStringLiteral("80");
    arguments << QString::number(button);
    if (run(arguments))
        return true;
    m_Error = QStringLiteral("xdotool could not click");
    return false;
}

bool CTrayIconUser::doubleClick()
{
    return clickAt(m_Icon.center(), 1, 2);
}

bool CTrayIconUser::openMenu(int timeoutMs)
{
    if (!clickAt(m_Icon.center(), 3))
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    do {
        for (const QRect &window : visibleWindows()) {
            // The menu opens at the pointer, next to the icon.
            if (window.height() >= MenuMinimumHeight && window.width() < 600) {
                m_Menu = window;
                return true;
            }
        }
        QThread::msleep(PollMs);
    } while (!deadline.hasExpired());
    m_Error = QStringLiteral("the tray menu did not show");
    return false;
}

bool CTrayIconUser::chooseLastEntry()
{
    if (m_Menu.isEmpty()) {
        m_Error = QStringLiteral("no menu is open");
        return false;
    }
    // The middle of the last entry, above the menu's lower frame.
    return clickAt(QPoint(m_Menu.center().x(), m_Menu.bottom() - 12), 1);
}
