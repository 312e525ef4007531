#pragma once

#include <QImage>
#include <QList>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

// A user's mouse and keyboard on the X display of the given environment,
// acting on the windows of one client process. The X server delivers the
// clicks and keys (xdotool), so the client takes the path it takes for a
// real hand.
class CDesktopUser
{
public:
    struct Window
    {
        QString id;
        QRect geometry;
    };

    CDesktopUser(const QProcessEnvironment &environment, qint64 processID);
    virtual ~CDesktopUser() = default;

    QString errorText() const { return m_Error; }

    // Waits until a window whose whole title is that text shows. Polls: an
    // xdotool search that waits by itself ends in an X error when another
    // window goes away while it looks.
    bool waitForWindow(const QString &title, int timeoutMs, Window *window);

protected:
    // The mapped windows of the client's process, in screen coordinates;
    // with a title pattern only the windows whose title matches it.
    QList<Window> visibleWindows(const QString &titlePattern = QString());
    // Waits until no window with that title shows any more.
    bool waitUntilGone(const QString &title, int timeoutMs);
    // Gives the window the keyboard (no window manager needed); true once
    // the X server reports it focused.
    bool focus(const Window &window);
    bool hasFocus(const Window &window);
    // Waits until the window shows more than a blank area.
    bool waitUntilPainted(const Window &window, int timeoutMs);
    bool raise(const Window &window);
    bool clickAt(const QPoint &position, int button, int repeat = 1);
    // Key names as xdotool reads them ("Tab", "Down", "Return").
    bool pressKeys(const QStringList &keys);
    bool typeText(const QString &text);
    // The window's content as it shows now (null on failure).
    QImage capture(const Window &window);
    bool run(const QStringList &arguments, QByteArray *output = nullptr);
    bool fail(const QString &text);

    QProcessEnvironment m_Environment;
    qint64 m_ProcessID;
    QString m_Error;
};
