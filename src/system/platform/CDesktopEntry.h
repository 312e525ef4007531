#pragma once

#include <QString>
#include <QStringList>

// A freedesktop.org desktop entry: what a shell shortcut is on Linux (the
// autostart folder holds them too).
class CDesktopEntry
{
public:
    QString name;
    QString comment;
    QString program;
    QStringList arguments;
    QString workingDirectory;
    QString icon;

    // Writes the entry atomically; false (with the reason in error) when the
    // file could not be written.
    bool write(const QString &fileName, QString *error) const;
    // Reads the fields back; false when the file is no desktop entry.
    bool read(const QString &fileName);

    // A symbolic link at linkName pointing to target: a folder shortcut.
    static bool createSymbolicLink(const QString &target, const QString &linkName, QString *error);

    // The Exec value: program and arguments quoted as the format asks.
    static QString buildExec(const QString &program, const QStringList &arguments);
    // Splits an Exec value into its words; false for an unbalanced quote.
    static bool splitExec(const QString &exec, QStringList *words);
};
