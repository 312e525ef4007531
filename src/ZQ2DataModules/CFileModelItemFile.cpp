/*
 * Answers the view's questions about one file: texts, icon, sort order and filter match. Apart
 * from the version text, the content is not stored here: a question starts from the file ID, takes
 * the file row from the GUI item cache and, where needed, the version through getShownVersion().
 * When that version is not cached, the versions of sibling files are read in one statement first,
 * so that drawing a folder does not cost a statement per row. The constructor registers the item
 * with the model and the destructor withdraws it, so the model has to outlive its items.
 */
#include "ZQ2DataModules/CFileModelItemFile.h"

#include <QCoreApplication>

#include "ZQ2DataModules/CAppIcons.h"
#include "ZQ2DataModules/CFileModel.h"
#include "ZQ2DataModules/CFileModelItemSpace.h"
#include "ZQ2DataModules/CFileModelItemTempFile.h"
#include "ZQ2DataModules/CGuiItemCache.h"
#include "core/CHistory.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBQuery.h"
#include "db/CDBVersionFlag.h"
#include "gui/CGuiHelper.h"
#include "gui/PeerText.h"
#include "misc/CTextHelpers.h"
#include "threading/logging/CLogStream.h"

namespace {
// A batch holds at most this many ids plus one.
constexpr int BatchLimit = 500;
// Shared by the file items of all models; grows by one per batch statement and is not reset here.
int s_BatchCount = 0;
int s_LastBatchSize = 0;
} // namespace

// The base constructor has to set m_Model before this body runs. This class does not change the ID
// afterwards, so the destructor withdraws the same pair that was registered here.
CFileModelItemFile::CFileModelItemFile(quint32 spaceID, CFileModel *model, bool trashed, quint32 fileID)
    : CFileModelItemBase(spaceID, model, trashed)
{
    m_FileID = fileID;
    m_Model->addItemEntry(m_FileID, this);
}

CFileModelItemFile::~CFileModelItemFile()
{
    m_Model->removeItemEntry(m_FileID, this);
}

int CFileModelItemFile::batchCount()
{
    return s_BatchCount;
}

int CFileModelItemFile::lastBatchSize()
{
    return s_LastBatchSize;
}

int CFileModelItemFile::getType() const
{
    return FILE_ITEM;
}

// Walks the parent's children from the first one, collects the version IDs the cache lacks and
// reads them together. Needs a parent. The calling item gets no precedence: in a folder of 2000
// files without cached versions the first 501 are batched, and an item further down is served by
// the last lookup in getShownVersion().
void CFileModelItemFile::preloadSiblingVersions()
{
    CGuiItemCache *cache = sGuiItemCache();
    QList<quint32> batch;
    for (CFileModelItemBase *sibling : parent()->children()) {
        if (sibling->getType() != FILE_ITEM)
            continue;
        const quint32 fileID = sibling->fileID();
        // An ID of 0 gives up the whole batch, not just this sibling; the caller still looks up
        // its own version.
        if (fileID == 0) {
            ZQ_ASSERT(fileID);
            return;
        }
        const CDBFile file = cache->getFile(fileID, false);
        if (file.isNull())
            continue;
        // Has to pick the same version that is shown: with 12 in the Space folder and 15 current,
        // 12 is read; with 0 in the Space folder, 15. Batching the other one would fill the cache
        // without helping the display.
        const quint32 versionID =
            file.getCurrentVersionIDInFS() != 0 ? file.getCurrentVersionIDInFS() : file.getCurrentVersionID();
        // Skipping cached versions lets a later batch reach the siblings past the limit, since the
        // walk starts over at the first child.
        if (versionID != 0 && !cache->hasVersion(versionID))
            batch.append(versionID);
        // Tested after the append, so the 501st ID still goes in before the loop ends.
        if (batch.size() > BatchLimit)
            break;
    }
    if (batch.isEmpty())
        return;
    // Counted before the read, so a failed statement counts too.
    ++s_BatchCount;
    s_LastBatchSize = batch.size();
    CDBAPI api;
    CDBQuery query = api.getVersionsByIDs(batch);
    bool ok = false;
    const QList<CDBVersion> versions = CDBVersion::listFromQuery(query, &ok);
    if (ok)
        cache->insertVersions(versions);
}

