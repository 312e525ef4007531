/*
 * Drives the windows of one process on an X display by starting xdotool, or import for pictures,
 * anew for each step. A search yields window IDs as text, and the focus, raise and capture steps
 * hand these back to the tools. The waiting methods poll against a deadline and block the calling
 * thread meanwhile. When a wait or an input action gives up, fail() stores the reason in m_Error,
 * while run(), hasFocus() and capture() leave that text alone.
 */
#include "CDesktopUser.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

namespace {

constexpr int PollMs = 250;
constexpr int ToolTimeoutMs = 30000;

// Reads KEY=value lines in whatever order they come: moveLeft and moveTop keep the size, setWidth
// and setHeight keep the corner. X=10 and WIDTH=300 give left 10 and right 309 either way. Without
// a WIDTH or HEIGHT line the rect stays empty, and visibleWindows() drops the window.
QRect geometryFrom(const QByteArray &shell)
{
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
    return rect;
}

} // namespace

CDesktopUser::CDesktopUser(const QProcessEnvironment &environment, qint64 processID)
    : m_Environment(environment)
    , m_ProcessID(processID)
{
}

bool CDesktopUser::run(const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.setProcessEnvironment(m_Environment);
    process.start(QStringLiteral("xdotool"), arguments);
    // False comes back both for a tool that could not start and for one still running after 30
    // seconds. The second wait reaps the killed process before QProcess is destroyed.
    if (!process.waitForFinished(ToolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool CDesktopUser::fail(const QString &text)
{
    m_Error = text;
    return false;
}

QList<CDesktopUser::Window> CDesktopUser::visibleWindows(const QString &titlePattern)
{
    QList<Window> windows;
    QStringList arguments { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                            QString::number(m_ProcessID) };
    // Both conditions: xdotool matches either by default.
    if (!titlePattern.isEmpty())
        arguments << QStringLiteral("--all") << QStringLiteral("--name") << titlePattern;
    QByteArray found;
    if (!run(arguments, &found))
        return windows;
    // A window may close between the search and its geometry query; it is then skipped and the
    // rest of the list still counts.
    for (const QByteArray &id : found.split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        QByteArray shell;
        if (!run({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(id.trimmed()) },
                 &shell))
            continue;
        const QRect rect = geometryFrom(shell);
        if (!rect.isEmpty())
            windows << Window { QString::fromLatin1(id.trimmed()), rect };
    }
    return windows;
}

bool CDesktopUser::waitForWindow(const QString &title, int timeoutMs, Window *window)
{
    // Escaped and anchored, so the title is matched as plain text and as a whole: "A.b" becomes
    // "^A\.b$", which matches neither "Axb" nor "A.b - Editor".
    const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    const QDeadlineTimer deadline(timeoutMs);
    // The search comes before the deadline check, so even a timeout of 0 looks once. *window is
    // written only on success.
    do {
        const QList<Window> windows = visibleWindows(pattern);
        if (!windows.isEmpty()) {
            *window = windows.first();
            return true;
        }
        QThread::msleep(PollMs);
    } while (!deadline.hasExpired());
    return fail(QStringLiteral("no window \"%1\" of process %2 shows").arg(title).arg(m_ProcessID));
}

bool CDesktopUser::waitUntilGone(const QString &title, int timeoutMs)
{
    const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    const QDeadlineTimer deadline(timeoutMs);
    while (!visibleWindows(pattern).isEmpty()) {
        if (deadline.hasExpired())
            return fail(QStringLiteral("the window \"%1\" stays open").arg(title));
        QThread::msleep(PollMs);
    }
    return true;
}

bool CDesktopUser::focus(const Window &window)
{
    // A busy client may take a while to take the focus: ask again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // The tool's success is not enough: the server must also name this window as focused. Ten
        // failed attempts take at least 5 seconds.
        if (run({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), window.id }) && hasFocus(window))
            return true;
        QThread::msleep(500);
    }
    return fail(QStringLiteral("the window %1 does not take the keyboard").arg(window.id));
}

bool CDesktopUser::hasFocus(const Window &window)
{
    QByteArray focused;
    return run({ QStringLiteral("getwindowfocus") }, &focused) && focused.trimmed() == window.id.toLatin1();
}

bool CDesktopUser::waitUntilPainted(const Window &window, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        const QImage picture = capture(window);
        QSet<QRgb> colours;
        // Samples a coarse grid instead of each pixel: 800x600 gives steps of 50 and 37, so 16 by
        // 17 points. qMax keeps the step at 1 for sides under 16 pixels, where a step of 0 would
        // loop forever. A failed capture has height 0, yields no colours and is tried again.
        for (int y = 0; y < picture.height(); y += qMax(1, picture.height() / 16)) {
            for (int x = 0; x < picture.width(); x += qMax(1, picture.width() / 16))
                colours.insert(picture.pixel(x, y));
        }
        if (colours.size() >= 4)
            return true;
        QThread::msleep(PollMs);
    } while (!deadline.hasExpired());
    return fail(QStringLiteral("the window %1 shows nothing").arg(window.id));
}

bool CDesktopUser::raise(const Window &window)
{
    return run({ QStringLiteral("windowraise"), window.id }) || fail(QStringLiteral("xdotool could not raise a window"));
}

bool CDesktopUser::clickAt(const QPoint &position, int button, int repeat)
{
    // Move and click go into one xdotool call, in screen coordinates. A double click at 40,50
    // becomes "mousemove 40 50 click --repeat 2 --delay 80 1".
    QStringList arguments { QStringLiteral("mousemove"), QString::number(position.x()), QString::number(position.y()),
                            QStringLiteral("click") };
    if (repeat > 1)
        arguments << QStringLiteral("--repeat") << QString::number(repeat) << QStringLiteral("--delay")
                  << QStringLiteral("80");
    arguments << QString::number(button);
    return run(arguments) || fail(QStringLiteral("xdotool could not click"));
}

bool CDesktopUser::pressKeys(const QStringList &keys)
{
    return run(QStringList { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150") } + keys)
        || fail(QStringLiteral("xdotool could not press ") + keys.join(QLatin1Char(' ')));
}

bool CDesktopUser::typeText(const QString &text)
{
    // At 60 ms a character, the 30 second limit in run() is reached at about 500 characters; split
    // longer texts.
    return run({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text })
        || fail(QStringLiteral("xdotool could not type"));
}

QImage CDesktopUser::capture(const Window &window)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("window.png"));
    QProcess process;
    process.setProcessEnvironment(m_Environment);
    process.start(QStringLiteral("import"), { QStringLiteral("-window"), window.id, path });
    if (!process.waitForFinished(ToolTimeoutMs) || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        return QImage();
    }
    // The image is loaded into memory before the temporary folder is destroyed and takes the file
    // with it.
    return QImage(path);
}
