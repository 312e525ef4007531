/*
 * Gathers logs in one backup folder, packs them into zips and limits the space the zips take.
 * saveAndBackupLogs runs the whole sequence: it moves older folders in, archives crash dumps, zips
 * loose logs once they are large enough, and trims the archives last so that the new ones count
 * too. Originals are removed only after their zip or copy has succeeded. backupLog stands apart
 * and handles a single file.
 */
#include "misc/CLogBackup.h"

#include <QDateTime>

#include "core/CGlobal.h"
#include "fs/CDir.h"
#include "fs/CDirIterator.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CSettings.h"
#include "system/CCrashHandler.h"
#include "threading/logging/CLogStream.h"

namespace {

// Testing isDir first makes an existing folder a success without asking mkpath.
bool ensureFolder(const CPath &folder)
{
    if (CFileInfo(folder).isDir() || CDir().mkpath(folder))
        return true;
    ZQ_CRITICAL << "failed to create backup log dir:" << folder.toString();
    return false;
}

// A name free in both folders, made from name with "_<n>" before its suffix
// (the name is read from disk: one component, whatever it holds).
QString freeName(const CPath &first, const CPath &second, const QString &name)
{
    // The split is at the first dot, so "app.log.1" becomes "app_1.log.1" and keeps its whole
    // suffix.
    const int dot = name.indexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString suffix = dot < 0 ? QString() : name.mid(dot + 1);
    for (int n = 1;; ++n) {
        const QString candidate = suffix.isEmpty() ? QStringLiteral("%1_%2").arg(base).arg(n)
                                                   : QStringLiteral("%1_%2.%3").arg(base).arg(n).arg(suffix);
        // The name must be free in both folders because moveTree renames the file in the source
        // first and then copies it to the target under the same name.
        if (!CFileInfo(first.childPath(candidate)).exists() && !CFileInfo(second.childPath(candidate)).exists())
            return candidate;
    }
}

} // namespace

CLogBackup::CLogBackup() = default;

CLogBackup::~CLogBackup() = default;

// The local time, to the second, leads the name so that a listing by name follows age. Two calls
// with the same suffix within one second give the same name.
QString CLogBackup::timedName(const QString &suffix)
{
    return QStringLiteral("%1_%2").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")),
                                       suffix);
}

// True means that the zip was written. Failing to remove the log afterwards is only logged, so the
// log can then exist both loose and zipped.
bool CLogBackup::backupLog(const CPath &folder, const CPath &file)
{
    if (!CFileInfo(file).exists())
        return false;
    const CPath targetFolder = folder.isEmpty() ? file.getParent() : folder;
    if (!ensureFolder(targetFolder))
        return false;

    // The name carries no time, so later backups of the same log to the same folder aim at the
    // same zip.
    const CPath target = targetFolder.childPath(file.getBaseName() + QStringLiteral(".zip"));
    CZipper zipper;
    if (!zipper.zip(file, target, false)) {
        ZQ_CRITICAL << "failed to zip log:" << file.toString() << target.toString();
        return false;
    }
    if (!CFile::remove(file)) {
        ZQ_CRITICAL << "failed to remove file" << file.toString();
    }
    return true;
}

