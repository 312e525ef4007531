#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The one way the client hands files to the desktop (the Linux layer of the
// shell operations; a port to another desktop replaces this file). Paths
// travel as single arguments, URLs or D-Bus values: never through a shell or
// a composed command line. Tests install a recording launcher.
class CDesktopLauncher
{
public:
    virtual ~CDesktopLauncher() = default;

    // The launcher in use; install(nullptr) restores the desktop's own.
    static CDesktopLauncher *current();
    static void install(CDesktopLauncher *launcher);

    // Opens the URL with the application the desktop associates with it.
    virtual bool openUrl(const QUrl &url);
    // Starts the program, detached, with the arguments as they stand.
    virtual bool startDetached(const QString &program, const QStringList &arguments);
    // Runs the program to its end; its standard output, trimmed, in output.
    // False when it did not start or ended with an error.
    virtual bool run(const QString &program, const QStringList &arguments, QString *output);
    // The file manager's ShowItems over D-Bus; false when no file manager answers.
    virtual bool showItems(const QStringList &uris);
    // The desktop portal's OpenFile with its application chooser; false
    // when no portal runs on the user's bus or the call failed.
    virtual bool portalOpenFile(const QString &path);
    // The desktop entries (file names) that declare the MIME type.
    virtual QStringList applicationsFor(const QString &mimeType);
    // Lets the user pick one of the entries for the file; empty when cancelled.
    virtual QString chooseApplication(const QStringList &desktopFiles, const QString &path);
};
