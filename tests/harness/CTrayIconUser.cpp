#include "CTrayIconUser.h"

#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>

namespace {

// A tray host gives its icons a few dozen pixels at most; the main window
// and the menu are larger.
constexpr int IconSizeLimit = 64;
constexpr int MenuMinimumHeight = 100;
constexpr int PollMs = 250;

} // namespace

CTrayIconUser::CTrayIconUser(const QProcessEnvironment &environment, qint64 processID)
    : CDesktopUser(environment, processID)
{
}

bool CTrayIconUser::findIcon(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        for (const Window &found : visibleWindows()) {
            const QRect window = found.geometry;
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

bool CTrayIconUser::doubleClick()
{
    return clickAt(m_Icon.center(), 1, 2);
}

bool CTrayIconUser::openMenu(int timeoutMs)
{
    // A notice the client shows beside the tray is no menu: only a window
    // that the click brought counts.
    const QList<Window> before = visibleWindows();
    if (!clickAt(m_Icon.center(), 3))
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    do {
        for (const Window &found : visibleWindows()) {
            const QRect window = found.geometry;
            const bool known = std::any_of(before.cbegin(), before.cend(),
                                           [&found](const Window &other) { return other.id == found.id; });
            // The menu opens at the pointer, next to the icon.
            if (!known && window.height() >= MenuMinimumHeight && window.width() < 600) {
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