// Tries the cache, then the batch read, then a lookup for this file alone. The last step also
// serves an item without parent, one beyond the batch limit and a failed batch. The result can
// still be null, so callers have to test it.
CDBVersion CFileModelItemFile::getShownVersion(const CDBFile &file)
{
    if (file.isNull())
        return CDBVersion();
    const CDBVersion cached = sGuiItemCache()->getCurrentVersion(file, false);
    if (!cached.isNull())
        return cached;
    if (parent())
        preloadSiblingVersions();
    return sGuiItemCache()->getCurrentVersion(file, true);
}

// A null row is no error when checkDBConsistency() explains it: the texts are then empty.
// Otherwise the assertion fires and the cell gets an invalid QVariant. needVersion() is called
// just in the branches that use the version, so tooltip, colour and alignment questions do not set
// off a batch read.
QVariant CFileModelItemFile::data(int column, int role)
{
    const CDBFile itm = sGuiItemCache()->getFile(m_FileID, true);
    if (itm.isNull() && !checkDBConsistency(m_FileID)) {
        ZQ_ASSERT(itm.isValid() || checkDBConsistency(m_FileID));
        return QVariant();
    }
    const int delayBits = m_Model->getDelayInfo(this).delayType;
    // The shown version, or false when an inconsistent database forbids an answer.
    CDBVersion version;
    const auto needVersion = [&]() {
        version = getShownVersion(itm);
        if (version.isNull() && !checkDBConsistency(m_FileID)) {
            ZQ_ASSERT(version.isValid() || checkDBConsistency(m_FileID));
            return false;
        }
        return true;
    };
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case 0:
            // Names come from peers: drawn so that nothing in them hides or
            // reorders the rest.
            return PeerText::displayForm(itm.getName());
        case 1:
            if (!needVersion())
                return QVariant();
            return version.isNull() ? QString() : CGuiHelper::sizeToString(version.getSize(), 1);
        case 2:
            if (!needVersion())
                return QVariant();
            if (m_Trashed)
                return itm.isNull() ? QString() : CGuiHelper::formatDateTime(itm.getTrashTime().toLocalTime());
            return version.isNull() ? QString() : CGuiHelper::formatDateTime(version.getCreateTime().toLocalTime());
        case 3:
            if (!needVersion())
                return QVariant();
            // The trasher is named by the file row, so a trashed file may lack a version here.
            if (itm.isNull() || (!m_Trashed && version.isNull()))
                return QString();
            return PeerText::displayForm(sUserManager()->getUserNameByDeviceID(
                itm.getSpaceID(), m_Trashed ? itm.getTrasherID() : version.getCreatorID()));
        case 4: {
            if (!needVersion())
                return QVariant();
            if (itm.isNull())
                return QString();
            bool ok = false;
            // The size of this map is the number after the slash: three entries end the text in "/
            // 3". The text is kept for getVersionText(), so that sorting by this column need not
            // build the map at each comparison.
            const QMap<quint32, quint32> numbers = CDBVersion::mapByFile(m_FileID, &ok);
            if (!ok) {
                ZQ_ASSERT(ok);
                return QVariant();
            }
            m_VersionText = QCoreApplication::translate("CFileModelItemFile", "%1 / %2")
                                .arg(CGuiHelper::versionNumberText(version, numbers))
                                .arg(numbers.size());
            return m_VersionText;
        }
        case 5:
            return itm.isNull() ? QString() : CGuiHelper::permissionsToString(itm.getPermissions());
        case 6:
            return itm.isNull() ? QString() : CGuiHelper::attributesToString(itm.getAttributes());
        default:
            return QVariant();
        }
    case Qt::DecorationRole:
        if (column != 0 || !needVersion())
            return QVariant();
        return sAppIcons()->getFileIcon(itm.getName(), getOverlay(version, itm, delayBits));
    case Qt::ToolTipRole:
        return statusToolTip(itm, delayBits);
    case Qt::TextAlignmentRole:
        return alignment(column);
    case Qt::ForegroundRole:
        return statusColor(itm);
    case CFileModel::ItemTypeRole:
        return FILE_ITEM;
    case CFileModel::SpaceIDRole:
        return m_SpaceID;
    case CFileModel::FileIDRole:
        return m_FileID;
    case CFileModel::CurrentVersionIDRole:
        return itm.getCurrentVersionID();
    case CFileModel::VersionIDRole:
        if (!needVersion())
            return QVariant();
        return version.getID();
    default:
        return QVariant();
    }
}

