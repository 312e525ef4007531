/*
 * Runs the wizard page that collects name, folder, server, version count and device option for a
 * new Space. Edits of the name or version count go to validateInput, which shows the problems and
 * reports the page's validity through validationChanged. goNextPage tests the name once more and
 * passes the request to the controller. The path field is the record of the chosen folder: the
 * checks read it back, and setLocation changes it together with the name validator's folder.
 */
#include "spaceWizard/CSpaceCreateNew.h"

#include <QDir>
#include <QKeyEvent>

#include "core/CGlobal.h"
#include "core/CPathValidator.h"
#include "core/CServer.h"
#include "core/CSpaceManager.h"
#include "gui/CController.h"
#include "gui/CModalSeam.h"
#include "kernel/CSettings.h"
#include "spaceWizard/CSpaceNameValidator.h"
#include "spaceWizard/ZQWizardBase.h"
#include "threading/logging/CLogStream.h"

CSpaceCreateNew::CSpaceCreateNew(ZQWizardBase *wizard, QWidget *parent)
    : CSpaceWizardPageBase(wizard, parent)
{
    ui.setupUi(this);
    setThemedPicture(ui.lblSummary, QStringLiteral(":/spacewizard/icons/buttons/spaceWizard/create_new_selected.png"));
    bool connect_result = connect(ui.cmbBoxDepot, QOverload<int>::of(&QComboBox::activated), this,
                                  &CSpaceWizardPageBase::onCurrentIndexChangedSelectedDepot);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.pshBtnChoosePath, &QPushButton::clicked, this, &CSpaceCreateNew::onChoosePath);
    ZQ_ASSERT(connect_result);
    // textEdited is not emitted for text set by code, so clearing the name in resetPage does not
    // validate; initPage calls validateInput itself.
    connect_result = connect(ui.lnEditSpaceName, &QLineEdit::textEdited, this, &CSpaceCreateNew::validateInput);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.cmbBoxVersions, &QComboBox::editTextChanged, this, &CSpaceCreateNew::validateInput);
    ZQ_ASSERT(connect_result);
    connect_result = connect(ui.lnEditSpaceName, &QLineEdit::returnPressed, this, [this] {
        if (ui.pshBtnNext->isEnabled())
            ui.pshBtnNext->click();
    });
    ZQ_ASSERT(connect_result);
    // A keystroke the name validator refuses is dropped: the banner says why.
    connect_result = connect(ui.lnEditSpaceName, &QLineEdit::inputRejected, this, [this] {
        if (const auto *validator = qobject_cast<const CSpaceNameValidator *>(ui.lnEditSpaceName->validator()))
            m_NameMessage.setMessage(validator->getLastErrorText());
    });
    ZQ_ASSERT(connect_result);
    m_NameMessage.setWidgets(ui.frameNameProblem, ui.lblNameProblem);
    m_NameMessage.clearMessage();
    const CPath spaces = sSettings()->getSpacesPath();
    ui.lnEditSpacePath->setText(QDir::toNativeSeparators(spaces.toString()));
    // The line edit owns the validator, and setLocation later fetches it from there to change its
    // folder.
    ui.lnEditSpaceName->setValidator(new CSpaceNameValidator(spaces, ui.lnEditSpaceName));
    installEventFilter(this);
    // Without a banner to show the view stays hidden and leaves its room to
    // the fields.
    ui.webViewWizard->hide();
    setWebView(ui.webViewWizard);
    updateWebView();
    ui.chkBxInviteAllDevices->setChecked(true);
    ui.lnEditSpacePath->setFocusPolicy(Qt::NoFocus);
    // Each call links one pair, so it starts with the widget that ended the call before; a gap
    // would break the chain from the path button to Close.
    setTabOrder(ui.pshBtnChoosePath, ui.lnEditSpaceName);
    setTabOrder(ui.lnEditSpaceName, ui.chkBxInviteAllDevices);
    setTabOrder(ui.chkBxInviteAllDevices, ui.cmbBoxVersions);
    setTabOrder(ui.cmbBoxVersions, ui.cmbBoxDepot);
    setTabOrder(ui.cmbBoxDepot, ui.pshBtnNext);
    setTabOrder(ui.pshBtnNext, ui.pshBtnPrev);
    setTabOrder(ui.pshBtnPrev, ui.pshBtnClose);
}

void CSpaceCreateNew::resetPage()
{
    ui.lnEditSpaceName->clear();
}

bool CSpaceCreateNew::isInputValid()
{
    return CSpaceWizardPageBase::isInputValid() && isSpacePathValid();
}

bool CSpaceCreateNew::isSpacePathValid()
{
    return spaceNameProblem().isEmpty();
}

QString CSpaceCreateNew::spaceNameProblem() const
{
    CPathValidator validator(CPath::fromLocalPath(ui.lnEditSpacePath->text()), ui.lnEditSpaceName->text());
    // The second check runs when the first has passed, so the message belongs to the check that
    // failed. An empty result means the name is usable.
    return validator.checkMadeName() && validator.validate(0, true) ? QString() : validator.getErrorMessage();
}

