/*
 * Leads the user through a queue of Spaces whose folders were not found, one at a time in a single
 * modal dialog. checkNextSpace() takes the first ID and starts the modal run; each button handles
 * the Space in m_SpaceID and then moves on through nextSpace(), which hides the dialog when the
 * queue is empty. A new folder is checked and stored, ignoring sets the not-found flag, and
 * archiving leaves the Space. Closing the window counts as ignoring the current Space and those
 * still waiting.
 */
#include "gui/CDialogSpacePathCheck.h"

#include <QCoreApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/CPathValidator.h"
#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "gui/CElidedLabel.h"
#include "gui/CModalSeam.h"
#include "gui/FormBuilder.h"
#include "gui/GuiResources.h"
#include "kernel/CSettings.h"
#include "threading/logging/CLogStream.h"

namespace {

// Context and disambiguation are both part of the lookup key, so a text passed with "SPACEFOLDER"
// here needs an entry carrying the same disambiguation.
QString pathCheckFormText(const char *text, const char *disambiguation = nullptr)
{
    return QCoreApplication::translate("CCopyDialogSpaceErrorClass", text, disambiguation);
}

// The local form of a folder, as the user's file manager shows it.
QString shownPath(const CPath &path)
{
    return QDir::toNativeSeparators(path.toString());
}

} // namespace

CDialogSpacePathCheck::CDialogSpacePathCheck(const QList<quint32> &spaceIDs, QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
    , m_SpaceIDs(spaceIDs)
{
    setupForm();
    // Has to follow setupForm(), which sets a different title through retranslateForm() and would
    // otherwise overwrite this one.
    setWindowTitle(tr("Space Not Found", "SPACEFOLDER"));
    bool connectionResult = connect(ui.pshBtnLinkSpace, &QPushButton::clicked, this, &CDialogSpacePathCheck::onChoosePath);
    ZQ_ASSERT(connectionResult);
    connectionResult = connect(ui.pshBtnDecline, &QPushButton::clicked, this, &CDialogSpacePathCheck::onSkipSpace);
    ZQ_ASSERT(connectionResult);
    connectionResult = connect(ui.pshBtnLeaveSpace, &QPushButton::clicked, this, &CDialogSpacePathCheck::onLeaveSpace);
    ZQ_ASSERT(connectionResult);
}

void CDialogSpacePathCheck::setupForm()
{
    initGuiResources();
    setObjectName(QStringLiteral("CCopyDialogSpaceErrorClass"));
    resize(411, 269);
    setMinimumSize(300, 269);
    // Equal to the minimum height, so the dialog can be resized in width alone.
    setMaximumHeight(269);
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/images/logo/korvalink_icon.png")));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ui.frameHeader = FormBuilder::dialogHeader(this, "frameHeader", ui.lblSpaceErrorText, "lblSpaceErrorText", ui.lblSpaceError, "lblSpaceError",
                                        QStringLiteral(":/spaces/icons/spaces/error.png"));
    layout->addWidget(ui.frameHeader);

    auto *content = new QWidget(this);
    auto *grid = new QGridLayout(content);
    ui.lblLinkSpace = new QLabel(content);
    ui.lblLinkSpace->setObjectName(QStringLiteral("lblLinkSpace"));
    ui.lblLinkSpaceText = new CElidedLabel(content);
    ui.lblLinkSpaceText->setObjectName(QStringLiteral("lblLinkSpaceText"));
    ui.lblLinkSpaceOld = new QLabel(content);
    ui.lblLinkSpaceOld->setObjectName(QStringLiteral("lblLinkSpaceOld"));
    ui.lblLinkSpaceOldText = new CElidedLabel(content);
    ui.lblLinkSpaceOldText->setObjectName(QStringLiteral("lblLinkSpaceOldText"));
    ui.pshBtnLeaveSpace = new QPushButton(content);
    ui.pshBtnLeaveSpace->setObjectName(QStringLiteral("pshBtnLeaveSpace"));
    ui.pshBtnLinkSpace = new QPushButton(content);
    ui.pshBtnLinkSpace->setObjectName(QStringLiteral("pshBtnLinkSpace"));
    grid->addWidget(ui.lblLinkSpace, 0, 0);
    grid->addWidget(ui.lblLinkSpaceText, 0, 1);
    grid->addWidget(ui.lblLinkSpaceOld, 1, 0);
    grid->addWidget(ui.lblLinkSpaceOldText, 1, 1);
    auto *choices = new QHBoxLayout;
    choices->addStretch(1);
    choices->addWidget(ui.pshBtnLeaveSpace);
    choices->addWidget(ui.pshBtnLinkSpace);
    grid->addLayout(choices, 2, 0, 1, 2);
    // Gives spare width to the name and path column, so the elided labels shorten their text no
    // more than needed. The empty row 3 takes the spare height and keeps the rows above together.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);
    layout->addWidget(content, 1);

    ui.frameFooter = new QFrame(this);
    ui.frameFooter->setObjectName(QStringLiteral("frameFooter"));
    ui.frameFooter->setFixedHeight(50);
    // The selector names the frame by its object name, so the gradient is not passed on to the
    // button inside; renaming the object would lose the background.
    ui.frameFooter->setStyleSheet(QStringLiteral(
        "#frameFooter{background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #E4E8EE, stop:1 #D0D6DE);}"));
    auto *footer = new QHBoxLayout(ui.frameFooter);
    footer->addStretch(1);
    ui.pshBtnDecline = new QPushButton(ui.frameFooter);
    ui.pshBtnDecline->setObjectName(QStringLiteral("pshBtnDecline"));
    footer->addWidget(ui.pshBtnDecline);
    layout->addWidget(ui.frameFooter);
    retranslateForm();
}