// The first match wins, so the order of the tests is the priority. Bits 0x5 give OV_DELAYED, as
// 0x4 comes before everything; bits 0x3 give OV_IN_PROCESS, unless the version is unconfirmed or
// in conflict. CFileModelItemFolder::data() tests the bits in another order.
int CFileModelItemFile::getOverlay(const CDBVersion &version, const CDBFile &file, int delayBits)
{
    if (delayBits & 0x4)
        return CAppIcons::OV_DELAYED;
    // Unconfirmed covers two cases, version number 0 and a delayed upload. FT_Upload in
    // matchesFilter() tests the same two, so change them together.
    if (!version.isNull() && version.getVersionNo() == 0)
        return CAppIcons::OV_UNCONFIRMED;
    if (!version.isNull() && !version.getResourceID().isEmpty() && sHistory()->isUploadDelayed(version.getResourceID()))
        return CAppIcons::OV_UNCONFIRMED;
    if (file.getFlags() & CDBFileFlag::VersionConflict)
        return CAppIcons::OV_CONFLICTED;
    if (delayBits & 0x2)
        return CAppIcons::OV_IN_PROCESS;
    if (delayBits & 0x1)
        return CAppIcons::OV_LOCKED;
    if (!version.isNull() && version.isDeleted())
        return CAppIcons::OV_DELETED;
    if (!file.isNull() && !file.isTrashed() && file.getCurrentVersionIDInFS() == 0)
        return CAppIcons::OV_NOT_AVAILABLE;
    return CAppIcons::OV_NONE;
}

QString CFileModelItemFile::getPath()
{
    const CDBFile file = sGuiItemCache()->getFile(m_FileID, true);
    return file.isNull() ? QString() : file.getPath();
}

QString CFileModelItemFile::getName()
{
    const CDBFile file = sGuiItemCache()->getFile(m_FileID, true);
    return file.isNull() ? QString() : file.getName();
}

qint64 CFileModelItemFile::getSize()
{
    const CDBFile file = sGuiItemCache()->getFile(m_FileID, true);
    if (m_FileID == 0 || file.isNull() || file.isDirectory())
        return 0;
    const CDBVersion version = getShownVersion(file);
    return version.isNull() ? 0 : version.getSize();
}

// Chooses between trash time and version time by the same rule as the text of column 2, so sorting
// and display agree.
QDateTime CFileModelItemFile::getDateTime()
{
    const CDBFile file = sGuiItemCache()->getFile(m_FileID, true);
    if (m_FileID == 0 || file.isNull() || file.isDirectory())
        return QDateTime();
    const CDBVersion version = getShownVersion(file);
    if (version.isNull())
        return QDateTime();
    return (m_Trashed ? file.getTrashTime() : version.getCreateTime()).toLocalTime();
}

CPath CFileModelItemFile::fileSysPath()
{
    const CDBFile itm = sGuiItemCache()->getFile(m_FileID, true);
    if (itm.isNull()) {
        ZQ_ASSERT(itm.isValid());
        return CPath();
    }
    return childOfParentPath(itm.getName());
}

void CFileModelItemFile::fetchChildren()
{
}

