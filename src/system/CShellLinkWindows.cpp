/*
 * Writes a shortcut to disk from the fields of the object: a symbolic link for a folder, otherwise
 * a desktop entry built by CDesktopEntry. A missing file name or target stops it before anything
 * is written, and each failure is logged and returned as false.
 */
#include "system/CShellLinkWindows.h"

#include <QProcess>

#include "system/platform/CDesktopEntry.h"
#include "threading/logging/CLogStream.h"

bool CShellLinkWindows::createShortCut(const CPath &fileName, bool folderShortcut)
{
    if (fileName.isEmpty()) {
        ZQ_CRITICAL << "no fileName defined for shortcut";
        return false;
    }
    if (m_Target.isEmpty()) {
        ZQ_CRITICAL << "no target defined for shortcut";
        return false;
    }

    QString error;
    // The link carries the target alone; description, arguments, working directory and icon are
    // not used on this path.
    if (folderShortcut) {
        if (!CDesktopEntry::createSymbolicLink(m_Target.toString(), fileName.toString(), &error)) {
            ZQ_CRITICAL << "failed to create shortcut file" << fileName.toString() << error;
            return false;
        }
        return true;
    }

    CDesktopEntry entry;
    // The Name line is written even when empty, so the file's base name stands in for a missing
    // description.
    entry.name = m_Description.isEmpty() ? fileName.getBaseName() : m_Description;
    entry.comment = m_Description;
    entry.program = m_Target.toString();
    if (!m_Arguments.isEmpty())
        entry.arguments = QProcess::splitCommand(m_Arguments);
    if (!m_WorkingDirectory.isEmpty())
        entry.workingDirectory = m_WorkingDirectory.toString();
    if (!m_IconLocation.isEmpty())
        entry.icon = m_IconLocation.toString();
    if (!entry.write(fileName.toString(), &error)) {
        ZQ_CRITICAL << "failed to create shortcut file" << fileName.toString() << error;
        return false;
    }
    return true;
}
