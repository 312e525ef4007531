/*
 * Builds and sorts one row of the version list. A row keeps only ids, two marks and the map of
 * version numbers; updateTexts fetches the version and its file through the GUI item cache and
 * writes the icons, texts, tool tips and fonts from them. The constructor and setState both end in
 * updateTexts, so a row is filled as soon as it exists and rebuilt on each refresh. Sorting goes
 * back to the cached versions for most columns, because the displayed texts would give the wrong
 * order.
 */
#include "ZQ2DataModules/CVersionModelItem.h"

#include <QCoreApplication>
#include <QFont>

#include "ZQ2DataModules/CAppIcons.h"
#include "ZQ2DataModules/CGuiItemCache.h"
#include "ZQ2DataModules/CIconProvider.h"
#include "core/CGlobal.h"
#include "core/CUserManager.h"
#include "db/CDBVersionFlag.h"
#include "gui/CGuiHelper.h"
#include "misc/CGuiHelper.h"
#include "threading/logging/CLogStream.h"
#include "gui/PeerText.h"

namespace {
constexpr int CommentIconNumber = 142;
constexpr int PublishedIconNumber = 144;
constexpr int SizePrecision = 1;

// An invalid time gives empty text, so the deletion column stays blank for a version without a
// delete time.
QString localText(const QDateTime &time)
{
    return time.isValid() ? CGuiHelper::formatDateTime(time.toLocalTime()) : QString();
}
} // namespace

CVersionModelItem::CVersionModelItem(quint32 versionID, quint32 fileID, const QMap<quint32, quint32> &versionNumbers,
                                     bool hasComment, bool isPublished, QTreeWidget *treeWidget)
    : QTreeWidgetItem(QTreeWidgetItem::Type)
    , m_HasComment(hasComment)
    , m_IsPublished(isPublished)
    , m_VersionID(versionID)
    , m_FileID(fileID)
    , m_VersionNumbers(versionNumbers)
    , m_TreeWidget(treeWidget)
{
    updateTexts();
}

CVersionModelItem::~CVersionModelItem() = default;

// Rebuilds the texts even when map and marks are unchanged, because the version or file behind the
// ids may have changed in the cache.
void CVersionModelItem::setState(const QMap<quint32, quint32> &versionNumbers, bool hasComment, bool isPublished)
{
    if (m_VersionNumbers != versionNumbers)
        m_VersionNumbers = versionNumbers;
    m_HasComment = hasComment;
    m_IsPublished = isPublished;
    updateTexts();
}

// Returns a single overlay, so the order of the tests is the priority: a version both deleted and
// conflicted shows as deleted.
int CVersionModelItem::getOverlay(const CDBVersion &version, const CDBFile &file)
{
    const quint32 flags = version.getFlags();
    // Without the flag, a delete time counts only together with a deleter id; either one alone
    // does not mark the version as deleted.
    if ((flags & CDBVersionFlag::Deleted) || (version.getDeleteTime().isValid() && version.getDeleterID() != 0))
        return CAppIcons::OV_DELETED;
    if (flags & CDBVersionFlag::Conflicted)
        return CAppIcons::OV_CONFLICTED;
    // If version 12 is the one in the file system, a version 11 without the Archived flag is shown
    // as not available, while 12 itself gets no overlay.
    if (!(flags & CDBVersionFlag::Archived) && file.getCurrentVersionIDInFS() != version.getID())
        return CAppIcons::OV_NOT_AVAILABLE;
    return CAppIcons::OV_NONE;
}

QIcon CVersionModelItem::getStateIcon(const CDBVersion &version, const CDBFile &file)
{
    return sAppIcons()->getFileIcon(QString(), getOverlay(version, file));
}

// Unlike getOverlay this adds up all that applies: a version flagged Conflicted and Deleted but
// not Archived gets three lines. It looks at the flags alone, not at the delete time or at the
// version in the file system.
QVariant CVersionModelItem::getToolTip(const CDBVersion &version)
{
    const quint32 flags = version.getFlags();
    QStringList lines;
    if (flags & CDBVersionFlag::Conflicted)
        lines.append(QCoreApplication::translate("CVersionModelItem", "version is conflicted."));
    if (!(flags & CDBVersionFlag::Archived))
        lines.append(QCoreApplication::translate("CVersionModelItem", "version is not in cache."));
    if (flags & CDBVersionFlag::Deleted)
        lines.append(QCoreApplication::translate("CVersionModelItem", "version is deleted."));
    return lines.isEmpty() ? QVariant() : QVariant(lines.join(QLatin1Char('\n')));
}

