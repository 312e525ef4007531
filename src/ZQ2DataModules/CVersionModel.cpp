/*
 * Fills a tree widget with the versions of a file and turns the user's actions on its rows into
 * work for other parts of the program. setFileID reads the versions, their numbers and their marks
 * from the database, puts the versions into the GUI item cache, then refreshes the rows it has and
 * adds those it lacks. Change signals lead back to setFileID with the same id, so m_CurrentFileID
 * decides between a refresh and a fresh start. Rows carry their version id under Qt::UserRole in
 * column 0, and the actions work from that id. Except for the download, they collect events in a
 * CGuiEventGroup and pass it to handOver.
 */
#include "ZQ2DataModules/CVersionModel.h"

#include <QEvent>
#include <QHeaderView>
#include <QSet>

#include "ZQ2DataModules/CFileModelController.h"
#include "ZQ2DataModules/CGuiEventGroup.h"
#include "ZQ2DataModules/CGuiItemCache.h"
#include "ZQ2DataModules/CVersionModelItem.h"
#include "app/GuiGlobal.h"
#include "core/CGlobal.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "db/CDBAPI.h"
#include "gui/CContextMenu.h"
#include "gui/CGuiEventsFinishedOpenFileTrigger.h"
#include "gui/CGuiEventsFinishedOpenFileWithApplicationTrigger.h"
#include "gui/CGuiEventsProgressList.h"
#include "gui/CMainFormBase.h"
#include "gui/CSideWindowSharedSpaceInfo.h"
#include "sync/CGenerateEvent.h"
#include "threading/logging/CLogStream.h"

namespace {

// Every flag combination of a version.
constexpr int AllVersions = 0;

// Collects into a set, so a version that appears in three result rows counts once. A query that is
// not active gives an empty set, and the rows then simply show no mark.
QSet<quint32> versionIDsOf(CDBQuery query)
{
    QSet<quint32> ids;
    if (!query.isActive())
        return ids;
    while (query.next())
        ids.insert(query.getUInt(QStringLiteral("VersionID")));
    return ids;
}

// The main form must exist, as it supplies the progress list and is also passed on as the window.
// The callers here ignore the returned byte array, and only openVersions supplies a trigger.
QByteArray handOver(CGenerateEvent &group, const QString &title, CGuiEventsFinishedTrigger *trigger = nullptr)
{
    CMainFormBase *window = sMainFormBase();
    return window->progressList()->createProgressWidget(group, window, title, trigger);
}

// The version id of a row; 0 (asserted) for a row of another class.
quint32 versionIDOf(QTreeWidgetItem *item, bool *ok)
{
    *ok = item != nullptr;
    return item ? item->data(0, Qt::UserRole).toUInt(ok) : 0;
}

} // namespace