// The two "..." texts are placeholders until showSpace() writes the name and the path of a Space.
void CDialogSpacePathCheck::retranslateForm()
{
    setWindowTitle(pathCheckFormText("Re-Connect Missing Links", "SPACEFOLDER"));
    ui.lblSpaceErrorText->setText(pathCheckFormText("Space Error", "SPACEFOLDER"));
    ui.lblSpaceError->setText(QString());
    ui.lblLinkSpace->setText(pathCheckFormText("Space:", "SPACEFOLDER"));
    ui.lblLinkSpaceText->setText(QStringLiteral("..."));
    ui.lblLinkSpaceOld->setText(pathCheckFormText("Path:"));
    ui.lblLinkSpaceOldText->setText(QStringLiteral("..."));
    ui.pshBtnLeaveSpace->setText(pathCheckFormText("Archive Space", "SPACEFOLDER"));
    ui.pshBtnLinkSpace->setText(pathCheckFormText("Select New Path..."));
    ui.pshBtnDecline->setText(pathCheckFormText("Ignore"));
}

void CDialogSpacePathCheck::checkNextSpace()
{
    // Set before show(), because Qt does not apply a change of modality to a window that is
    // already visible.
    setModal(true);
    if (m_SpaceIDs.isEmpty())
        return;
    // takeFirst() needs a list that is not empty, which the check above ensures; with no IDs no
    // window appears at all.
    m_SpaceID = m_SpaceIDs.takeFirst();
    show();
    showSpace(m_SpaceID);
    activateWindow();
    raise();
    // Further Spaces are shown within this one modal run; it ends when nextSpace() hides the
    // dialog or the user closes it.
    CModalSeam::exec(*this);
}

void CDialogSpacePathCheck::showSpace(quint32 spaceID)
{
    const QSharedPointer<CSpace> space = spaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
    if (!space)
        return;
    ui.lblSpaceErrorText->setText(tr("Error: Space not found in the file system.", "SPACEFOLDER"));
    ui.lblLinkSpaceText->setText(space->getName());
    // The root still stored for the Space, so the user sees where the folder was expected.
    ui.lblLinkSpaceOldText->setText(shownPath(space->getSpaceRoot()));
}

// For the IDs 4 and 7, checkNextSpace() takes 4; the first call here takes 7 and shows it, and the
// second finds the list empty and hides the dialog.
void CDialogSpacePathCheck::nextSpace()
{
    // Cleared first, so 0 stands for "no Space open" and a later closeEvent() does not flag one
    // that has been dealt with.
    m_SpaceID = 0;
    if (m_SpaceIDs.isEmpty()) {
        hide();
        return;
    }
    m_SpaceID = m_SpaceIDs.takeFirst();
    showSpace(m_SpaceID);
}

