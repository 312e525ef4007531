/*
 * Sets and clears a folder's custom icon in two independent places: the ".directory" file, edited
 * as a list of lines, and a GIO attribute, reached by running the gio command. Both operations
 * read the lines, locate the desktop entry group and its icon line, change only those and write
 * the file back if something changed. Only then do they turn to GIO, whose outcome does not affect
 * the result. A file that cannot be read ends the operation before either place is touched.
 */
#include "system/platform/CPlatformShell.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>

#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformProcess.h"

namespace {

const char DesktopEntryGroup[] = "[Desktop Entry]";
const char IconKey[] = "Icon=";
const char GioIconAttribute[] = "metadata::custom-icon";
// A ".directory" file is a few lines; a bigger one is not ours to edit.
constexpr qint64 MaxDirectoryFileBytes = 64 * 1024;
constexpr int GioTimeoutMs = 5000;

CPlatformShell::GioRunner &installedGioRunner()
{
    // The function-local static exists from the first use on; handing out a reference lets
    // setGioRunner replace it in place. An empty function converts to false, which sends runGio to
    // the real command.
    static CPlatformShell::GioRunner runner;
    return runner;
}

// The gio command, only where it can reach the metadata store: it talks to
// its daemon over the session bus and would otherwise start a bus of its own.
bool runGio(const QStringList &arguments, QString *output)
{
    if (const CPlatformShell::GioRunner &runner = installedGioRunner())
        return runner(arguments, output);
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        return false;
    return CPlatformProcess::run(gio, arguments, GioTimeoutMs, output);
}

QString fileUri(const QString &path)
{
    return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
}

// The folder's GIO icon ("" without one or without GIO).
QString gioIcon(const QString &folder)
{
    QString output;
    if (!runGio({ QStringLiteral("info"), QStringLiteral("-a"), QLatin1String(GioIconAttribute), folder }, &output))
        return QString();
    const QString label = QLatin1String(GioIconAttribute) + QLatin1String(": ");
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const int at = line.indexOf(label);
        if (at >= 0)
            return line.mid(at + label.size()).trimmed();
    }
    return QString();
}

// The file's lines; false for a file that cannot be read or is too big
// (errno kept). A missing file has no lines.
bool readLines(const QString &path, QStringList &lines)
{
    lines.clear();
    const QFileInfo info(path);
    // The link test comes first because exists() follows links: a dangling link would otherwise
    // pass as a missing file, and the later write would go through it.
    if (info.isSymLink() || (info.exists() && !info.isFile())) {
        CPlatformError::set(ELOOP);
        return false;
    }
    if (!info.exists())
        return true;
    if (info.size() > MaxDirectoryFileBytes) {
        CPlatformError::set(EFBIG);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        CPlatformError::set(EACCES);
        return false;
    }
    lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Text ending in a newline splits into one empty string too many: "a\nb\n" gives "a", "b" and
    // "". Dropping it keeps writeLines, which adds the final newline itself, from growing the file
    // each time. An empty file becomes an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return true;
}

bool writeLines(const QString &path, const QStringList &lines)
{
    bool blank = true;
    for (const QString &line : lines)
        blank = blank && line.trimmed().isEmpty();
    // Lines that hold nothing but blanks mean the file is no longer needed: it is removed, and one
    // that is already absent counts as success.
    if (blank)
        return !QFileInfo::exists(path) || QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        CPlatformError::set(EACCES);
        return false;
    }
    const QByteArray content = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    return file.write(content) == content.size();
}

bool isGroupLine(const QString &line)
{
    return line.trimmed().startsWith(QLatin1Char('['));
}

// The line of the desktop entry group and the end of that group; -1 when
// there is no such group.
int desktopEntryGroup(const QStringList &lines, int *end)
{
    const int start = lines.indexOf(QLatin1String(DesktopEntryGroup));
    *end = lines.size();
    // The group reaches to the next line that opens a group, or to the end of the list. For
    // "[Desktop Entry]", "Icon=a", "[Other]" the start is 0 and the end 2. Without the group start
    // is -1 and the loop does not run.
    for (int i = start + 1; start >= 0 && i < lines.size(); ++i) {
        if (isGroupLine(lines.at(i))) {
            *end = i;
            break;
        }
    }
    return start;
}