void CSpaceCreateNew::initPage()
{
    ui.pshBtnNext->setDefault(true);
    ui.pshBtnNext->setAutoDefault(true);
    fillVersionsComboBox();
    fillDepotComboBox(QString());
    validateInput();
    ui.lnEditSpaceName->setFocus();
    ui.cmbBoxVersions->setEnabled(true);
    updateWebView();
    const CPath spaces = sSettings()->getSpacesPath();
    setLocation(spaces);
    CPathValidator validator(spaces);
    if (!validator.validateParentPath()) {
        showError(validator.getErrorMessage());
        // The name stays locked until onChoosePath gets a folder that passes the same parent path
        // check.
        ui.lnEditSpaceName->setEnabled(false);
    }
}

void CSpaceCreateNew::onChoosePath()
{
    const QString start = ui.lnEditSpacePath->text().isEmpty() ? sSettings()->getSpacesPath().toString()
                                                               : CPath::fromLocalPath(ui.lnEditSpacePath->text()).toString();
    const QString chosen = CModalSeam::getExistingDirectory(
        this, tr("Please choose the directory in which you would like to create the Space.", "SPACEFOLDER"), start);
    // An empty result means the dialog was cancelled; the folder chosen before stays.
    if (chosen.isEmpty())
        return;
    const CPath folder = CPath::fromLocalPath(chosen);
    CPathValidator validator(folder);
    if (!validator.validateParentPath()) {
        showError(validator.getErrorMessage());
        return;
    }
    // Lifts the lock initPage sets when the default folder is refused.
    ui.lnEditSpaceName->setEnabled(true);
    setLocation(folder);
    // Has to follow setLocation, because the name is checked against the folder read from the path
    // field.
    validateInput();
}

void CSpaceCreateNew::validateInput()
{
    const QString countProblem = versionCountProblem();
    const QString nameProblem = spaceNameProblem();
    ui.lblInputProblem->setText(countProblem);
    // An empty field that the user has not touched yet is no refusal.
    const bool nameTyped = ui.lnEditSpaceName->isModified() || !ui.lnEditSpaceName->text().isEmpty();
    m_NameMessage.setMessage(nameTyped ? nameProblem : QString());
    // The disabled Next button says why as well.
    ui.pshBtnNext->setToolTip(!nameProblem.isEmpty() ? nameProblem : countProblem);
    // Uses the problem itself, not the banner text: an untouched empty name shows no banner, yet
    // its problem still makes the page invalid. Combining the base check with nameProblem gives
    // the result of isInputValid without checking the path a second time.
    emit validationChanged(CSpaceWizardPageBase::isInputValid() && nameProblem.isEmpty(), getID());
}

bool CSpaceCreateNew::goNextPage()
{
    if (!selectDepot(ui.cmbBoxDepot->currentData().toString()))
        return false;
    const QString serverName = ui.cmbBoxDepot->currentData().toString();
    CPathValidator validator(CPath::fromLocalPath(ui.lnEditSpacePath->text()), ui.lnEditSpaceName->text());
    // Tested again at the moment of the click, since the folder on disk may have changed after the
    // last edit.
    if (!validator.checkMadeName() || !validator.validate(0, true)) {
        CModalSeam::showMessageBox(QMessageBox::Critical, this, tr("Error"),
                                   tr("%1\nPlease specify a different name").arg(validator.getErrorMessage()),
                                   QMessageBox::Ok);
        ui.lnEditSpaceName->setFocus();
        return false;
    }
    QSharedPointer<CServer> server = sSpaceManager()->getServerByName(serverName);
    if (!server) {
        ZQ_CRITICAL << "Cannot find Space server..." << serverName;
        return false;
    }
    // The server is held locked from the lookup until unlock, so the ID is copied first and no
    // return may be placed in between.
    const quint32 serverID = server->getID();
    server->unlock();
    const int versionCount = getVersionCount();
    storeVersionCountList();
    if (CController *controller = wizard() ? wizard()->controller() : nullptr)
        controller->setSpaceRequest(ui.lnEditSpaceName->text(), CPath::fromLocalPath(ui.lnEditSpacePath->text()),
                                    serverID, ui.chkBxInviteAllDevices->isChecked(), versionCount, true);
    return true;
}

bool CSpaceCreateNew::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && event->type() == QEvent::FocusIn) {
        // The page filters its own events, so focus given to the page lands in the name field;
        // returning true ends the handling of the event.
        ui.lnEditSpaceName->setFocus();
        return true;
    }
    return CSpaceWizardPageBase::eventFilter(watched, event);
}

void CSpaceCreateNew::keyPressEvent(QKeyEvent *event)
{
    // Escape acts like the Close button. Ignoring the other keys lets them travel on to the parent
    // widget.
    if (event->key() == Qt::Key_Escape)
        ui.pshBtnClose->click();
    else
        event->ignore();
}

void CSpaceCreateNew::setLocation(const CPath &folder)
{
    // Field and validator must name the same folder, or typing would be checked against one folder
    // and the finished name against another.
    ui.lnEditSpacePath->setText(QDir::toNativeSeparators(folder.toString()));
    // QLineEdit hands its validator out as const. The cast is allowed because the constructor
    // created it as a non-const object.
    auto *validator = qobject_cast<CSpaceNameValidator *>(const_cast<QValidator *>(ui.lnEditSpaceName->validator()));
    ZQ_ASSERT(validator);
    if (validator)
        validator->setFolder(folder);
}

void CSpaceCreateNew::showError(const QString &text)
{
    CModalSeam::showMessageBox(QMessageBox::Critical, this, tr("Error"),
                               tr("%1\nPlease choose a different directory.").arg(text), QMessageBox::Ok);
}
