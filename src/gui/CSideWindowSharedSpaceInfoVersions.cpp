// The Space pane's version page: per version with comments or a
// publication, a version header and the comment rows.

#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QUrl>

#include "ZQ2DataModules/CAppIcons.h"
#include "ZQ2DataModules/CGuiItemCache.h"
#include "core/CGlobal.h"
#include "core/CPublish.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "db/CDBGlobal.h"
#include "db/CDBQuery.h"
#include "gui/CElidedLabel.h"
#include "gui/CMainFormBase.h"
#include "gui/CMultiToolBox.h"
#include "gui/CMultiToolBoxButton.h"
#include "gui/CRotateImage.h"
#include "gui/CSideWindowSharedSpaceInfo.h"
#include "gui/CSideWindowVersionHeader.h"
#include "gui/CSideWindowVersionInfoCommentIndexWidget.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CHostTransfer.h"

namespace {
// Ids for sAppIcons()->getPixmap(), shown in a version header once a publication has finished or
// failed.
constexpr int IconPublished = 112;
constexpr int IconPublishFailed = 148;

// One comment copied out of the query. updateVersionInfo() collects these by version first,
// because the widgets are created in version order and not in the order of the query.
struct CCommentRow
{
    QDateTime created;
    quint32 creatorDeviceID = 0;
    QString comment;
};

struct CPublicationRow
{
    QString name;
    // Holds a CPublish phase once it is read from the query, and -1 until then.
    int phase = -1;
};
} // namespace

// Resolves the file to its current version and leaves the display to showVersion(). Both ids must
// be set, otherwise the page stays unchanged.
void CSideWindowSharedSpaceInfo::showFile(quint32 spaceID, quint32 fileID)
{
    if (!spaceID || !fileID) {
        ZQ_ASSERT(spaceID && fileID);
        return;
    }
    const CDBFile file = sGuiItemCache()->getFile(fileID);
    const CDBVersion version = sGuiItemCache()->getCurrentVersion(file);
    if (version.isValid()) {
        showVersion(spaceID, fileID, version.getID());
        return;
    }
    // A file without a version yet: its Space, no version page.
    showSpace(spaceID);
    // Set after showSpace(), which resets the file id to 0.
    m_FileID = fileID;
}

void CSideWindowSharedSpaceInfo::showVersion(quint32 spaceID, quint32 fileID, quint32 versionID)
{
    if (!spaceID || !fileID || !versionID) {
        ZQ_ASSERT(spaceID && fileID && versionID);
        return;
    }
    // Kept before the member is reset, to tell below whether another version is being shown.
    const quint32 previous = m_VersionID;
    m_SpaceID = spaceID;
    m_FileID = fileID;
    // Stays 0 while the Space is read again, and as long as it is 0 both entry slots return
    // without touching the version page.
    m_VersionID = 0;
    refresh();
    CMultiToolBox *box = ui()->tlbxViews;
    if (box->count() > PageVersion) {
        box->button(PageVersion)->setVisible(true);
        // A different version closes the other two pages, leaving the version page in front. The
        // same version shown again keeps the sections the user has opened since.
        if (versionID != previous) {
            box->closeIndex(PageSpace);
            box->closeIndex(PageMembers);
        }
        // toggleIndex() would close a page that is already open, hence the check.
        if (!box->isIndexOpen(PageVersion))
            box->toggleIndex(PageVersion);
    }
    // Has to be set before updateVersionInfo(), which takes the version to show from this member.
    m_VersionID = versionID;
    updateVersionInfo();
}

// Removes just the two kinds of widgets that updateVersionInfo() creates and keeps any other child
// of the group. findChildren() returns a list of its own, so deleting inside the loop does not
// disturb it, and a deleted widget also leaves its layout.
void CSideWindowSharedSpaceInfo::clearVersionWidgets()
{
    QGroupBox *group = ui()->grBxComments;
    for (QWidget *child : group->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<CSideWindowVersionHeader *>(child)
            || qobject_cast<CSideWindowVersionInfoCommentIndexWidget *>(child))
            delete child;
    }
}