CVersionModel::CVersionModel(QWidget *parent)
    : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("treeViewVersions"));
    setColumnCount(ColumnCount);
    // The column order is shared with CVersionModelItem: updateTexts writes by these numbers and
    // operator< sorts by them, so a column moved here must move there too. Columns 7 and 8 show
    // icons without text, hence the empty headings with tool tips.
    setHeaderLabels({tr("Version"), tr("Size"), tr("Date"), tr("User"), tr("Parent"), tr("Deleted from"),
                     tr("Deleted"), QString(), QString()});
    headerItem()->setToolTip(7, tr("Commented"));
    headerItem()->setToolTip(8, tr("Published"));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setRootIsDecorated(false);
    // Without this policy the header does not emit customContextMenuRequested, and the slot
    // connected to it below would not run.
    header()->setContextMenuPolicy(Qt::CustomContextMenu);

    bool connect_result = connect(this, &QTreeWidget::currentItemChanged, this,
                                  [this](QTreeWidgetItem *current, QTreeWidgetItem *) { onCurrentItemChanged(current); });
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &QAbstractItemView::doubleClicked, this, &CVersionModel::onVersionOpen);
    ZQ_ASSERT(connect_result);
    connect_result = connect(header(), &QWidget::customContextMenuRequested, this,
                             &CVersionModel::onHeaderViewContextMenurequested);
    ZQ_ASSERT(connect_result);
    // Queued, so the refresh runs later from the event loop of this widget's thread and not in the
    // middle of the code that reported the change.
    connect_result = connect(CSwitchBoard::instance(), &CSwitchBoard::fileEntryChanged, this,
                             &CVersionModel::onFileEntryChanged, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    connect_result = connect(CSwitchBoard::instance(), &CSwitchBoard::versionEntryChanged, this,
                             &CVersionModel::onVersionEntryChanged, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
}

void CVersionModel::setFileID(quint32 fileID)
{
    // Rows are dropped only when the file changes. On a refresh with the same id they stay, and
    // with them the selection and the current row.
    if (fileID != m_CurrentFileID)
        clear();
    m_CurrentFileID = fileID;
    if (fileID == 0)
        return;

    const CDBFile file = sGuiItemCache()->getFile(fileID, true);
    if (!file.isValid()) {
        ZQ_ASSERT(file.isValid());
        return;
    }
    if (file.isDirectory())
        return;
    bool ok = false;
    const QList<CDBVersion> versions = CDBVersion::listByFile(fileID, AllVersions, &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        return;
    }
    if (versions.isEmpty())
        return;
    // Has to precede the work on the rows: they receive only ids from here and read everything
    // else through the cache in updateTexts.
    sGuiItemCache()->insertVersions(versions);
    const QMap<quint32, quint32> numbers = CDBVersion::mapByFile(fileID, &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        return;
    }
    CDBAPI api;
    // Both sets are read once for the whole file, so marking a row costs a set lookup and not a
    // query per version.
    const QSet<quint32> commented = versionIDsOf(api.getCommentsByFile(fileID));
    const QSet<quint32> published = versionIDsOf(api.getPublishedVersionsByFile(fileID));

    // Records which versions already have a row. With rows for 5 and 6 and versions 5, 6 and 7
    // read from the database, 5 and 6 get setState and only 7 gets a new row.
    QSet<quint32> listed;
    for (int row = 0; row < topLevelItemCount(); ++row) {
        auto *item = dynamic_cast<CVersionModelItem *>(topLevelItem(row));
        if (!item) {
            ZQ_ASSERT(item);
            return;
        }
        listed.insert(item->versionID());
        item->setState(numbers, commented.contains(item->versionID()), published.contains(item->versionID()));
    }
    for (const CDBVersion &version : versions) {
        if (listed.contains(version.getID()))
            continue;
        // The tree is passed along because the row fills its texts in its constructor, before
        // addTopLevelItem has made it part of the tree.
        addTopLevelItem(new CVersionModelItem(version.getID(), fileID, numbers, commented.contains(version.getID()),
                                              published.contains(version.getID()), this));
    }
}

// A single row of another class voids the whole result, so a caller gets either all selected ids
// or an empty list, which is also the answer when nothing is selected.
QList<quint32> CVersionModel::getSelectedVersionIDs() const
{
    QList<quint32> ids;
    for (QTreeWidgetItem *selected : selectedItems()) {
        auto *itm = dynamic_cast<CVersionModelItem *>(selected);
        if (!itm) {
            ZQ_ASSERT(itm);
            return QList<quint32>();
        }
        ids.append(itm->versionID());
    }
    return ids;
}

void CVersionModel::changeEvent(QEvent *event)
{
    // Sizes and dates are stored in the rows as finished text, so they have to be formatted again
    // when the locale changes.
    if (event->type() == QEvent::LocaleChange) {
        for (int row = 0; row < topLevelItemCount(); ++row) {
            auto *item = dynamic_cast<CVersionModelItem *>(topLevelItem(row));
            if (!item) {
                ZQ_ASSERT(item);
                break;
            }
            item->updateTexts();
        }
    }
    // Reached after the break above as well, so the base class sees the event whatever happens to
    // the rows.
    QTreeWidget::changeEvent(event);
}

void CVersionModel::onFileEntryChanged(CDBFile file)
{
    // The test for 0 keeps an entry with id 0 from matching while no file is shown. Passing the
    // current id makes setFileID refresh in place.
    if (m_CurrentFileID != 0 && file.getID() == m_CurrentFileID)
        setFileID(m_CurrentFileID);
}

void CVersionModel::onVersionEntryChanged(CDBVersion version)
{
    if (m_CurrentFileID != 0 && version.getFileID() == m_CurrentFileID)
        setFileID(m_CurrentFileID);
}

void CVersionModel::onCurrentItemChanged(QTreeWidgetItem *item)
{
    // There may be no current row any more, for example once the list has been emptied.
    if (!item)
        return;
    // The file is looked up for its space id, which showVersion needs beside the file and version
    // ids.
    const CDBFile file = sGuiItemCache()->getFile(m_CurrentFileID, true);
    if (!file.isValid()) {
        ZQ_ASSERT(file.isValid());
        return;
    }
    sMainFormBase()->sharedSpaceInfo()->showVersion(file.getSpaceID(), m_CurrentFileID,
                                                     item->data(0, Qt::UserRole).toUInt());
}

void CVersionModel::onHeaderViewContextMenurequested()
{
    CContextMenu::showHeaderContextMenu(model(), header());
}

// ---- the version actions ---------------------------------------------------------------------

void CVersionModel::onVersionOpen()
{
    openVersions(false);
}

void CVersionModel::onVersionOpenWith()
{
    openVersions(true);
}

// Splits the selection in two. If versions 11, 12 and 13 are selected and 12 is the file's current
// version in the file system, 12 is opened through the file tree's controller, while 11 and 13 are
// exported and their paths given to the trigger.
void CVersionModel::openVersions(bool withApplication)
{
    CGuiEventGroup group;
    QList<CPath> paths;
    bool openedInFolder = false;
    for (QTreeWidgetItem *item : selectedItems()) {
        if (!item) {
            ZQ_ASSERT(item);
            return;
        }
        const CDBVersion version = sGuiItemCache()->getVersion(item->data(0, Qt::UserRole).toUInt(), true);
        if (!version.isValid()) {
            ZQ_ASSERT(version.isValid());
            return;
        }
        const CDBFile file = sGuiItemCache()->getFile(version.getFileID(), true);
        if (!file.isValid()) {
            ZQ_ASSERT(file.isValid());
            return;
        }
        if (file.getCurrentVersionIDInFS() == version.getID()) {
            // The file itself, through the tree's own open (once).
            if (!openedInFolder) {
                if (withApplication)
                    sFileModelController()->onFileOpenWith();
                else
                    sFileModelController()->onFileOpen();
            }
            openedInFolder = true;
            continue;
        }
        CPath target;
        // exportVersion reports the path through target; a version for which it stays empty is not
        // passed to the trigger.
        group.exportVersion(version.getID(), target);
        if (!target.isEmpty())
            paths.append(target);
    }
    // Older versions open read-only: they are copies, not the file.
    CGuiEventsFinishedTrigger *trigger = withApplication
        ? static_cast<CGuiEventsFinishedTrigger *>(new CGuiEventsFinishedOpenFileWithApplicationTrigger(paths, true))
        : new CGuiEventsFinishedOpenFileTrigger(paths, true);
    handOver(group, tr("Restore Versions"), trigger);
}

void CVersionModel::onVersionDownload()
{
    // Asks the space manager for each version on its own, without an event group or progress
    // widget. Requests made for earlier rows stand even if a later row ends the loop.
    for (QTreeWidgetItem *item : selectedItems()) {
        if (!item) {
            ZQ_ASSERT(item);
            return;
        }
        const CDBVersion version = sGuiItemCache()->getVersion(item->data(0, Qt::UserRole).toUInt(), true);
        // A version without a resource id cannot be requested, so it is skipped and the rest of
        // the selection goes on.
        if (!version.isValid() || version.getResourceID().isEmpty())
            continue;
        sSpaceManager()->requestDownload(version.getResourceID(), version.getSpaceID());
    }
}

void CVersionModel::onGetSelectedVersionForCurrent()
{
    // Uses the current row and not the selection, since just one version can become current even
    // when several are selected.
    QTreeWidgetItem *item = currentItem();
    if (!item) {
        ZQ_ASSERT(item);
        return;
    }
    const quint32 versionID = item->data(0, Qt::UserRole).toUInt();
    if (versionID == 0) {
        ZQ_ASSERT(versionID != 0);
        return;
    }
    const CDBVersion version = sGuiItemCache()->getVersion(versionID, true);
    if (!version.isValid()) {
        ZQ_ASSERT(version.isValid());
        return;
    }
    // The file is not used further; the lookup only stops the action when the version's file
    // cannot be found.
    const CDBFile file = sGuiItemCache()->getFile(version.getFileID(), true);
    if (!file.isValid()) {
        ZQ_ASSERT(file.isValid());
        return;
    }
    CGuiEventGroup group;
    group.setCurrentVersion(versionID);
    handOver(group, tr("Make Version Current"));
}

void CVersionModel::onGetSelectedVersionForDelete()
{
    CGuiEventGroup group;
    for (QTreeWidgetItem *item : selectedItems()) {
        bool ok = false;
        // versionIDOf accepts null, so it may run before the null check. Either return below
        // leaves before handOver, and then no progress widget is created for the versions already
        // collected.
        const quint32 versionID = versionIDOf(item, &ok);
        if (!item) {
            ZQ_ASSERT(item);
            return;
        }
        if (!ok) {
            ZQ_ASSERT(ok);
            return;
        }
        group.deleteVersion(versionID);
    }
    handOver(group, tr("Delete Versions"));
}

void CVersionModel::onGetSelectedVersionForUnPublish()
{
    // One group for the whole selection, so that several versions share one progress widget.
    CGuiEventGroup group;
    for (QTreeWidgetItem *item : selectedItems()) {
        if (!item) {
            ZQ_ASSERT(item);
            return;
        }
        group.unpublishVersion(item->data(0, Qt::UserRole).toUInt());
    }
    handOver(group, tr("Unpublish Version"));
}
