/*
 * Turns a folder already on disk into a Space. A chosen folder is split into a name and a parent
 * location, and that choice or an edited version count runs validateInput(), which shows the
 * count's problem and emits whether the page is complete. goNextPage() then settles the server,
 * handles an older generation's marker, saves the version counts and gives the request to the
 * controller. initPage() has to run first, because filling the version box also creates the
 * validator that the checks depend on.
 */
#include "spaceWizard/CSpaceExistingChoose.h"

#include <QDir>
#include <QKeyEvent>

#include "core/CGlobal.h"
#include "core/CPathValidator.h"
#include "core/CServer.h"
#include "core/CSpaceManager.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "gui/CController.h"
#include "gui/CModalSeam.h"
#include "spaceWizard/ZQWizardBase.h"
#include "threading/logging/CLogStream.h"

namespace {

const QString MarkerFolder = QStringLiteral(".korvalink");
const QString MarkerFile = QStringLiteral(".korvalink.spacecookie");
const QString DisabledMarkerFile = QStringLiteral(".korvalink.spacecookie_disabled");

} // namespace

CSpaceExistingChoose::CSpaceExistingChoose(ZQWizardBase *wizard, QWidget *parent)
    : CSpaceWizardPageBase(wizard, parent)
{
    ui.setupUi(this);
    setThemedPicture(ui.lblSummary, QStringLiteral(":/spacewizard/icons/buttons/spaceWizard/create_existing_selected.png"));
    bool connect_result = connect(ui.pshBtnChoosePath, &QPushButton::clicked, this, &CSpaceExistingChoose::onChoosePath);
    ZQ_ASSERT(connect_result);
    // activated() fires only for the user's own picks, so the setCurrentIndex() calls that fill or
    // restore the list cannot open a server dialog.
    connect_result = connect(ui.cmbBoxDepot, QOverload<int>::of(&QComboBox::activated), this,
                             &CSpaceWizardPageBase::onCurrentIndexChangedSelectedDepot);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.cmbBoxVersions, &QComboBox::editTextChanged, this, &CSpaceExistingChoose::validateInput);
    ZQ_ASSERT(connect_result);
    setWebView(ui.webViewWizard);
    updateWebView();
    ui.chkBxInviteAllDevices->setChecked(true);
    setTabOrder(ui.pshBtnChoosePath, ui.chkBxInviteAllDevices);
    setTabOrder(ui.chkBxInviteAllDevices, ui.cmbBoxVersions);
    setTabOrder(ui.cmbBoxVersions, ui.cmbBoxDepot);
    setTabOrder(ui.cmbBoxDepot, ui.pshBtnNext);
    setTabOrder(ui.pshBtnNext, ui.pshBtnPrev);
    setTabOrder(ui.pshBtnPrev, ui.pshBtnClose);
}

bool CSpaceExistingChoose::isInputValid()
{
    return CSpaceWizardPageBase::isInputValid() && !ui.lnEditSpacePath->text().isEmpty()
        && !ui.lnEditSpaceName->text().isEmpty();
}

void CSpaceExistingChoose::initPage()
{
    ui.pshBtnNext->setDefault(true);
    ui.pshBtnNext->setAutoDefault(true);
    // The empty name keeps isInputValid() false, although the home folder is put in the location
    // below as the chooser's starting point.
    ui.lnEditSpaceName->clear();
    fillVersionsComboBox();
    fillDepotComboBox(QString());
    validateInput();
    ui.cmbBoxVersions->setEnabled(true);
    ui.lnEditSpacePath->setText(QDir::toNativeSeparators(QDir::homePath()));
    ui.pshBtnChoosePath->setFocus();
    updateWebView();
    ui.pshBtnNext->setEnabled(false);
}