bool CFileModelItemFile::isExpandable()
{
    return false;
}

void CFileModelItemFile::refresh()
{
    m_Model->itemChanged(this);
}

// data() fills m_VersionText as a side effect; an empty result is tried again at the next call.
QString CFileModelItemFile::getVersionText()
{
    if (m_VersionText.isEmpty())
        m_VersionText = data(4, Qt::DisplayRole).toString();
    return m_VersionText;
}

// Equal values give false both ways, as a sort needs. A folder fails the type mask (16 & 160 is 0)
// and is compared by displayed text, so the switch is reached by files and temporary files alone.
bool CFileModelItemFile::lessThan(CFileModelItemBase *other, int column)
{
    if (!other) {
        ZQ_ASSERT(other);
        return false;
    }
    const auto compareTexts = [&]() {
        return naturalCompare(data(column, Qt::DisplayRole).toString(), other->data(column, Qt::DisplayRole).toString())
            < 0;
    };
    if ((other->getType() & (FILE_ITEM | TEMP_FILE_ITEM)) == 0)
        return compareTexts();
    auto *itm = dynamic_cast<CFileModelItemFile *>(other);
    auto *tmp_itm = dynamic_cast<CFileModelItemTempFile *>(other);
    if (!itm && !tmp_itm) {
        ZQ_ASSERT(((itm) || (tmp_itm)));
        return false;
    }
    // Sizes and dates are compared as values, because their formatted texts need not sort in the
    // same order.
    switch (column) {
    case 1:
        return getSize() < other->getSize();
    case 2:
        return getDateTime() < other->getDateTime();
    case 4:
        if (itm)
            return naturalCompare(getVersionText(), itm->getVersionText()) < 0;
        return compareTexts();
    default:
        return compareTexts();
    }
}

// Apart from FT_Explicit, a filter kind needs both its own condition and a matching name. An empty
// text passes containsText(), which leaves the condition to decide. FT_All and unknown kinds end
// in the default and match.
bool CFileModelItemFile::matchesFilter(int filterType, const QString &text)
{
    const CDBFile itm = sGuiItemCache()->getFile(m_FileID, true);
    const QString name = getName();
    CDBAPI api;
    switch (filterType) {
    case FT_Explicit: {
        CFileModelItemSpace *space = getSpaceItem();
        const QString spaceName = space ? space->data(0, Qt::DisplayRole).toString() : QString();
        // Matched over the joined text, so a search may run across the border between folder path
        // and name.
        return containsText(spaceName + getPath() + name, text);
    }
    case FT_Delayed:
        return m_Model->getDelayedBitsBelow(this, text) != 0 && containsText(name, text);
    case FT_Upload: {
        if (!containsText(name, text))
            return false;
        const CDBVersion version = getShownVersion(itm);
        if (m_FileID != 0 && !itm.isNull() && !version.isNull() && version.getVersionNo() == 0)
            return true;
        return !version.isNull() && !version.getResourceID().isEmpty()
            && sHistory()->isUploadDelayed(version.getResourceID());
    }
    case FT_Conflicts:
        // Wider than the OV_CONFLICTED overlay, which looks at VersionConflict alone: a file with
        // just NameConflict passes here without that icon.
        return !itm.isNull()
            && (itm.getFlags() & (CDBFileFlag::NameConflict | CDBFileFlag::VersionConflict | CDBFileFlag::InvalidPathName))
            && containsText(name, text);
    case FT_Published: {
        CDBQuery query = api.getPublishedVersionsByFile(m_FileID);
        // A query that is not active counts as no match.
        return query.isActive() && query.next() && containsText(name, text);
    }
    case FT_Comments: {
        CDBQuery query = api.getCommentsByFile(m_FileID);
        return query.isActive() && query.next() && containsText(name, text);
    }
    case FT_Missing:
        return !m_Trashed && !itm.isNull() && itm.getCurrentVersionIDInFS() == 0 && containsText(name, text);
    default:
        return true;
    }
}