bool CLogBackup::saveAndBackupLogs(const CPath &oldFolder, const CPath &newFolder, bool *crashDumpsFound)
{
    bool found = false;
    // A caller that does not want the answer may pass null; the local variable then takes the
    // writes below.
    if (!crashDumpsFound)
        crashDumpsFound = &found;
    *crashDumpsFound = false;

    if (!ensureFolder(newFolder))
        return false;

    // A failed move is logged but does not stop the run: the remaining steps still work on
    // whatever newFolder holds.
    if (!oldFolder.isEmpty() && oldFolder != newFolder && CFileInfo(oldFolder).isDir()) {
        if (!moveTree(oldFolder, newFolder)) {
            ZQ_CRITICAL << "failed to move logs:" << oldFolder.toString() << newFolder.toString();
        }
    }

    // Backups may also lie in this second place; they are brought in the same way, unless it is
    // newFolder itself.
    const CPath oldBackups(sSettings()->expandVariables(QStringLiteral("@data_path/logsBackup/")));
    if (!oldBackups.isEmpty() && oldBackups != newFolder && CFileInfo(oldBackups).isDir()) {
        if (!moveTree(oldBackups, newFolder)) {
            ZQ_CRITICAL << "failed to move old backup logs:" << oldBackups.toString();
        }
    }

    // Unlike the moves above, a failure here ends the run, so neither the zipping of loose logs
    // nor the trimming takes place.
    if (!collectCrashDumps(newFolder, crashDumpsFound)) {
        ZQ_CRITICAL << "failed to collect crashdumps";
        return false;
    }

    // Only *.log and *.txt files are summed, so archives already in the folder neither count
    // towards the limit nor get zipped again.
    CDirIterator iterator(newFolder, QStringList() << QStringLiteral("*.log") << QStringLiteral("*.txt"),
                          QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    QList<CFileInfo> folders;
    QList<CFileInfo> files;
    qint64 totalSize = 0;
    if (!iterator.sumSizes(folders, files, totalSize))
        return false;
    // Below the limit the logs stay loose and readable. Once the sum reaches it, all of them go
    // into one zip, not just the excess.
    if (!files.isEmpty() && totalSize >= MaxLooseLogSize) {
        const CPath target = newFolder + CPath(timedName(QStringLiteral("logs.zip")));
        if (!zipAndRemove(CFileInfo::toPathList(files), target, "failed to zip logs", "failed to remove old log file"))
            return false;
    }

    // Must follow both zipping steps; run earlier, it would leave the new archives out of the
    // total.
    if (!removeOldBackups(newFolder)) {
        ZQ_CRITICAL << "failed to remove old backups";
        return false;
    }
    return true;
}

// A missing dump folder and an empty one both count as success. The flag is set before zipping, so
// it reports dumps even when archiving them fails.
bool CLogBackup::collectCrashDumps(const CPath &folder, bool *crashDumpsFound)
{
    *crashDumpsFound = false;
    const CPath dumpFolder = CCrashHandler::getDumpFolder();
    if (dumpFolder.isEmpty() || !CFileInfo(dumpFolder).isDir())
        return true;

    const QList<CFileInfo> dumps =
        CDir(dumpFolder).entryInfoList(QStringList() << CCrashHandler::getDumpBaseName() + QStringLiteral("*.dmp"),
                                       QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::NoSort);
    *crashDumpsFound = !dumps.isEmpty();
    if (dumps.isEmpty())
        return true;

    const CPath target = folder + CPath(timedName(QStringLiteral("crashreport.zip")));
    return zipAndRemove(CFileInfo::toPathList(dumps), target, "failed to zip crashreport",
                        "failed to remove old crash report");
}

// Nothing is removed until the zip has succeeded. The first removal that fails ends the loop with
// false, and the files not yet removed then exist both in the zip and in their folder.
bool CLogBackup::zipAndRemove(const CPathList &paths, const CPath &target, const char *zipFailure,
                              const char *removeFailure)
{
    if (!m_Zipper.zip(paths, target, false)) {
        ZQ_CRITICAL << zipFailure << target.toString();
        return false;
    }
    for (const CPath &path : paths) {
        if (!CFile::remove(path)) {
            ZQ_CRITICAL << removeFailure << path.toString();
            return false;
        }
    }
    return true;
}

bool CLogBackup::removeOldBackups(const CPath &folder)
{
    // QDir::Time lists the newest first, which the running total below depends on: another order
    // would delete the wrong archives.
    const QList<CFileInfo> zips =
        CDir(folder).entryInfoList(QStringList() << QStringLiteral("*.zip"),
                                   QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Time);
    qint64 total = 0;
    CPathList doomed;
    for (const CFileInfo &zip : zips) {
        total += zip.size();
        // The total never shrinks, so once it passes the limit every older zip goes as well. With
        // a limit of 100 and sizes 60, 30, 20 and 5, the sums are 60, 90, 110 and 115, and the
        // last two are deleted.
        if (total > MaxBackupSize)
            doomed << CPath::fromLocalPath(zip.absoluteFilePath());
    }
    for (const CPath &path : doomed) {
        if (!CFile::remove(path)) {
            ZQ_CRITICAL << "failed to delete old backup:" << path.toString();
            return false;
        }
    }
    return true;
}

// Moves a tree in four stages: rename clashing files, copy, compare, remove the source. A failure
// before the last stage leaves the source files in place, though some may have new names and some
// may already be copied.
bool CLogBackup::moveTree(const CPath &from, const CPath &to)
{
    // Copying a folder into itself (or its parent into it) never ends well.
    if (to.isSubPath(from, Qt::CaseSensitive) || from.isSubPath(to, Qt::CaseSensitive))
        return false;

    // Files whose names are taken in the target are given free names first,
    // so the copy brings every file over and removing the source loses none.
    CDirIterator iterator(from, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
    QList<CFileInfo> folders;
    QList<CFileInfo> files;
    qint64 totalSize = 0;
    // The whole list is read before the first rename, so a renamed file is not met again under its
    // new name.
    if (!iterator.sumSizes(folders, files, totalSize))
        return false;
    for (const CFileInfo &file : files) {
        const CPath source = CPath::fromLocalPath(file.absoluteFilePath());
        // The place within the tree is kept: with from /old and to /new, /old/a/x.log maps to
        // /new/a/x.log.
        const CPath target = to + source.getRelativePath(from);
        if (!source.isSubPath(from, Qt::CaseSensitive) || !target.isSubPath(to, Qt::CaseSensitive)) {
            ZQ_CRITICAL << "entry refused, it would not lie inside its folder:" << source.toString();
            return false;
        }
        if (!CFileInfo(target).exists())
            continue;
        // The incoming file gives way, not the one already there: if app.log is taken in the
        // target, the source's copy becomes app_1.log, or app_2.log if that is taken too.
        const QString name = freeName(source.getParent(), target.getParent(), source.getName());
        if (!CFile::rename(source, source.getParent().childPath(name)))
            return false;
    }

    CDir dir;
    if (!dir.copyRecursively(from, to, true))
        return false;
    // With force the copy goes on past failures: remove the source only when
    // every file arrived.
    CDirIterator check(from, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (check.hasNext()) {
        check.next();
        const CPath source = CPath::fromLocalPath(check.fileInfo().absoluteFilePath());
        const CFileInfo copy(to + source.getRelativePath(from));
        // Existence and size are compared, not contents. One missing or shorter copy is enough to
        // keep the whole source.
        if (!copy.exists() || copy.size() != check.fileInfo().size())
            return false;
    }
    // Reached only after the loop has found a copy of equal size for each file it visited.
    return dir.rmdir(from, true, false);
}
