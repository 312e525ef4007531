/*
 * Takes servers, users and chosen Spaces back from backup files and reports the outcome in a
 * message frame. exec reads the files into three member collections, builds the table of Spaces
 * only if none of them failed, and then runs the modal loop. The two check boxes and the ticks in
 * the table decide whether the import button is enabled, and onImport passes the chosen parts to
 * CBackup. The table items themselves hold the choice: getSelectedSpaces reads their flags and
 * check marks back and finds the record in m_SpacesData through the global ID stored in the name
 * item.
 */
#include "gui/dialogs/CDialogImportBackups.h"

#include <QDir>
#include <QHeaderView>
#include <QMessageBox>
#include <QTableWidgetItem>
#include <algorithm>

#include "ZQ2DataModules/CAppIcons.h"
#include "core/CSpaceManager.h"
#include "gui/CGuiHelper.h"
#include "gui/CModalSeam.h"
#include "gui/StyleSheetSections.h"
#include "threading/logging/CLogStream.h"

namespace {

const int SpaceIconNumber = 224;

} // namespace

CDialogImportBackups::CDialogImportBackups(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    uiDialogImportBackups.setupUi(this);
    uiDialogImportBackups.frameErrors->setStyleSheet(
        StyleSheetSections::styleSheet({ QStringLiteral("ErrorsFrameBackground") }));
    // Error texts contain file names, so the label takes them as plain text; otherwise markup
    // characters in a name could be rendered.
    uiDialogImportBackups.lblImportErrors->setTextFormat(Qt::PlainText);
    m_MessageFrame.setWidgets(uiDialogImportBackups.frameErrors, uiDialogImportBackups.lblImportErrors);

    bool connect_result = connect(uiDialogImportBackups.pshButtonImport, &QPushButton::clicked, this,
                                  &CDialogImportBackups::onImport);
    ZQ_ASSERT(connect_result);
    for (QCheckBox *box : { uiDialogImportBackups.ckbxServers, uiDialogImportBackups.ckbxUsers }) {
        connect_result = connect(box, &QCheckBox::stateChanged, this, &CDialogImportBackups::setImportButtonState);
        ZQ_ASSERT(connect_result);
    }
    // A changed check mark also emits cellChanged, so ticking a row, by hand or from code, brings
    // the button up to date.
    connect_result = connect(uiDialogImportBackups.tblWidgetSpaces, &QTableWidget::cellChanged, this,
                             &CDialogImportBackups::setImportButtonState);
    ZQ_ASSERT(connect_result);
    // itemClicked comes from mouse clicks, so the check marks that onSpaceItemClicked sets itself
    // don't call it again.
    connect_result = connect(uiDialogImportBackups.tblWidgetSpaces, &QTableWidget::itemClicked, this,
                             &CDialogImportBackups::onSpaceItemClicked);
    ZQ_ASSERT(connect_result);
}

int CDialogImportBackups::exec(const CPathList &fileNames)
{
    QStringList errors;
    // Reading goes on after a failure, so the user sees the problems of all files at once.
    for (const CPath &file : fileNames) {
        QString errorText;
        if (!readFile(file, &errorText))
            errors << errorText;
    }
    if (errors.isEmpty())
        fillSpacesTable();
    else
        showResult(errors.join(QLatin1Char('\n')), false);
    setImportButtonState();
    return CModalSeam::exec(*this);
}

// Tries the file as encrypted first, straight into the members. The second attempt accepts plain
// XML but reads into local collections, so nothing from such a file reaches the import unless the
// user says Yes.
bool CDialogImportBackups::readFile(const CPath &file, QString *errorText)
{
    if (m_Backup.readBackupFile(file, m_Servers, m_SpacesData, m_Users, errorText, true))
        return true;
    // Refused as not encrypted, or not readable at all: only a file that
    // reads as plain XML is offered to the user.
    QList<QDomElement> servers;
    QMap<QString, CSpaceAccessData> spaces;
    QList<QDomElement> users;
    // No error text is passed here, so a file that fails both ways is reported with the message of
    // the first attempt.
    if (!m_Backup.readBackupFile(file, servers, spaces, users, nullptr, false))
        return false;
    // No is the default button, and any answer other than Yes counts as a refusal.
    const int answer = CModalSeam::showMessageBox(
        QMessageBox::Question, this, tr("Import Backups"),
        tr("The backup file %1 is not encrypted. Do you want to import from it anyway?")
            .arg(QDir::toNativeSeparators(file.toString())),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        *errorText = CBackup::tr("Failed to decrypt file: %1").arg(file.toString());
        return false;
    }
    m_Servers += servers;
    // insert replaces a record with the same global ID, while servers and users are simply
    // appended.
    for (auto it = spaces.cbegin(); it != spaces.cend(); ++it)
        m_SpacesData.insert(it.key(), it.value());
    m_Users += users;
    return true;
}

