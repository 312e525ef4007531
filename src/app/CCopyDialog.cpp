#include "app/CCopyDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPushButton>

#include "ZQ2DataModules/CFileModelItemFolder.h"
#include "app/CConflictDialog.h"
#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBVersion.h"
#include "fs/CDirIterator.h"
#include "fs/CFSFilter.h"
#include "gui/CElidedLabel.h"
#include "sync/CFileRecord.h"
#include "threading/logging/CLogStream.h"

namespace {

// Entries shown in the tree: visible and not in the trash.
constexpr int VisibleNotTrashed = 8;
// Only entries whose current version (or folder) is present in the folder.
constexpr int InFolder = 1;

// The folder column text of the target's folder inside the Space root:
// "/" or "/Docs/Reports/".
QString folderTextInSpace(const CPath &target, quint32 spaceID)
{
    const QString root = sSpaceManager()->getSpaceRoot(spaceID).toString();
    QString relative = target.getParent().toString();
    if (relative.startsWith(root))
        relative = relative.mid(root.length());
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
    bool ok = false;
    const QList<CDBFile> listed = CDBFile::listByPathAndName(spaceID, folderText, name, VisibleNotTrashed, &ok);
    return ok && !listed.isEmpty();
}

// "/a/b/" for the components a and b; "/" for none.
QString folderTextOf(const QStringList &components)
{
    return components.isEmpty() ? QStringLiteral("/")
                                : QLatin1Char('/') + components.join(QLatin1Char('/')) + QLatin1Char('/');
}

// The components of the path below the folder, or nothing when it is not
// below it.
bool componentsBelow(const CPath &path, const CPath &folder, QStringList &components)
{
    if (!path.isSubPath(folder, Qt::CaseSensitive))
        return false;
    components = path.getElements(true).mid(folder.getElements(true).size());
    return true;
}

} // namespace

CCopyDialog::CCopyDialog(const QList<QUrl> &sources, CFileModelItemFolder *target, QWidget *parent)
    : CGuiEventsProgressWidget(parent, tr("Import Files"))
    , m_Sources(sources)
{
    const bool connResult = connect(puBnCancel, &QPushButton::clicked, this, &CCopyDialog::onCancel);
    ZQ_ASSERT(connResult);
    if (!target)
        return;
    m_Target = TargetFolder{ target->spaceID(), target->getPath(), target->getName() };

    const QSharedPointer<CSpace> space = sSpaceManager()->getSpace(m_Target->spaceID, 0, __FILE__, __LINE__);
    if (space.isNull()) {
        ZQ_ASSERT(!space.isNull());
        return;
    }
    m_FsFilter = fsFilter();
    m_SpaceRoot = space->getSpaceRoot();
}

CCopyDialog::~CCopyDialog() = default;

bool CCopyDialog::prepare()
{
    setEventGroupGlobalID(m_EventGenerator.getEventGroupGlobalID());
    if (!m_Target) {
        ZQ_ASSERT(m_Target);
        return false;
    }
    if (!m_FsFilter) {
        ZQ_ASSERT(m_FsFilter);
        return false;
    }
    if (m_SpaceRoot.isEmpty()) {
        ZQ_ASSERT(!m_SpaceRoot.isEmpty());
        return false;
    }

    CPathList sources;
    for (const QUrl &url : qAsConst(m_Sources)) {
        if (!url.isLocalFile() || !url.host().isEmpty())
            continue;
        const CPath source = CPath::fromLocalPath(QFileInfo(url.toLocalFile()).absoluteFilePath());
        if (!source.isEmpty() && source.hasParent())
            sources.append(source);
    }
    if (sources.isEmpty())
        return false;

    lblEvent->setText(tr("\nScanning ...\n"));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    ExistingEntries existing;
    if (!readExistingEntries(existing))
        return false;

    for (const CPath &source : qAsConst(sources)) {
        const CFileInfo info(source);
        if (!importItem(source.getParent(), info, existing))
            break;
        if (info.isDir() && !info.isSymLink() && !importFolderContents(info, existing))
            break;
    }
    if (!m_Continue)
        return false;
    return !m_EventGenerator.getEntries().isEmpty() || !m_EventGenerator.getLockFailures().isEmpty();
}

void CCopyDialog::start()
{
    QCoreApplication::processEvents();
    lblEvent->setText(tr("\nPreparing ...\n"));
    if (m_Continue)
        startEventGroup(m_EventGenerator.getEventGroupGlobalID(), m_EventGenerator);
}

void CCopyDialog::onCancel()
{
    m_Continue = false;
}

CPath CCopyDialog::targetFolder() const
{
    CDBFile folder;
    folder.setPath(m_Target->pathText);
    folder.setName(m_Target->nameText);
    return CGenerateEvent::pathOf(folder);
}

bool CCopyDialog::readExistingEntries(ExistingEntries &existing) const
{
    bool ok = false;
    const QList<CDBFile> entries = CDBFile::listBelow(m_Target->spaceID, targetFolder(), CPath(), VisibleNotTrashed,
                                                      true, InFolder, QString(), true, QDateTime(), &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        return false;
    }
    for (const CDBFile &entry : entries)
        existing.insert(CGenerateEvent::pathOf(entry), entry);
    return true;
}