// Searches only between the group's header and its end, so an "Icon=" line of another group is not
// mistaken for the folder's.
int iconLine(const QStringList &lines, int start, int end)
{
    for (int i = start + 1; start >= 0 && i < end; ++i)
        if (lines.at(i).startsWith(QLatin1String(IconKey)))
            return i;
    return -1;
}

} // namespace

bool CPlatformShell::usesVistaIcons()
{
    return true;
}

void CPlatformShell::notifyFolderChanged(const QString &)
{
}

QString CPlatformShell::directoryFileName()
{
    return QStringLiteral(".directory");
}

bool CPlatformShell::setFolderIcon(const QString &folder, const QString &iconName, const QString &iconFile)
{
    const QString path = folder + QLatin1Char('/') + directoryFileName();
    QStringList lines;
    if (!readLines(path, lines))
        return false;
    const QString entry = QLatin1String(IconKey) + iconName;
    int end = 0;
    const int start = desktopEntryGroup(lines, &end);
    const int icon = iconLine(lines, start, end);
    bool written = true;
    // Three cases follow: an icon line is replaced in place, a group without one gets the entry
    // right below its header, and without a group both are appended.
    if (icon < 0 || lines.at(icon) != entry) {
        if (icon >= 0) {
            lines[icon] = entry;
        } else if (start >= 0) {
            lines.insert(start + 1, entry);
        } else {
            // A blank line sets the new group off from what precedes it, unless the last line is
            // blank already.
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines.append(QString());
            lines << QLatin1String(DesktopEntryGroup) << entry;
        }
        written = writeLines(path, lines);
    }
    // Reading first spares a write when the attribute already holds this URI. The result of the
    // set is dropped on purpose: the return value speaks for the ".directory" file alone.
    if (gioIcon(folder) != fileUri(iconFile))
        runGio({ QStringLiteral("set"), folder, QLatin1String(GioIconAttribute), fileUri(iconFile) }, nullptr);
    return written;
}

bool CPlatformShell::clearFolderIcon(const QString &folder, const QStringList &icons)
{
    const QString path = folder + QLatin1Char('/') + directoryFileName();
    QStringList lines;
    if (!readLines(path, lines))
        return false;
    int end = 0;
    const int start = desktopEntryGroup(lines, &end);
    const int icon = iconLine(lines, start, end);
    bool written = true;
    // The text after "Icon=" must equal one of the given names exactly; any other value is left
    // alone.
    if (icon >= 0 && icons.contains(lines.at(icon).mid(int(qstrlen(IconKey))))) {
        lines.removeAt(icon);
        // The removed line lay inside the group, so its end moves up by one; the loops below would
        // otherwise reach into the next group.
        --end;
        bool groupEmpty = true;
        for (int i = start + 1; i < end; ++i)
            groupEmpty = groupEmpty && lines.at(i).trimmed().isEmpty();
        if (groupEmpty) {
            // Removal runs backwards so the remaining indexes stay valid. With just the header and
            // "Icon=x", end drops from 2 to 1, the header goes too, and writeLines deletes the
            // file.
            for (int i = end - 1; i >= start; --i)
                lines.removeAt(i);
        }
        written = writeLines(path, lines);
    }
    const QString current = gioIcon(folder);
    for (const QString &icon : icons) {
        // Theme names are not absolute paths and are skipped here; only icon files can match the
        // stored URI.
        if (QFileInfo(icon).isAbsolute() && current == fileUri(icon)) {
            runGio({ QStringLiteral("set"), QStringLiteral("-t"), QStringLiteral("unset"), folder,
                     QLatin1String(GioIconAttribute) },
                   nullptr);
            break;
        }
    }
    return written;
}

void CPlatformShell::setGioRunner(GioRunner runner)
{
    installedGioRunner() = std::move(runner);
}
