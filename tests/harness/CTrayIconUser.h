#pragma once

#include <QRect>

#include "CDesktopUser.h"

// A user's mouse on the client's tray icon: it finds the icon the tray host
// embedded for the client's process, double clicks it, opens its menu with
// a right click and chooses the menu's last entry.
class CTrayIconUser : public CDesktopUser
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

private:
    QRect m_Icon;
    QRect m_Menu;
};
