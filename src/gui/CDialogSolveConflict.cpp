/*
 * Shows the conflicted versions of a file in a flat list and turns the chosen row into a request
 * to make that version current. solveConflict() builds the dialog on the stack, and runs it
 * modally if fill() could read what the rows need. The version ID travels from fill() to
 * onAccept() as hidden data in column 0 of the row. The selection signal is connected before the
 * list is filled, so the preselected row is drawn bold as well.
 */
#include "gui/CDialogSolveConflict.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ZQ2DataModules/CAppIcons.h"
#include "app/GuiGlobal.h"
#include "core/CSpace.h"
#include "core/CSpaceHandle.h"
#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "gui/CGuiEventsProgressList.h"
#include "gui/CGuiHelper.h"
#include "gui/CMainFormBase.h"
#include "gui/CModalSeam.h"
#include "gui/FormBuilder.h"
#include "gui/GuiResources.h"
#include "gui/PeerText.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CGuiHelper.h"
#include "sync/CGenerateEvent.h"
#include "threading/logging/CLogStream.h"

namespace {

// The translation context is the form's name, not the class name that tr() would use; with another
// context the lookup would miss the catalogue entries and show the English source text.
QString translated(const char *text)
{
    return QCoreApplication::translate("DialogResolveConflict", text);
}

// Accepts null because the tree reports a null item when there was no current row before, or is
// none now.
void setRowBold(QTreeWidgetItem *item, bool bold)
{
    if (!item)
        return;
    for (int column = 0; column < item->columnCount(); ++column) {
        QFont font = item->font(column);
        font.setBold(bold);
        item->setFont(column, font);
    }
}

// The creation time as the list shows it; with its seconds where another row
// shares the minute (two devices of one member editing in the same minute).
QString creationText(const QDateTime &time, bool withSeconds)
{
    if (!withSeconds)
        return CGuiHelper::formatDateTime(time.toLocalTime());
    // Converted before the date is compared, since the day can change with the zone: 23:30 UTC is
    // already 00:30 of the next day at UTC+1.
    const QDateTime local = time.toLocalTime();
    // Takes the format by value because replace() edits it in place. The search is case-sensitive,
    // so the month stays as it is: "dd.MM.yyyy hh:mm" becomes "dd.MM.yyyy hh:mm:ss".
    const auto seconds = [](QString format) { return format.replace(QLatin1String("mm"), QLatin1String("mm:ss")); };
    if (local.date() == QDate::currentDate())
        return QCoreApplication::translate("CDateTimeHelper", "today %1")
            .arg(QLocale::system().toString(local.time(), seconds(CDateTimeHelper::timeFormat())));
    return QLocale::system().toString(local, seconds(CDateTimeHelper::dateTimeFormat(QLocale::ShortFormat)));
}

} // namespace

// Works in two steps: the Space maps the version's creator ID to a global device ID, and the user
// manager finds the device by that. A failure in either step gives an empty string, which fill()
// turns into the text for an unknown device.
QString CDialogSolveConflict::creatorDeviceName(const CDBVersion &version) const
{
    QString deviceGlobalID;
    {
        // The handle lives in its own block, so it is gone before the user manager is called
        // below.
        const CSpaceHandle space(sSpaceManager()->getSpace(version.getSpaceID(), 1, __FILE__, __LINE__));
        if (!space)
            return QString();
        deviceGlobalID = space->getDeviceGlobalIDByDeviceID(version.getCreatorID());
    }
    CUserDevice device;
    if (deviceGlobalID.isEmpty() || !userManager()->findDeviceByGlobalID(version.getSpaceID(), deviceGlobalID, device))
        return QString();
    return device.getDeviceName();
}

// Returns nothing: a caller can't tell a cancelled dialog from one that never opened because
// fill() failed.
void CDialogSolveConflict::solveConflict(const QList<CDBVersion> &versions, const CDBFile &file, QWidget *parent)
{
    CDialogSolveConflict dialog(versions, file, parent);
    if (dialog.fill())
        CModalSeam::exec(dialog);
}

