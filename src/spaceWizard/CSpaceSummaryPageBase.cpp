/*
 * Runs the wizard's last page, on which a Space is made and the result reported. A derived page
 * hands over its widgets through setUpSummary(); enterConnecting() then blocks the buttons and
 * starts the dots, onPageShown() asks the controller to create the Space, and setCreationResult()
 * stops the dots and shows success or failure. The timer ID is the state they share: zero means
 * that no dots are running, which lets stopProgress() be called repeatedly.
 */
#include "spaceWizard/CSpaceSummaryPageBase.h"

#include <QDir>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimerEvent>
#include <QWebView>

#include "ZQ2DataModules/CAppIcons.h"
#include "app/GuiGlobal.h"
#include "core/CGlobal.h"
#include "core/CSpaceManager.h"
#include "gui/CController.h"
#include "gui/CMainFormBase.h"
#include "spaceWizard/ZQWizardBase.h"
#include "threading/logging/CLogStream.h"

namespace {

const int InformationIcon = 127;
const int ErrorIcon = 126;
const int OkIcon = 133;
const int ProgressInterval = 500;
const int MostProgressDots = 21;
const int ErrorLabelWidth = 400;

} // namespace

CSpaceSummaryPageBase::CSpaceSummaryPageBase(ZQWizardBase *wizard, QWidget *parent)
    : CSpaceWizardPageBase(wizard, parent)
    , m_InfoPicture(sAppIcons()->getPixmap(InformationIcon))
    , m_ErrorPicture(sAppIcons()->getPixmap(ErrorIcon))
    , m_OkPicture(sAppIcons()->getPixmap(OkIcon))
{
}

CSpaceSummaryPageBase::~CSpaceSummaryPageBase()
{
    stopProgress();
}

void CSpaceSummaryPageBase::setUpSummary(const Widgets &widgets)
{
    // The pointers in w are null until this copy, so a derived constructor has to get here before
    // anything uses the buttons or labels.
    w = widgets;
    w.lblSummaryInfoIcon->setPixmap(m_InfoPicture);
    bool connect_result = connect(w.pshBtnInviteMembers, &QPushButton::clicked, this,
                                  &CSpaceSummaryPageBase::onInviteMembersClicked);
    ZQ_ASSERT(connect_result);
    // Hidden unless there is a banner to show.
    w.webViewWizard->hide();
    setWebView(w.webViewWizard);
    updateWebView();
    // Kept because a failure fixes the label's width; setSpaceData() puts these limits back for
    // the next Space.
    m_SavedMaximumWidth = w.lblHostConnection->maximumWidth();
    m_SavedMinimumWidth = w.lblHostConnection->minimumWidth();
}

QAbstractButton *CSpaceSummaryPageBase::getNextButton()
{
    return w.pshBtnNext;
}

QAbstractButton *CSpaceSummaryPageBase::getBackButton()
{
    return w.pshBtnPrev;
}

QAbstractButton *CSpaceSummaryPageBase::getCancelButton()
{
    // Asking for the button also stops the dots, so a call during a running creation ends the
    // animation.
    stopProgress();
    return w.pshBtnInviteMembers;
}

void CSpaceSummaryPageBase::resetPage()
{
    w.lbSpaceName->clear();
    w.txtEditPath->clear();
}

void CSpaceSummaryPageBase::enterConnecting(const QString &text)
{
    w.pshBtnNext->setEnabled(false);
    w.pshBtnInviteMembers->setEnabled(false);
    // Only one timer ID is remembered; starting a second timer without ending the first would
    // leave one that stopProgress() can no longer kill.
    stopProgress();
    m_TimerID = startTimer(ProgressInterval);
    w.lblHostConnectionProgress->clear();
    w.lblHostConnection->setText(text);
    w.lblSummaryInfoIcon->setPixmap(m_InfoPicture);
}

void CSpaceSummaryPageBase::setSpaceData(const QString &name, const CPath &path, int serverId)
{
    w.lblHostConnection->setMaximumWidth(m_SavedMaximumWidth);
    w.lblHostConnection->setMinimumWidth(m_SavedMinimumWidth);
    w.lblHostConnection->setWordWrap(false);
    w.txtEditServer->setPlainText(sSpaceManager()->getServerName(quint32(serverId)));
    w.lblSubline->setText(tr("Step: 3/3     Space: %1", "SPACEFOLDER").arg(name));
    w.lbSpaceName->setText(name);
    w.txtEditPath->setPlainText(QDir::toNativeSeparators(path.toString()));
}

void CSpaceSummaryPageBase::onPageShown()
{
    if (CController *controller = wizard() ? wizard()->controller() : nullptr)
        controller->createSpaceOnServer(isExistingFolder());
}

void CSpaceSummaryPageBase::setCreationResult(bool success, const QString &error)
{
    stopProgress();
    w.pshBtnNext->setEnabled(true);
    w.pshBtnInviteMembers->setEnabled(true);
    w.lblHostConnectionProgress->clear();
    if (success) {
        w.lblHeadline->setText(tr("<b>Space successfully created</b>", "SPACEFOLDER"));
        w.lblHostConnection->setText(successText());
        w.lblSummaryInfoIcon->setPixmap(m_OkPicture);
        focusAfterSuccess();
    } else {
        w.lblHeadline->setText(tr("<b>Space creation failed</b>", "SPACEFOLDER"));
        w.lblHostConnection->setWordWrap(true);
        w.lblHostConnection->setFixedWidth(ErrorLabelWidth);
        // The server's text is outside input: never markup.
        w.lblHostConnection->setText(tr("<b>An error has occurred:</b> %1").arg(error.toHtmlEscaped()));
        w.lblSummaryInfoIcon->setPixmap(m_ErrorPicture);
        // A failed creation leaves no Space to invite anyone to, so only Next stays usable.
        w.pshBtnInviteMembers->setEnabled(false);
        w.pshBtnNext->setFocus();
    }
    // A result that arrives while the page is hidden does not bring the window forward.
    if (isVisible())
        QApplication::setActiveWindow(this);
}

void CSpaceSummaryPageBase::onInviteMembersClicked()
{
    stopProgress();
    // The invitation is for the Space just made, whatever the main window shows.
    CController *controller = wizard() ? wizard()->controller() : nullptr;
    sMainFormBase()->inviteMembersToSpace(controller ? controller->createdSpaceID() : 0);
}

void CSpaceSummaryPageBase::stopProgress()
{
    if (m_TimerID != 0) {
        killTimer(m_TimerID);
        m_TimerID = 0;
    }
}

void CSpaceSummaryPageBase::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_TimerID || m_TimerID == 0)
        return;
    // One dot is added per 500 ms tick: 21 dots stand after 10.5 seconds, and the next tick starts
    // again with one.
    const QString dots = w.lblHostConnectionProgress->text();
    w.lblHostConnectionProgress->setText(dots.size() < MostProgressDots ? dots + QLatin1Char('.')
                                                                        : QStringLiteral("."));
}

void CSpaceSummaryPageBase::keyPressEvent(QKeyEvent *event)
{
    // click() does nothing on a disabled button, so Return cannot leave the page during the
    // creation. Other keys, Escape among them, stay accepted and go no further.
    if (event->key() == Qt::Key_Return)
        w.pshBtnNext->click();
}
