#pragma once

#include <QString>
#include <QStringList>

// Short-lived helper programs (gio, xdg tools) run to their end.
class CPlatformProcess
{
public:
    // Runs the program and waits at most timeoutMs for it (it is killed
    // beyond); true when it exited normally with code 0, and then its
    // standard output is in output.
    static bool run(const QString &program, const QStringList &arguments, int timeoutMs, QString *output = nullptr);
};