void CDialogSpacePathCheck::onChoosePath()
{
    QSharedPointer<CSpace> space = spaceManager()->getSpace(m_SpaceID, 0, __FILE__, __LINE__);
    if (!space)
        return;
    const QString spaceName = space->getName();
    // Lets go of the Space before the chooser opens, so this method does not keep it alive while
    // the user browses; the name was read beforehand for the comparison below.
    space.reset();
    const QString chosen = CModalSeam::getExistingDirectory(this, tr("Please select the Space Folder", "SPACEFOLDER"),
                                                            settings()->getSpacesPath().toString());
    // The chooser gives a path of this system's file system.
    const CPath path = chosen.isEmpty() ? CPath() : CPath::fromLocalPath(chosen);
    // A cancelled chooser ends here, and an unsuitable folder at the next check. In both cases the
    // same Space stays open for another attempt.
    if (path.isEmpty())
        return;
    if (!isPathValid(path))
        return;
    if (path.getName() != spaceName)
        ui.lblLinkSpaceText->setText(path.getName());
    // Passes the folder to updateSpacePath(), which reads it from this member.
    m_NewPath = path;
    updateSpacePath();
}

// A folder has to satisfy two tests: the validator's rules for this Space and the existence of the
// Space folder. If just the second fails there is no validator message, so the warning holds only
// the request to choose another directory.
bool CDialogSpacePathCheck::isPathValid(const CPath &path)
{
    CPathValidator validator(path);
    const bool valid = validator.validate(m_SpaceID, false);
    if (valid && validator.spaceFolderExists())
        return true;
    CModalSeam::showMessageBox(QMessageBox::Warning, nullptr, tr("Invalid path"),
                               tr("%1\nPlease select a different directory.")
                                   .arg(valid ? QString() : validator.getErrorMessage()),
                               QMessageBox::Ok);
    return false;
}

void CDialogSpacePathCheck::updateSpacePath()
{
    // Fetched anew, since onChoosePath() gave up its own pointer before the chooser.
    const QSharedPointer<CSpace> space = spaceManager()->getSpace(m_SpaceID, 0, __FILE__, __LINE__);
    if (!space)
        return;
    // A failed write is logged, flagged and reported, but does not hold up the queue: nextSpace()
    // follows in both cases, so this Space is not offered again in this run.
    if (!space->setSpaceRoot(m_NewPath)) {
        ZQ_CRITICAL << "Failed to set Space root in DB" << m_SpaceID << m_NewPath.toString();
        // The Space keeps its old root, which is still missing.
        markSpacePathNotFound(m_SpaceID);
        CModalSeam::showMessageBox(
            QMessageBox::Warning, nullptr, tr("Space Not Found", "SPACEFOLDER"),
            tr("The new folder of the Space \"%1\" could not be stored:\n%2\nThe Space stays marked as not found.",
               "SPACEFOLDER")
                .arg(space->getName(), shownPath(m_NewPath)),
            QMessageBox::Ok);
    }
    nextSpace();
}

void CDialogSpacePathCheck::onSkipSpace()
{
    // Must come before nextSpace(), which replaces m_SpaceID.
    markSpacePathNotFound(m_SpaceID);
    nextSpace();
}

void CDialogSpacePathCheck::onLeaveSpace()
{
    // Disabling the dialog keeps a second click from reaching the buttons while leaveSpace() is
    // running. No not-found flag is set on this path.
    setEnabled(false);
    userManager()->leaveSpace(m_SpaceID, true, false);
    setEnabled(true);
    nextSpace();
}

// An ID without a Space is passed over, so callers can hand in queued IDs without checking them
// first.
void CDialogSpacePathCheck::markSpacePathNotFound(quint32 spaceID)
{
    const QSharedPointer<CSpace> space = spaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
    if (!space)
        return;
    // Sets the flag under the write lock, re-evaluates the archive tasks and
    // announces the change; a Space that carries it already is left alone.
    if (!(space->getStatusFlags() & CSpace::SF_SpacePathNotFound))
        space->setStatusFlags(CSpace::SF_SpacePathNotFound);
}

void CDialogSpacePathCheck::keyPressEvent(QKeyEvent *event)
{
    // Uses close() so that closeEvent() runs and flags the open Spaces; QDialog's own handling of
    // Escape goes through reject(). Other keys are not passed to the base class, so the dialog
    // does not press a default button on Enter.
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
    }
}

void CDialogSpacePathCheck::closeEvent(QCloseEvent *event)
{
    // With Space 4 open and 7 and 9 waiting, all three are flagged. After nextSpace() has emptied
    // the queue, m_SpaceID is 0 and the list is empty, so a close then changes nothing.
    if (m_SpaceID != 0) {
        markSpacePathNotFound(m_SpaceID);
        m_SpaceID = 0;
    }
    for (const quint32 spaceID : qAsConst(m_SpaceIDs))
        markSpacePathNotFound(spaceID);
    event->accept();
}

void CDialogSpacePathCheck::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateForm();
    QWidget::changeEvent(event);
}
