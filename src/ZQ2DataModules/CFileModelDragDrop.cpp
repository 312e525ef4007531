// The file tree's drag and drop and its clipboard: what a drop or paste
// onto a Space, folder or Trash row does.

#include "ZQ2DataModules/CFileModel.h"
#include "ZQ2DataModules/CGuiEventGroup.h"

#include <QUrl>

#include "ZQ2DataModules/CFileMimeData.h"
#include "ZQ2DataModules/CFileModelItemFolder.h"
#include "ZQ2DataModules/CFileModelItemSpace.h"
#include "app/CCopyDialog.h"
#include "app/GuiGlobal.h"
#include "core/CGlobal.h"
#include "core/CRightMap.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "gui/CGuiEventsProgressList.h"
#include "gui/CMainFormBase.h"
#include "sync/CGenerateEvent.h"
#include "threading/logging/CLogStream.h"

namespace {

// Rows that are shown in the tree, in the Trash or not.
constexpr int VisibleRows = 21;

// Outside data is imported only as local files named by a plain file URL.
QList<QUrl> localFileUrls(const QList<QUrl> &urls)
{
    QList<QUrl> result;
    for (const QUrl &url : urls)
        if (url.isLocalFile() && url.host().isEmpty() && !url.toLocalFile().isEmpty())
            result.append(url);
    return result;
}

// The row kinds that can take a drop at all. The import of outside files narrows this further by
// refusing the Trash.
bool isFolderLike(int type)
{
    return type == CFileModelItemBase::SPACE_ITEM || type == CFileModelItemBase::FOLDER_ITEM
        || type == CFileModelItemBase::TRASH_ITEM;
}

} // namespace

QStringList CFileModel::mimeTypes() const
{
    return {CFileMimeData::FileDataFormat, CFileMimeData::UriListFormat};
}

// A drag carries file ids without URLs; those are added only when createMimeData is called with
// true.
QMimeData *CFileModel::mimeData(const QModelIndexList &indexes) const
{
    return createMimeData(indexes, false);
}

// The caller owns the returned object. The result is null for an empty index list and also when
// one index has no item, so a partial selection is never handed out.
CFileMimeData *CFileModel::createMimeData(const QModelIndexList &indexes, bool withUrls) const
{
    if (indexes.isEmpty())
        return nullptr;
    auto *data = new CFileMimeData;
    QList<QUrl> urls;
    for (const QModelIndex &index : indexes) {
        // A selected row can supply one index for each column. Counting column 0 alone adds its id
        // once.
        if (!index.isValid() || index.column() != 0)
            continue;
        CFileModelItemBase *toMove = getItem(index);
        if (!toMove) {
            ZQ_ASSERT(toMove);
            delete data;
            return nullptr;
        }
        data->appendFileID(toMove->fileID());
        if (withUrls) {
            // A row without a path still contributes its id; only its URL is missing.
            const CPath path = toMove->fileSysPath();
            if (!path.isEmpty())
                urls.append(QUrl::fromLocalFile(path.toString()));
        }
    }
    // The content is a mere marker: handleDrop tests for the presence of the format, and the ids
    // travel inside the object itself.
    data->setData(CFileMimeData::FileDataFormat, QByteArray("1"));
    if (withUrls)
        data->setUrls(urls);
    return data;
}

bool CFileModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                              const QModelIndex &parent)
{
    // The position between siblings has no effect; what counts is the parent that receives the
    // drop.
    Q_UNUSED(row)
    return handleDrop(parent, data, action, column);
}

// Chooses between two routes. Data in the tree's own format goes to dropFileData as ids, and
// anything else is treated as outside files to be copied in. The own format is tested first
// because such data may carry URLs as well.
bool CFileModel::handleDrop(const QModelIndex &parent, const QMimeData *mimeData, Qt::DropAction action, int column)
{
    if (!mimeData) {
        ZQ_ASSERT(mimeData);
        return false;
    }
    if (!parent.isValid())
        return false;
    // An ignored drop counts as handled and returns before the target is looked at.
    if (action == Qt::IgnoreAction)
        return true;
    if (column >= columnCount(parent))
        return false;
    CFileModelItemBase *parentItem = getItem(parent);
    if (!parentItem) {
        ZQ_ASSERT(parentItem);
        return false;
    }

    if (mimeData->hasFormat(CFileMimeData::FileDataFormat)) {
        // The ids are members of the object, so the format name alone is not enough: data that is
        // not a CFileMimeData is refused.
        const auto *fileData = qobject_cast<const CFileMimeData *>(mimeData);
        if (!fileData) {
            ZQ_ASSERT(fileData);
            return false;
        }
        dropFileData(parentItem, fileData, action);
        return true;
    }

    const QList<QUrl> urls = localFileUrls(mimeData->urls());
    if (urls.isEmpty())
        return false;
    // Outside files cannot land in the Trash, neither on its row nor in a folder that lies in it.
    const int type = parentItem->getType();
    if (type == CFileModelItemBase::TRASH_ITEM || !isFolderLike(type) || parentItem->isTrashed())
        return false;
    // Importing needs the eFileChange right in the target Space. A failed lookup refuses the drop
    // just as a missing right does.
    quint32 rights = 0;
    if (!sSpaceManager()->getLocalUserRights(parentItem->spaceID(), rights) || !(rights & CRightMap::eFileChange))
        return false;
    CMainFormBase *window = sMainFormBase();
    window->progressList()->startProgressWidget(
        new CCopyDialog(urls, dynamic_cast<CFileModelItemFolder *>(parentItem), window));
    return true;
}