bool CCopyDialog::importFolderContents(const CFileInfo &folder, const ExistingEntries &existing)
{
    QList<CFileInfo> folders;
    QList<CFileInfo> files;
    CDirIterator walk(CPath::fromLocalPath(folder.absoluteFilePath()),
                      QDir::Files | QDir::Drives | QDir::NoSymLinks | QDir::Hidden | QDir::System | QDir::AllDirs
                          | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (m_Continue && walk.hasNext()) {
        walk.next();
        const CFileInfo entry = walk.fileInfo();
        (entry.isDir() ? folders : files).append(entry);
        letEventsRun();
    }

    const CPath sourceRoot = CPath::fromLocalPath(folder.absoluteFilePath()).getParent();
    for (const CFileInfo &entry : folders + files) {
        if (!m_Continue || !importItem(sourceRoot, entry, existing))
            return false;
        letEventsRun();
    }
    return m_Continue;
}

bool CCopyDialog::importItem(const CPath &sourceRoot, const CFileInfo &info, const ExistingEntries &existing)
{
    if (!m_Continue)
        return false;
    QStringList components;
    const bool isBelowSourceRoot =
        componentsBelow(CPath::fromLocalPath(info.absoluteFilePath()), sourceRoot, components) && !components.isEmpty();
    if (!isBelowSourceRoot) {
        ZQ_ASSERT(isBelowSourceRoot);
        return false;
    }

    CPath relative = CPath::fromLocalPath(QStringLiteral("/"));
    for (const QString &component : qAsConst(components))
        relative = relative.childPath(component);
    if (m_FsFilter && m_FsFilter->isFiltered(relative))
        return true;
    // Pipes, sockets and devices have no content to import: reading one
    // could block the import for ever. A linked folder leads outside what
    // was dropped.
    if (info.exists() && ((!info.isDir() && !info.isFile()) || (info.isDir() && info.isSymLink()))) {
        ZQ_INFO << "import leaves out a special file or linked folder:" << info.absoluteFilePath();
        return true;
    }

    CPath target = targetOf(relative);
    if (target.isEmpty() || !(m_SpaceRoot + target).isSubPath(m_SpaceRoot, Qt::CaseSensitive)) {
        ZQ_WARNING << "import item cannot be placed in the Space:" << info.absoluteFilePath();
        return true;
    }
    const int result = checkTarget(info, target, existing);
    if (result == R_Stop)
        return false;
    if (result == R_Skip)
        return true;

    const bool isFolder = info.isDir();
    if (result == R_ImportRenamed && isFolder && info.fileName() != target.getName()) {
        QStringList below;
        componentsBelow(target, targetFolder(), below);
        m_RenamedFolders.insert(folderTextOf(components), folderTextOf(below));
    }
    if (isFolder)
        m_EventGenerator.createDirectory(m_Target->spaceID, target, false);
    else
        m_EventGenerator.importFile(m_Target->spaceID, target, CPath::fromLocalPath(info.absoluteFilePath()));
    return true;
}

CPath CCopyDialog::targetOf(const CPath &relative) const
{
    QString text = relative.toString();
    for (auto renamed = m_RenamedFolders.cbegin(); renamed != m_RenamedFolders.cend(); ++renamed) {
        if (text.startsWith(renamed.key())) {
            text.replace(0, renamed.key().length(), renamed.value());
            break;
        }
    }
    CPath target = targetFolder();
    for (const QString &component : text.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        target = target.childPath(component);
        if (target.isEmpty())
            break;
    }
    return target;
}

int CCopyDialog::checkTarget(const CFileInfo &info, CPath &target, const ExistingEntries &existing)
{
    const auto found = existing.constFind(target);
    if (found == existing.cend())
        return R_Import;
    const CDBFile &dbFile = found.value();
    if (!dbFile.isValid()) {
        ZQ_ASSERT(dbFile.isValid());
        return R_Stop;
    }
    if (!info.exists()) {
        ZQ_ASSERT(info.exists());
        return R_Skip;
    }
    if (dbFile.isDirectory() != info.isDir()) {
        target.setName(getFreeFileName(m_SpaceRoot + target, m_Target->spaceID));
        return R_ImportRenamed;
    }
    if (dbFile.isDirectory())
        return R_Import;
    const int compared = compareWithCurrentVersion(info, dbFile);
    if (compared != R_Import)
        return compared;
    return askUser(info, target, existing);
}

int CCopyDialog::compareWithCurrentVersion(const CFileInfo &info, const CDBFile &entry)
{
    bool ok = false;
    const CDBVersion version = entry.getCurrentVersionID() != 0 ? CDBVersion::getByID(entry.getCurrentVersionID(), &ok)
                                                                : CDBVersion::getCurrentOfFile(entry.getID(), &ok);
    ok = ok && version.isValid();
    if (!ok) {
        ZQ_ASSERT(ok);
        return R_Stop;
    }
    const bool same =
        CFileRecord::isSameFile(CFileRecord::fromFileSystem(info), CFileRecord::fromVersionRow(entry, version), &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        return R_Stop;
    }
    return same ? R_Skip : R_Import;
}

int CCopyDialog::askUser(const CFileInfo &info, CPath &target, const ExistingEntries &existing)
{
    if (!m_ConflictDialog)
        m_ConflictDialog = new CConflictDialog(this);
    m_ConflictDialog->setFiles(info.absoluteFilePath(), (m_SpaceRoot + target).toString(), m_Target->spaceID);
    const int result = m_ConflictDialog->ui.chkBoxForAll->isChecked() ? m_ConflictDialog->result()
                                                                : m_ConflictDialog->ask(existing.size() > 1);
    switch (result) {
    case R_ImportRenamed:
        target.setName(m_ConflictDialog->getNewName());
        return R_ImportRenamed;
    case R_Import:
    case R_Skip:
        return result;
    default:
        // Dismissed without an answer (Escape gives 0): nothing is
        // overwritten, the import stops as with "Cancel".
        return R_Stop;
    }
}

void CCopyDialog::letEventsRun()
{
    QCoreApplication::processEvents(isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

QString CCopyDialog::getFreeFileName(const CPath &target, quint32 spaceID)
{
    const CPath folder = target.getParent();
    const QString folderText = folderTextInSpace(target, spaceID);
    const QString name = target.getName();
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