void CVersionModelItem::updateTexts()
{
    // Written before the lookups that may return early, so the actions of CVersionModel find the
    // id even in a row whose texts could not be filled.
    setData(0, Qt::UserRole, uint(m_VersionID));
    const CDBVersion version = sGuiItemCache()->getVersion(m_VersionID, true);
    if (!version.isValid()) {
        ZQ_ASSERT(version.isValid());
        return;
    }
    const CDBFile file = sGuiItemCache()->getFile(m_FileID, true);
    if (!file.isValid()) {
        ZQ_ASSERT(file.isValid());
        return;
    }

    setIcon(0, getStateIcon(version, file));
    setText(0, QCoreApplication::translate("CVersionModel", "Version %1")
                   .arg(CGuiHelper::versionNumberText(version, m_VersionNumbers)));
    setText(1, CGuiHelper::sizeToString(version.getSize(), SizePrecision));
    setText(2, localText(version.getCreateTime()));
    setText(3, PeerText::displayForm(sUserManager()->getUserNameByDeviceID(version.getSpaceID(), version.getCreatorID())));
    // A parent id of 0 means there is no parent, so the cache is not asked and column 4 stays
    // empty.
    const CDBVersion parent = version.getParentVersionID() != 0
        ? sGuiItemCache()->getVersion(version.getParentVersionID(), true)
        : CDBVersion();
    setText(4, parent.isValid() ? CGuiHelper::versionNumberText(parent, m_VersionNumbers) : QString());
    setText(5, version.getDeleterID() != 0
                   ? PeerText::displayForm(sUserManager()->getUserNameByDeviceID(version.getSpaceID(), version.getDeleterID()))
                   : QString());
    setText(6, localText(version.getDeleteTime()));
    // An empty icon is set on purpose when the mark is absent, as it removes one left from an
    // earlier state.
    setIcon(7, m_HasComment ? sAppIcons()->getIcon(CommentIconNumber) : QIcon());
    setIcon(8, m_IsPublished ? sAppIcons()->getIcon(PublishedIconNumber) : QIcon());

    const QString toolTip = getToolTip(version).toString();
    QFont font;
    // Bold marks the version that is in the file system. The font is set again on each rebuild, so
    // a row loses its bold type when another version takes that place.
    font.setBold(file.getCurrentVersionIDInFS() == m_VersionID);
    // During construction the row is not yet in the tree, so the count comes from the tree passed
    // in; the row's own count covers only the columns that have data.
    const int columns = m_TreeWidget ? m_TreeWidget->columnCount() : columnCount();
    for (int column = 0; column < columns; ++column) {
        setToolTip(column, toolTip);
        setFont(column, font);
    }
}

bool CVersionModelItem::operator<(const QTreeWidgetItem &otherItem) const
{
    const auto *other = dynamic_cast<const CVersionModelItem *>(&otherItem);
    if (!other) {
        ZQ_ASSERT(&other);
        return false;
    }
    const CDBVersion mine = sGuiItemCache()->getVersion(m_VersionID, true);
    const CDBVersion theirs = sGuiItemCache()->getVersion(other->m_VersionID, true);
    if (!mine.isValid() || !theirs.isValid())
        return QTreeWidgetItem::operator<(otherItem);
    // A row outside a tree has no sort column and is compared by version number.
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    switch (column) {
    // Compares numbers, not texts, so 9 comes before 10. Between numbers 3 and 0 the 3 comes
    // first; if both are 0, the version ids decide.
    case 0: {
        const quint32 a = mine.getVersionNo();
        const quint32 b = theirs.getVersionNo();
        // A version without number never sorts before a numbered one.
        if ((a != 0) != (b != 0))
            return a != 0;
        if (a != 0)
            return a < b;
        return m_VersionID < other->m_VersionID;
    }
    case 1:
        return mine.getSize() < theirs.getSize();
    case 2:
        return mine.getCreateTime() < theirs.getCreateTime();
    case 4:
        // Orders by the parent's id and not by the number shown; versions without a parent have 0
        // and come first in ascending order.
        return mine.getParentVersionID() < theirs.getParentVersionID();
    case 6:
        return mine.getDeleteTime() < theirs.getDeleteTime();
    // False counts as less than true, so in ascending order rows without the mark come first; two
    // rows with the same mark are equal.
    case 7:
        return !m_HasComment && other->m_HasComment;
    case 8:
        return !m_IsPublished && other->m_IsPublished;
    default:
        // The two user name columns, 3 and 5, are left to the comparison of the base class.
        return QTreeWidgetItem::operator<(otherItem);
    }
}
