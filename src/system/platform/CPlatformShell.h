#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// What the Windows shell does for decorated folders, on Linux. Linux file
// managers read no desktop.ini: a folder's own icon is the "Icon" entry of
// the "[Desktop Entry]" group of a ".directory" file in it (KDE) and the GIO
// attribute "metadata::custom-icon" (GNOME, set through the "gio" command
// where it is installed and a session bus runs). Nothing is logged here.
class CPlatformShell
{
public:
    // Runs the gio command with the arguments; its standard output in
    // output. False when it did not run or failed.
    using GioRunner = std::function<bool(const QStringList &arguments, QString *output)>;

    // The shell's icon set of Windows Vista and later applies.
    static bool usesVistaIcons();
    // Tells the shell that the attributes and icon of a folder changed.
    static void notifyFolderChanged(const QString &folder);

    static QString directoryFileName();
    // Gives the folder an icon: the ".directory" entry names it by its
    // theme name (other groups and entries of an existing file kept;
    // nothing written when it names the icon already), the GIO attribute by
    // its file. False when the ".directory" file could not be read or
    // written; GIO is best effort.
    static bool setFolderIcon(const QString &folder, const QString &iconName, const QString &iconFile);
    // Takes back an icon that one of the icons names (a theme name or an
    // icon file): the entry (the file too when nothing else is left in it)
    // and the GIO attribute. An icon the user chose stays. False when the
    // file could not be written.
    static bool clearFolderIcon(const QString &folder, const QStringList &icons);

    // Tests replace the gio command; an empty function restores it.
    static void setGioRunner(GioRunner runner);
};
