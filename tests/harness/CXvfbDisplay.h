#pragma once

#include <QProcess>
#include <QString>

// A virtual X display with a tray host, for runs that show the client's
// window. Xvfb picks a free display number itself (-displayfd): tests that
// start displays at the same time never share one.
class CXvfbDisplay
{
public:
    ~CXvfbDisplay();

    // Starts Xvfb and, unless told otherwise, the tray host; false with
    // errorText() when either fails.
    bool start(bool withTrayHost = true);
    // A tray host that comes after the display (as at a slow log-on).
    bool startTrayHost();
    void stop();

    // ":N", once started.
    QString display() const { return m_Display; }
    QString errorText() const { return m_Error; }

private:
    QProcess m_Xvfb;
    QProcess m_Tray;
    QString m_Display;
    QString m_Error;
};