// Collects first and starts afterwards: moves gather in one event group, copies in one list of
// URLs, and both are handed over after the loop. A refusal at any row therefore stops the rows
// before it too. If rows 4, 5 and 6 are dropped on folder 5, row 5 returns false and the move of 4
// is not started.
bool CFileModel::dropFileData(CFileModelItemBase *parentItem, const CFileMimeData *fileData, Qt::DropAction action)
{
    if (!parentItem) {
        ZQ_ASSERT(parentItem);
        return false;
    }
    if (!fileData) {
        ZQ_ASSERT(fileData);
        return false;
    }
    const int parentItemType = parentItem->getType();
    if (parentItemType == CFileModelItemBase::SPACE_ROOT) {
        ZQ_ASSERT(parentItemType != CFileModelItemBase::SPACE_ROOT);
        return false;
    }
    if (!isFolderLike(parentItemType)) {
        ZQ_ASSERT(false);
        return false;
    }
    CFileModelItemSpace *spaceItem = parentItem->getSpaceItem();
    if (!spaceItem) {
        ZQ_ASSERT(spaceItem);
        return false;
    }
    // A target outside the Trash must have a path that is not too long; a trashed one is exempt
    // from this test.
    if (!parentItem->isTrashed()) {
        const CPath targetPath = parentItem->fileSysPath();
        if (targetPath.isEmpty() || targetPath.isTooLong(true))
            return false;
    }

    bool ok = false;
    CDBAPI api;
    CDBQuery query = api.getFilesByIDs(fileData->fileIDs(), CDBFileFlag().getSqlList(VisibleRows));
    // With an inactive query ok stays false and the list is empty, so the loop is skipped and the
    // check after it decides.
    const QList<CDBFile> rows = query.isActive() ? CDBFile::listFromQuery(query, &ok) : QList<CDBFile>();

    CGuiEventGroup group;
    QList<QUrl> urls;
    for (const CDBFile &row : rows) {
        if (!ok || !row.isValid())
            return false;
        // A folder cannot be dropped onto itself.
        if (row.getID() == parentItem->fileID())
            return false;
        // Moves stay within one Space; copies may cross Spaces.
        if (action == Qt::MoveAction && row.getSpaceID() != parentItem->spaceID())
            return false;
        if (action == Qt::CopyAction) {
            CFileModelItemBase *rowSpace = findSpaceItem(row.getSpaceID());
            // Unlike the refusals above, this skips just the one row and lets the others be
            // copied.
            if (parentItem->isTrashed() || row.isTrashed() || !rowSpace)
                continue;
            // Names join the Space root one component at a time.
            const CPath root = rowSpace->fileSysPath();
            CPath mimeDataPath = root;
            for (const QString &element : CGenerateEvent::pathOf(row).getElements(true))
                mimeDataPath = mimeDataPath.childPath(element);
            if (root.isEmpty() || mimeDataPath.isEmpty()) {
                ZQ_ASSERT(!mimeDataPath.isEmpty());
                return false;
            }
            // The path is normalized before the comparison, so the form that is checked is the
            // same one that goes into the URL.
            mimeDataPath.normalize();
            if (!mimeDataPath.isSubPath(root, Qt::CaseSensitive)) {
                ZQ_WARNING << "copied file" << row.getID() << "lies outside its Space:" << mimeDataPath.toString();
                continue;
            }
            urls.append(QUrl::fromLocalFile(mimeDataPath.toString()));
        } else if (action == Qt::MoveAction) {
            // The mode depends on the target alone: a trashed parent gives TM_ToTrash, any other
            // TM_FromTrash.
            group.move(row.getID(), parentItem->fileID(), QString(),
                       parentItem->isTrashed() ? CGenerateEvent::TM_ToTrash : CGenerateEvent::TM_FromTrash);
        }
    }
    // A failed read is accepted only if there were no ids to read.
    if (!ok && !fileData->fileIDs().isEmpty())
        return false;

    CMainFormBase *window = sMainFormBase();
    CGuiEventsProgressList *list = window->progressList();
    if (!urls.isEmpty())
        list->startProgressWidget(new CCopyDialog(urls, dynamic_cast<CFileModelItemFolder *>(parentItem), window));
    // This also runs after a pure copy, when the group holds no moves; the copy itself belongs to
    // the CCopyDialog started above.
    list->createProgressWidget(group, window, action == Qt::MoveAction ? tr("Move Files") : tr("Copy Files"), nullptr);
    return true;
}