CDialogSolveConflict::CDialogSolveConflict(const QList<CDBVersion> &versions, const CDBFile &file, QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
    , m_Versions(versions)
    , m_File(file)
{
    // Creates the widgets, so it has to come before the connections, which need existing senders.
    setupForm();
    bool connectionResult = connect(ui.pubnCancel, &QPushButton::clicked, this, &CDialogSolveConflict::onReject);
    ZQ_ASSERT(connectionResult);
    connectionResult = connect(ui.pubnAccept, &QPushButton::clicked, this, &CDialogSolveConflict::onAccept);
    ZQ_ASSERT(connectionResult);
    // Must be in place before fill(), whose setCurrentItem() relies on this slot to make the first
    // row bold.
    connectionResult = connect(ui.trwtConflictedVersions, &QTreeWidget::currentItemChanged, this,
                               &CDialogSolveConflict::onCurrentItemChanged);
    ZQ_ASSERT(connectionResult);
}

void CDialogSolveConflict::setupForm()
{
    initGuiResources();
    setObjectName(QStringLiteral("DialogResolveConflict"));
    resize(700, 400);
    setMinimumSize(480, 400);
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/images/logo/korvalink_icon.png")));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Besides returning the frame, the call sets the three label pointers, which retranslateForm()
    // and fill() use later.
    ui.frameHeader = FormBuilder::dialogHeader(this, "frameHeader", ui.lablConflictText, "lablConflictText",
                                               ui.lablFileName, "lablFileName", ui.lablIcon, "lablIcon",
                                               QStringLiteral(":/images/icons/images/file_conflict.png"));
    layout->addWidget(ui.frameHeader);

    ui.frameContent = new QFrame(this);
    ui.frameContent->setObjectName(QStringLiteral("frameContent"));
    auto *content = new QVBoxLayout(ui.frameContent);
    ui.trwtConflictedVersions = new QTreeWidget(ui.frameContent);
    ui.trwtConflictedVersions->setObjectName(QStringLiteral("trwtConflictedVersions"));
    ui.trwtConflictedVersions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui.trwtConflictedVersions->setDropIndicatorShown(false);
    ui.trwtConflictedVersions->setAlternatingRowColors(true);
    ui.trwtConflictedVersions->setRootIsDecorated(false);
    ui.trwtConflictedVersions->setItemsExpandable(false);
    ui.trwtConflictedVersions->setExpandsOnDoubleClick(false);
    // Keeps the rows in the order in which they are added, which is the order of the caller's
    // list.
    ui.trwtConflictedVersions->setSortingEnabled(false);
    // Has to agree with ColumnCount, the five header labels in retranslateForm() and the column
    // indexes 0 to 4 in fill().
    ui.trwtConflictedVersions->setColumnCount(5);
    ui.trwtConflictedVersions->header()->setDefaultSectionSize(80);
    ui.trwtConflictedVersions->header()->setHighlightSections(false);
    ui.trwtConflictedVersions->header()->setSortIndicatorShown(false);
    content->addWidget(ui.trwtConflictedVersions);
    layout->addWidget(ui.frameContent, 1);

    ui.WidgetFooter = new QWidget(this);
    ui.WidgetFooter->setObjectName(QStringLiteral("WidgetFooter"));
    ui.WidgetFooter->setFixedHeight(50);
    auto *footer = new QHBoxLayout(ui.WidgetFooter);
    footer->addStretch(1);
    ui.pubnAccept = new QPushButton(ui.WidgetFooter);
    ui.pubnAccept->setObjectName(QStringLiteral("pubnAccept"));
    ui.pubnCancel = new QPushButton(ui.WidgetFooter);
    ui.pubnCancel->setObjectName(QStringLiteral("pubnCancel"));
    footer->addWidget(ui.pubnAccept);
    footer->addWidget(ui.pubnCancel);
    layout->addWidget(ui.WidgetFooter);

    setTabOrder(ui.trwtConflictedVersions, ui.pubnAccept);
    setTabOrder(ui.pubnAccept, ui.pubnCancel);
    // Comes last because it writes to labels, tree and buttons that must exist by then.
    retranslateForm();
}

// Runs at setup and again on each language change. It sets the fixed texts and leaves the file
// name and the rows as fill() wrote them.
void CDialogSolveConflict::retranslateForm()
{
    setWindowTitle(translated("Resolve Conflict"));
    ui.lablConflictText->setText(
        translated("Two or more versions are conflicted.\nPlease choose which one of them will be current."));
    ui.trwtConflictedVersions->setHeaderLabels(
        { translated("Version"), translated("Size"), translated("User"), translated("Parent"), translated("Date") });
    ui.pubnAccept->setText(translated("Accept"));
    ui.pubnCancel->setText(translated("Cancel"));
}

// The return value repeats the asserted conditions, so where an assertion lets the program go on,
// fill() and onAccept() still stop at an invalid file or a directory.
bool CDialogSolveConflict::isSolvableFile() const
{
    ZQ_ASSERT(m_File.isValid());
    ZQ_ASSERT(!m_File.isDirectory());
    return m_File.isValid() && !m_File.isDirectory();
}

bool CDialogSolveConflict::fill()
{
    if (!isSolvableFile())
        return false;
    ui.lablFileName->setText(PeerText::displayForm(m_File.getName()));
    ui.trwtConflictedVersions->clear();

    bool ok = false;
    // Read once for the file and used for the number text of the versions and of their parents
    // alike.
    const QMap<quint32, quint32> numbers = CDBVersion::mapByFile(m_File.getID(), &ok);
    ZQ_ASSERT(ok);
    if (!ok)
        return false;

    // Counts how many versions share the same displayed text. Created at 10:05:12 and 10:05:40 on
    // one day, two versions both count under 10:05, giving 2, so both rows get seconds; a single
    // one at 10:07 counts 1 and stays short.
    QHash<QString, int> rowsOfMinute;
    for (const CDBVersion &version : qAsConst(m_Versions))
        ++rowsOfMinute[creationText(version.getCreateTime(), false)];

    for (const CDBVersion &version : m_Versions) {
        CDBVersion parent;
        // A parent ID of 0 means there is no parent: the database is not asked and the Parent cell
        // stays empty. A failed read ends the whole fill, even with earlier rows already in the
        // tree.
        if (version.getParentVersionID() != 0) {
            parent = CDBVersion::getByID(version.getParentVersionID(), &ok);
            ZQ_ASSERT(ok);
            if (!ok)
                return false;
        }
        // Created after the last early return of the loop, so no item is left without an owner;
        // the tree takes it over in addTopLevelItem().
        auto *item = new QTreeWidgetItem;
        item->setText(0, CGuiHelper::versionNumberText(version, numbers));
        item->setIcon(0, sAppIcons()->getFileIcon(QString(), version.isDeleted() ? CAppIcons::OV_DELETED
                                                                                  : CAppIcons::OV_CONFLICTED));
        // The ID that onAccept() reads back; column and role must be the same in both places.
        item->setData(0, Qt::UserRole, version.getID());
        item->setText(1, CGuiHelper::sizeToString(version.getSize(), 1));
        item->setText(2, PeerText::displayForm(
                             userManager()->getUserNameByDeviceID(version.getSpaceID(), version.getCreatorID())));
        item->setText(3, parent.isNull() ? QString() : CGuiHelper::versionNumberText(parent, numbers));
        const QString minute = creationText(version.getCreateTime(), false);
        item->setText(4, rowsOfMinute.value(minute) > 1 ? creationText(version.getCreateTime(), true) : minute);
        const QString device = creatorDeviceName(version);
        const QString madeOn = device.isEmpty() ? translated("Made on an unknown device.")
                                                : translated("Made on the device %1.").arg(PeerText::displayForm(device));
        // The text is escaped for rich text, so a device name containing "<" is shown literally
        // and not read as markup.
        for (int column = 0; column < ColumnCount; ++column)
            item->setToolTip(column, Qt::convertFromPlainText(madeOn));
        // Without flags a deleted version is listed but greyed out, and a click can't select it.
        item->setFlags(version.isDeleted() ? Qt::NoItemFlags : Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        ui.trwtConflictedVersions->addTopLevelItem(item);
        // Done after the row has joined the tree, because an item outside it can't become current.
        // If no ID matches, this loop preselects nothing.
        if (version.getID() == m_File.getCurrentVersionID())
            ui.trwtConflictedVersions->setCurrentItem(item);
    }
    return true;
}

void CDialogSolveConflict::onReject()
{
    reject();
}

// With no current row it returns before accept(), so the dialog stays open for a choice.
void CDialogSolveConflict::onAccept()
{
    if (!isSolvableFile())
        return;
    QTreeWidgetItem *item = ui.trwtConflictedVersions->currentItem();
    ZQ_ASSERT(item);
    if (!item)
        return;
    quint32 versionID = item->data(0, Qt::UserRole).toUInt();
    // toUInt() gives 0 for missing data; the file's present current version then takes its place.
    if (versionID == 0)
        versionID = m_File.getCurrentVersionID();
    // The change is described as an event group and handed to the main window's progress list; the
    // dialog closes afterwards without looking at a result.
    CGenerateEvent group;
    group.setCurrentVersion(versionID);
    sMainFormBase()->progressList()->createProgressWidget(group, sMainFormBase(), QString(), nullptr);
    accept();
}

// Takes bold from the old row and gives it to the new one, so at most one row stands out. On the
// first selection previous is null and setRowBold() ignores it.
void CDialogSolveConflict::onCurrentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous)
{
    setRowBold(previous, false);
    setRowBold(current, true);
}

void CDialogSolveConflict::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateForm();
    QDialog::changeEvent(event);
}
