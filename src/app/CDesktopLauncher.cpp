/*
 * Carries out desktop requests through Qt, child processes and the session bus. Callers reach it
 * through current(), which prefers an installed launcher to the built-in one. showItems and
 * portalOpenFile block their caller while they wait for the bus, up to five seconds for the reply
 * to the call itself. applicationsFor and chooseApplication work as a pair: the first finds
 * desktop entry files, the second turns them into the user's one pick.
 */
#include "app/CDesktopLauncher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#include <fcntl.h>
#include <unistd.h>

#include "system/platform/CDesktopEntry.h"
#include "system/platform/CPlatformProcess.h"

namespace {

// Not owned: whoever installs a launcher keeps it alive until another one, or null, takes its
// place.
CDesktopLauncher *g_Installed = nullptr;

const int DBusTimeoutMs = 5000;
const int ProcessTimeoutMs = 5000;
// A mimeinfo.cache is a small index; a bigger file is not one.
const qint64 MaxCacheBytes = 4 * 1024 * 1024;

CDesktopLauncher &desktopLauncher()
{
    // Built on first use, so it does not depend on the order in which globals are initialised.
    static CDesktopLauncher launcher;
    return launcher;
}

} // namespace

CDesktopLauncher *CDesktopLauncher::current()
{
    return g_Installed ? g_Installed : &desktopLauncher();
}

void CDesktopLauncher::install(CDesktopLauncher *launcher)
{
    g_Installed = launcher;
}

bool CDesktopLauncher::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

bool CDesktopLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

bool CDesktopLauncher::run(const QString &program, const QStringList &arguments, QString *output)
{
    if (!CPlatformProcess::run(program, arguments, ProcessTimeoutMs, output))
        return false;
    // Commands usually end their output with a newline. Trimming it lets a caller test for an
    // empty answer, as CFileBrowser does with the default application.
    if (output)
        *output = output->trimmed();
    return true;
}

bool CDesktopLauncher::showItems(const QStringList &uris)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    // The second argument is the startup ID, which the method's signature requires; empty means
    // there is none.
    call << uris << QString();
    // Anything but a reply, an error or a timeout alike, gives false, and the caller can fall back
    // to opening the folder.
    return bus.call(call, QDBus::Block, DBusTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

bool CDesktopLauncher::portalOpenFile(const QString &path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    // Asking for the registered name first avoids opening the file and waiting for a call when no
    // portal is running.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service))
        return false;
    // The portal receives an open descriptor instead of a path, so the file must be readable by
    // this process. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.OpenURI"),
                                                       QStringLiteral("OpenFile"));
    QVariantMap options;
    // Asks the portal to let the user choose, even where a default application is set.
    options.insert(QStringLiteral("ask"), true);
    call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(fd)) << options;
    // The descriptor object holds its own duplicate.
    ::close(fd);
    // A reply means the portal accepted the request. The user's choice comes later and is not
    // awaited, so true does not prove that an application opened the file.
    return bus.call(call, QDBus::Block, DBusTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

QStringList CDesktopLauncher::applicationsFor(const QString &mimeType)
{
    QStringList result;
    // The equals sign makes the match exact: "text/x-c=" does not match a line that starts with
    // "text/x-c++=".
    const QString prefix = mimeType + QLatin1Char('=');
    // The user's own data folder comes before the system ones, so its applications lead the
    // result.
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString &folder : folders) {
        QFile cache(folder + QStringLiteral("/applications/mimeinfo.cache"));
        if (cache.size() > MaxCacheBytes || !cache.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream in(&cache);
        in.setCodec("UTF-8");
        while (!in.atEnd()) {
            const QString line = in.readLine();
            if (!line.startsWith(prefix))
                continue;
            // A line such as "text/plain=a.desktop;b.desktop;" ends with a separator; skipping
            // empty parts avoids an empty ID after it.
            const QStringList ids = line.mid(prefix.size()).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            for (const QString &id : ids) {
                // Desktop ids are plain names; anything else is not looked up.
                if (id.contains(QLatin1Char('/')) || !id.endsWith(QLatin1String(".desktop")))
                    continue;
                // The ID is looked up in all data folders, not just beside this cache, so a user's
                // copy of an entry wins over the system's. Several caches can lead to the same
                // file, hence the duplicate check; an ID whose file is gone is dropped.
                const QString file =
                    QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("applications/") + id);
                if (!file.isEmpty() && !result.contains(file))
                    result.append(file);
            }
        }
    }
    return result;
}

QString CDesktopLauncher::chooseApplication(const QStringList &desktopFiles, const QString &path)
{
    // Both lists grow together, and an unreadable entry is left out of both, so an index into the
    // names also fits the files.
    QStringList names;
    QStringList files;
    for (const QString &file : desktopFiles) {
        CDesktopEntry entry;
        if (!entry.read(file))
            continue;
        names.append(entry.name.isEmpty() ? QFileInfo(file).completeBaseName() : entry.name);
        files.append(file);
    }
    if (files.isEmpty())
        return QString();
    bool ok = false;
    const QString chosen = QInputDialog::getItem(nullptr, QObject::tr("Open With"),
                                                 QObject::tr("Open \"%1\" with:").arg(QFileInfo(path).fileName()),
                                                 names, 0, false, &ok);
    const int index = names.indexOf(chosen);
    return ok && index >= 0 ? files.at(index) : QString();
}