void CSpaceExistingChoose::onChoosePath()
{
    const QString start = CPath::fromLocalPath(ui.lnEditSpacePath->text()).toString();
    const QString chosen = CModalSeam::getExistingDirectory(
        this, tr("Please choose the folder you would like Korvalink to synchronize"), start);
    if (chosen.isEmpty())
        return;
    const CPath folder = CPath::fromLocalPath(chosen);
    // The folder's name becomes the Space's name at every member.
    CPathValidator validator(folder);
    // A refused folder leaves the previous name and location in place, since both fields are set
    // only after these checks.
    if (!validator.checkMadeName() || !validator.validate(0, false)) {
        CModalSeam::showMessageBox(QMessageBox::Warning, this, tr("Invalid Path"),
                                   tr("%1\nPlease choose a different path.").arg(validator.getErrorMessage()),
                                   QMessageBox::Ok);
        return;
    }
    // For /data/work/Photos the name becomes "Photos" and the location /data/work, where the next
    // chooser then opens.
    ui.lnEditSpaceName->setText(folder.getName());
    ui.lnEditSpacePath->setText(QDir::toNativeSeparators(folder.getParentString()));
    validateInput();
}

void CSpaceExistingChoose::validateInput()
{
    ui.lblInputProblem->setText(versionCountProblem());
    emit validationChanged(isInputValid(), getID());
}

bool CSpaceExistingChoose::goNextPage()
{
    // With no server listed, the current entry can be an action such as Import Server...;
    // selectDepot() runs it here and fails unless a server ends up selected.
    if (!selectDepot(ui.cmbBoxDepot->currentData().toString()))
        return false;
    const QString spaceName = ui.lnEditSpaceName->text();
    const CPath location = CPath::fromLocalPath(ui.lnEditSpacePath->text());
    if (!takeOverOlderGeneration(location))
        return false;
    // Read again, since an import or a newly added server refills the list and moves the current
    // entry.
    const QString serverName = ui.cmbBoxDepot->currentData().toString();
    QSharedPointer<CServer> server = sSpaceManager()->getServerByName(serverName);
    if (!server) {
        ZQ_CRITICAL << "Cannot find space server..." << serverName;
        return false;
    }
    const quint32 serverID = server->getID();
    server->unlock();
    const int versionCount = getVersionCount();
    // Saved only after the refusals above, so a Next that keeps the page leaves the stored list
    // unchanged.
    storeVersionCountList();
    if (CController *controller = wizard() ? wizard()->controller() : nullptr)
        controller->setSpaceRequest(spaceName, location, serverID, ui.chkBxInviteAllDevices->isChecked(),
                                    versionCount, true);
    return true;
}

bool CSpaceExistingChoose::takeOverOlderGeneration(const CPath &location)
{
    const CPath marker = location + CPath(MarkerFolder);
    if (!CDir(marker).exists())
        return true;
    ZQ_TRACE << marker.toString();
    const int answer = CModalSeam::showMessageBox(
        QMessageBox::Warning, this, tr("Warning"),
        tr("Warning: this folder appears to be a Korvalink 2 Space.\nIt is not possible to synchronize the same folder "
           "with Korvalink 2 and Korvalink 3.\nPlease ensure that the folder is no longer used by Korvalink 2 before "
           "you proceed.",
           "SPACEFOLDER"),
        QMessageBox::Cancel | QMessageBox::Ok);
    if (answer != QMessageBox::Ok)
        return false;
    // A marker folder without the marker file has nothing to disable, so the confirmed warning is
    // enough.
    if (!CFile(marker + CPath(MarkerFile)).exists())
        return true;
    // Renaming keeps the file's content under the other name. If it fails, the page stays and Next
    // can be pressed again.
    if (CDir(marker).rename(CPath(MarkerFile), CPath(DisabledMarkerFile)))
        return true;
    CModalSeam::showMessageBox(QMessageBox::Critical, this, tr("Korvalink 2"), tr("Close Korvalink 2 and try again"),
                               QMessageBox::Ok);
    return false;
}

void CSpaceExistingChoose::keyPressEvent(QKeyEvent *event)
{
    // Return is taken only while the page is valid; otherwise it is ignored like other keys, which
    // offers it to the parent widget.
    if (event->key() == Qt::Key_Escape)
        ui.pshBtnClose->click();
    else if (event->key() == Qt::Key_Return && isInputValid())
        ui.pshBtnNext->click();
    else
        event->ignore();
}
