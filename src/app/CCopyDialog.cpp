/*
 * Queues import requests and finds free names for files that would collide with existing ones.
 * Each constructed dialog appends its request to one list shared by the whole process, and
 * takeRequests hands that list over and empties it. The list has no lock, so both belong on the
 * GUI thread. getFreeFileName stands apart from the queue: it only looks at the disk and the
 * database and reserves nothing.
 */
#include "app/CCopyDialog.h"

#include <QFileInfo>

#include "ZQ2DataModules/CFileModelItemFolder.h"
#include "core/CGlobal.h"
#include "core/CSpaceManager.h"
#include "db/CDBFile.h"

namespace {

QList<CCopyDialog::Request> s_Requests;

// Entries shown in the tree: visible and not in the trash.
constexpr int VisibleNotTrashed = 8;

// The folder column text of the target's folder inside the Space root:
// "/" or "/Docs/Reports/".
QString folderTextInSpace(const CPath &target, quint32 spaceID)
{
    const QString root = sSpaceManager()->getSpaceRoot(spaceID).toString();
    QString relative = target.getParent().toString();
    if (relative.startsWith(root))
        relative = relative.mid(root.length());
    // Slashes are stripped at both ends and put back once, so a root with or without a trailing
    // slash gives the same text: root "/s" and target "/s/Docs/a.txt" leave "/Docs", then "Docs",
    // then "/Docs/".
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    while (relative.endsWith(QLatin1Char('/')))
        relative.chop(1);
    return relative.isEmpty() ? QStringLiteral("/") : QLatin1Char('/') + relative + QLatin1Char('/');
}

bool isNameTaken(const CPath &folder, const QString &folderText, const QString &name, quint32 spaceID)
{
    if (QFileInfo::exists(folder.childPath(name).toString()))
        return true;
    // A failed listing counts as no match, so the disk alone decides and the search in
    // getFreeFileName can still end.
    bool ok = false;
    const QList<CDBFile> listed = CDBFile::listByPathAndName(spaceID, folderText, name, VisibleNotTrashed, &ok);
    return ok && !listed.isEmpty();
}

} // namespace

CCopyDialog::CCopyDialog(const QList<QUrl> &sources, CFileModelItemFolder *target, QWidget *parent)
    : CGuiEventsProgressWidget(parent, tr("Import Files"))
{
    m_Request.sources = sources;
    // Without a target both IDs stay 0, and the request is queued all the same.
    if (target) {
        m_Request.spaceID = target->spaceID();
        m_Request.targetFileID = target->fileID();
    }
    s_Requests.append(m_Request);
}

bool CCopyDialog::prepare()
{
    return false;
}

void CCopyDialog::start()
{
}

QString CCopyDialog::getFreeFileName(const CPath &target, quint32 spaceID)
{
    const CPath folder = target.getParent();
    const QString folderText = folderTextInSpace(target, spaceID);
    const QString name = target.getName();
    // "report.tar.gz" splits into "report" and "tar.gz", so when it is taken the next tries are
    // "report (2).tar.gz" and "report (3).tar.gz".
    const int dot = name.indexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString suffix = dot < 0 ? QString() : name.mid(dot + 1);
    QString candidate = name;
    for (int counter = 2; isNameTaken(folder, folderText, candidate, spaceID); ++counter) {
        candidate = QStringLiteral("%1 (%2)").arg(base).arg(counter);
        if (!suffix.isEmpty())
            candidate += QLatin1Char('.') + suffix;
    }
    return candidate;
}

QList<CCopyDialog::Request> CCopyDialog::takeRequests()
{
    QList<Request> requests = s_Requests;
    s_Requests.clear();
    return requests;
}