// Rebuilds the page for the whole file of m_VersionID and not for that version alone. Comments and
// publications are first gathered in hashes keyed by version id, then one pass over the versions
// creates the widgets.
void CSideWindowSharedSpaceInfo::updateVersionInfo()
{
    Ui::frmKorvalinkMain *form = ui();
    const CDBVersion version = sGuiItemCache()->getVersion(m_VersionID);
    if (!version.isValid()) {
        ZQ_ASSERT(version.isValid());
        return;
    }
    const CDBFile file = sGuiItemCache()->getFile(version.getFileID());
    if (!file.isValid()) {
        ZQ_ASSERT(file.isValid());
        return;
    }
    form->lblSubline->setText(m_FileLineTemplate.arg(file.getName()));
    clearVersionWidgets();

    bool ok = false;
    // Maps version ids to the numbers shown in the headers. ok tells a failed read from a file
    // without versions.
    const QMap<quint32, quint32> numbers = CDBVersion::mapByFile(file.getID(), &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        return;
    }
    CDBAPI api;
    QHash<quint32, QList<CCommentRow>> comments;
    CDBQuery commentRows = api.getCommentsByFile(file.getID());
    while (commentRows.next()) {
        CCommentRow row;
        row.created = CDBGlobal::doubleToDateTime(commentRows.getDouble(QStringLiteral("CreateTime")), false);
        row.creatorDeviceID = commentRows.getUInt(QStringLiteral("CreatorID"));
        row.comment = commentRows.getString(QStringLiteral("Comment"));
        // The index operator creates the list at a version's first comment, so a key in the hash
        // means at least one comment. The order of the query is kept within a version.
        comments[commentRows.getUInt(QStringLiteral("VersionID"))].append(row);
    }
    QHash<quint32, CPublicationRow> publications;
    CDBQuery publicationRows = api.getPublishedVersionsByFile(file.getID());
    while (publicationRows.next()) {
        CPublicationRow row;
        row.name = publicationRows.getString(QStringLiteral("PublishName"));
        row.phase = publicationRows.getInt(QStringLiteral("PublishPhase"));
        // One publication is kept per version, and a later row replaces an earlier one.
        publications[publicationRows.getUInt(QStringLiteral("VersionID"))] = row;
    }

    QGroupBox *group = form->grBxComments;
    QList<quint32> versionIDs = numbers.keys();
    // The highest id comes first. With versions 3, 7 and 9, a comment on 7 and a publication of 3,
    // the page shows 7, then 3, and leaves out 9.
    std::sort(versionIDs.begin(), versionIDs.end(), std::greater<quint32>());
    for (quint32 versionID : versionIDs) {
        const bool published = publications.contains(versionID);
        if (!published && !comments.contains(versionID))
            continue;
        // Having the group as parent makes the header a direct child, which is how
        // clearVersionWidgets() finds it.
        auto *header = new CSideWindowVersionHeader(group);
        const bool connected =
            connect(header->lblPublic, &QLabel::linkActivated, this, &CSideWindowSharedSpaceInfo::onLinkActivated);
        ZQ_ASSERT(connected);
        header->groupBox->setTitle(tr("Version %1").arg(numbers.value(versionID)));
        // Bold marks the version present in the file system, which need not be the one the page
        // was opened for.
        if (versionID == file.getCurrentVersionIDInFS()) {
            QFont font = header->groupBox->font();
            font.setBold(true);
            header->groupBox->setFont(font);
        }
        // A header that exists only for its comments keeps the publication box hidden.
        header->grBxPublic->hide();
        if (published) {
            const CPublicationRow &row = publications[versionID];
            header->grBxPublic->show();
            // The phases come down to a running animation with a text, a link, a failure text, or
            // no text at all.
            switch (row.phase) {
            case CPublish::New:
            case CPublish::Downloading:
            case CPublish::Published:
                header->lblPublic->setText(tr("Publish in progress"));
                header->rotateImage()->start();
                break;
            case CPublish::PublishSynced: {
                const CDBVersion publishedVersion = sGuiItemCache()->getVersion(versionID);
                if (!publishedVersion.isValid()) {
                    ZQ_ASSERT(publishedVersion.isValid());
                    // The header is already a child of the group but not yet in its layout, so it
                    // would remain there unplaced if it were not deleted before leaving.
                    delete header;
                    return;
                }
                const QSharedPointer<CSpace> space =
                    sSpaceManager()->getSpace(file.getSpaceID(), 0, __FILE__, __LINE__);
                // Stays empty when the Space is not found, and onLinkActivated() then refuses the
                // link. Name and address go into the label's template through one arg() call, so a
                // "%2" inside the name remains plain text.
                QString url;
                if (space) {
                    CHostTransfer transfer;
                    url = transfer.getPublishedUrl(space->getSpaceURL(),
                                                   QString::fromLatin1(publishedVersion.getGlobalID()), row.name,
                                                   false, space->getSpaceServerFlags());
                }
                // The peer's name is text in our link, the URL one we built.
                header->lblPublic->setText(header->lblPublic->text().arg(
                    row.name.toHtmlEscaped(), QString::fromLatin1(QUrl(url).toEncoded()).toHtmlEscaped()));
                header->rotateImage()->stop();
                header->lblPublicIcon->setPixmap(sAppIcons()->getPixmap(IconPublished));
                break;
            }
            case CPublish::ToRemove:
            case CPublish::Removed:
            case CPublish::ToDelete:
                header->lblPublic->setText(tr("Unpublish in progress"));
                header->rotateImage()->start();
                break;
            case CPublish::RemoveSynced:
                header->lblPublic->clear();
                // The box was shown above for any publication, so it has to be hidden again once
                // the removal is complete.
                header->grBxPublic->hide();
                header->rotateImage()->stop();
                header->lblPublicIcon->setPixmap(QPixmap());
                break;
            case CPublish::DownloadFailed:
                header->lblPublic->setText(tr("Publish failed: version not available"));
                header->rotateImage()->stop();
                header->lblPublicIcon->setPixmap(sAppIcons()->getPixmap(IconPublishFailed));
                break;
            default:
                header->lblPublic->clear();
                header->rotateImage()->stop();
                header->lblPublicIcon->setPixmap(QPixmap());
                break;
            }
        }
        // Added before its comments, since the layout order is what places each comment below its
        // version.
        group->layout()->addWidget(header);
        // value() gives an empty list for a published version without comments and adds nothing to
        // the hash.
        for (const CCommentRow &row : comments.value(versionID)) {
            auto *commentRow = new CSideWindowVersionInfoCommentIndexWidget(row.comment, file.getSpaceID(),
                                                                            row.creatorDeviceID, row.created, group);
            // Links in comments open only through the scheme check.
            const bool linked = connect(commentRow->lblComment, &QLabel::linkActivated, this,
                                        &CSideWindowSharedSpaceInfo::onLinkActivated);
            ZQ_ASSERT(linked);
            group->layout()->addWidget(commentRow);
        }
    }
}

