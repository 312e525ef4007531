#pragma once

#include <QProcessEnvironment>
#include <QRect>
#include <QString>

// A user's mouse on the client's tray icon, on the X display of the given
// environment: it finds the icon the tray host embedded for the client's
// process, double clicks it, opens its menu with a right click and chooses
// the menu's last entry. The X server delivers the clicks (xdotool), so the
// client takes the path it takes for a real hand.
class CTrayIconUser
{
public:
    CTrayIconUser(const QProcessEnvironment &environment, qint64 processID);

    // Waits until the icon shows in the tray host.
    bool findIcon(int timeoutMs);
    bool doubleClick();
    // Right click; waits until the menu shows. Its geometry on the screen.
    bool openMenu(int timeoutMs);
    QRect menuGeometry() const { return m_Menu; }
    // The last entry of the open menu (the program's Quit).
    bool chooseLastEntry();

    QString errorText() const { return m_Error; }

private:
    QList<QRect> visibleWindows();
    bool run(const QStringList &arguments, QByteArray *output = nullptr);
    bool clickAt(const QPoint &position, int button, int repeat = 1);

    QProcessEnvironment m_Environment;
    qint64 m_ProcessID;
    QRect m_Icon;
    QRect m_Menu;
    QString m_Error;
};
