/*
 * Takes the place of the desktop launcher in tests: hand-overs are appended to m_Calls and
 * answered with preset results, so nothing is started. Tests set the public result fields
 * beforehand and read the calls back in order.
 */
#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

#include "app/CDesktopLauncher.h"

// Records every hand-over to the desktop as a program with its argv.
class CRecordingLauncher : public CDesktopLauncher
{
public:
    struct Call {
        QString program;
        QStringList arguments;
    };

    bool openUrl(const QUrl &url) override
    {
        record(QStringLiteral("openUrl"), {url.isLocalFile() ? url.toLocalFile() : url.toString()});
        return m_OpenResult;
    }
    bool startDetached(const QString &program, const QStringList &arguments) override
    {
        record(program, arguments);
        return true;
    }
    bool run(const QString &program, const QStringList &arguments, QString *output) override
    {
        // The output is the same for whatever program is run, and the caller must pass a valid
        // pointer for it.
        record(program, arguments);
        *output = m_DefaultApplication;
        return true;
    }
    bool showItems(const QStringList &uris) override
    {
        // URIs are turned back into paths, so tests can compare with the paths they passed in.
        QStringList paths;
        for (const QString &uri : uris)
            paths.append(QUrl(uri).toLocalFile());
        record(QStringLiteral("ShowItems"), paths);
        return m_FileManager;
    }
    bool portalOpenFile(const QString &path) override
    {
        record(QStringLiteral("OpenFile"), {path});
        return m_Portal;
    }
    // Leaves no record, and gives the same entries for any argument.
    QStringList applicationsFor(const QString &) override { return m_Entries; }
    QString chooseApplication(const QStringList &desktopFiles, const QString &path) override
    {
        record(QStringLiteral("choose"), {path});
        // value(0) gives an empty string for an empty list, where first() would not be allowed.
        return desktopFiles.value(0);
    }

    // The calls that launch something (the association query left out).
    QList<Call> launches() const
    {
        QList<Call> result;
        for (const Call &call : m_Calls)
            if (call.program != QLatin1String("xdg-mime"))
                result.append(call);
        return result;
    }

    // The paths opened with their associated application, in order.
    QStringList opened() const
    {
        QStringList paths;
        for (const Call &call : m_Calls)
            if (call.program == QLatin1String("openUrl"))
                paths += call.arguments;
        return paths;
    }

    QList<Call> m_Calls;
    bool m_OpenResult = true;
    bool m_FileManager = true;
    bool m_Portal = false;
    QString m_DefaultApplication = QStringLiteral("viewer.desktop");
    QStringList m_Entries;

private:
    void record(const QString &program, const QStringList &arguments) { m_Calls.append({program, arguments}); }
};