void CSideWindowSharedSpaceInfo::onVersionEntryChanged(CDBVersion entry)
{
    // Without a shown version the id is 0 and the entry is ignored.
    if (m_VersionID && entry.getID() == m_VersionID)
        updateVersionInfo();
}

// Moves the page on when the shown file gets a new current version: with version 7 shown and 9 now
// current, m_VersionID becomes 9 and the page is rebuilt.
void CSideWindowSharedSpaceInfo::onFileEntryChanged(CDBFile entry)
{
    if (entry.getSpaceID() != m_SpaceID || !m_VersionID)
        return;
    const CDBVersion shown = sGuiItemCache()->getVersion(m_VersionID);
    // The shown version must belong to the changed file. Other files of the same Space pass the
    // first check and end here.
    if (!shown.isValid() || shown.getFileID() != entry.getID())
        return;
    const CDBVersion current = sGuiItemCache()->getCurrentVersion(entry);
    if (!current.isValid())
        return;
    m_VersionID = current.getID();
    updateVersionInfo();
}

void CSideWindowSharedSpaceInfo::onLinkActivated(QString url)
{
    // Strict mode makes wrongly encoded input an invalid URL instead of repairing it. Addresses
    // written by updateVersionInfo() are percent-encoded ASCII, so toLatin1() does not alter them.
    const QUrl target = QUrl::fromEncoded(url.toLatin1(), QUrl::StrictMode);
    const QString scheme = target.scheme().toLower();
    // Only http and https reach the desktop's handler. Another scheme, such as file, or a link
    // without one is logged and dropped.
    if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        ZQ_WARNING << "A link with the scheme" << scheme << "is not opened";
        return;
    }
    QDesktopServices::openUrl(target);
}