void CDialogImportBackups::fillSpacesTable()
{
    QTableWidget *table = uiDialogImportBackups.tblWidgetSpaces;
    // Without the blocker, filling the cells would emit cellChanged and recompute the button on a
    // half-built table; exec does that once afterwards.
    const QSignalBlocker blocker(table);
    table->clearContents();
    table->setRowCount(0);
    table->insertRow(0);
    auto *all = new QTableWidgetItem(tr("All"));
    all->setData(Qt::UserRole, 0);
    all->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    all->setCheckState(Qt::Checked);
    table->setItem(0, 0, all);
    m_AllState = Qt::Checked;

    QList<CSpaceAccessData> records = m_SpacesData.values();
    // values() comes ordered by global ID, and the stable sort keeps that order for names that
    // differ only in case.
    std::stable_sort(records.begin(), records.end(), [](const CSpaceAccessData &a, const CSpaceAccessData &b) {
        return a.m_FolderName.toLower() < b.m_FolderName.toLower();
    });
    CSpaceManager *spaces = sSpaceManager();
    for (const CSpaceAccessData &record : qAsConst(records)) {
        const QString globalID = QString::fromLatin1(record.m_GlobalSpaceID);
        quint32 existingID = 0;
        const bool exists = spaces->findSpaceIDByGlobalID(globalID, existingID) && existingID != 0;
        const int row = table->rowCount();
        table->insertRow(row);
        auto *name = new QTableWidgetItem(QIcon(sAppIcons()->getPixmap(SpaceIconNumber)), record.m_FolderName);
        name->setData(Qt::UserRole, globalID);
        name->setCheckState(exists ? Qt::Unchecked : Qt::Checked);
        auto *creator = new QTableWidgetItem(record.m_CreatorUserDisplayName);
        auto *created = new QTableWidgetItem(CGuiHelper::formatDateTime(record.m_CreationTime.toLocalTime()));
        for (QTableWidgetItem *item : { name, creator, created }) {
            // A Space already on this device gets no enabled flag, so its row can't be ticked and
            // getSelectedSpaces passes over it.
            Qt::ItemFlags flags = Qt::ItemIsUserCheckable;
            if (!exists)
                flags |= Qt::ItemIsEnabled;
            item->setFlags(flags);
        }
        table->setItem(row, 0, name);
        table->setItem(row, 1, creator);
        table->setItem(row, 2, created);
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
}

QList<CSpaceAccessData> CDialogImportBackups::getSelectedSpaces() const
{
    QList<CSpaceAccessData> selected;
    const QTableWidget *table = uiDialogImportBackups.tblWidgetSpaces;
    for (int row = 1; row < table->rowCount(); ++row) {
        const QTableWidgetItem *item = table->item(row, 0);
        if (!item || !(item->flags() & Qt::ItemIsEnabled) || item->checkState() != Qt::Checked)
            continue;
        const QString globalID = item->data(Qt::UserRole).toString();
        ZQ_ASSERT(m_SpacesData.contains(globalID));
        // value() would return a default record for an unknown ID, so the ID is tested again after
        // the assertion.
        if (m_SpacesData.contains(globalID))
            selected << m_SpacesData.value(globalID);
    }
    return selected;
}

void CDialogImportBackups::setImportButtonState()
{
    uiDialogImportBackups.pshButtonImport->setEnabled(uiDialogImportBackups.ckbxServers->isChecked()
                                                      || uiDialogImportBackups.ckbxUsers->isChecked()
                                                      || !getSelectedSpaces().isEmpty());
}

// Keeps the All box and the Space rows in step. m_AllState holds the last known state of All,
// which tells a real toggle from a click beside the box. With three ticked Spaces, unticking one
// finds an unticked row and clears All; ticking All then differs from m_AllState and ticks all
// three.
void CDialogImportBackups::onSpaceItemClicked(QTableWidgetItem *item)
{
    ZQ_ASSERT(item);
    QTableWidget *table = uiDialogImportBackups.tblWidgetSpaces;
    ZQ_ASSERT(table->rowCount() > 0);
    if (!item || table->rowCount() == 0 || item->column() != 0)
        return;
    QTableWidgetItem *all = table->item(0, 0);
    auto enabledSpaceRows = [table](const std::function<void(QTableWidgetItem *)> &visit) {
        for (int row = 1; row < table->rowCount(); ++row) {
            QTableWidgetItem *space = table->item(row, 0);
            if (space && (space->flags() & Qt::ItemIsEnabled))
                visit(space);
        }
    };
    if (item == all && item->checkState() != m_AllState) {
        m_AllState = item->checkState();
        enabledSpaceRows([this](QTableWidgetItem *space) { space->setCheckState(m_AllState); });
        return;
    }
    Qt::CheckState state = Qt::Checked;
    enabledSpaceRows([&state](QTableWidgetItem *space) {
        if (space->checkState() != Qt::Checked)
            state = Qt::Unchecked;
    });
    m_AllState = state;
    all->setCheckState(state);
}

void CDialogImportBackups::onImport()
{
    const QList<CSpaceAccessData> spaces = getSelectedSpaces();
    uiDialogImportBackups.frameSelection->setEnabled(false);
    QStringList errors;
    bool success = true;
    int imported = 0;
    if (uiDialogImportBackups.ckbxServers->isChecked())
        success = m_Backup.importServers(m_Servers, imported, &errors);
    // The import stands left of &&, so it runs even if the servers failed; with the operands
    // swapped, a failed server import would skip the Spaces.
    if (!spaces.isEmpty())
        success = m_Backup.importSpaces(spaces, imported, &errors) && success;
    if (uiDialogImportBackups.ckbxUsers->isChecked())
        success = m_Backup.importUsers(m_Users, imported, &errors) && success;
    if (success)
        showResult(tr("Backups successfully imported"), true);
    else
        showResult(errors.join(QLatin1Char('\n')), false);
}

void CDialogImportBackups::showResult(const QString &text, bool success)
{
    m_MessageFrame.setMessage(text, "green", success);
}
