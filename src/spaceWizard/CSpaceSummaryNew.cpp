/*
 * Shows the creation of a new Space on the shared summary page, entering the connecting state in
 * initPage() and using the base class's setSpaceData() unchanged.
 */
#include "spaceWizard/CSpaceSummaryNew.h"

#include "threading/logging/CLogStream.h"

CSpaceSummaryNew::CSpaceSummaryNew(ZQWizardBase *wizard, QWidget *parent)
    : CSpaceSummaryPageBase(wizard, parent)
{
    ui.setupUi(this);
    setThemedPicture(ui.lblSummary, QStringLiteral(":/spacewizard/icons/buttons/spaceWizard/create_new_selected.png"));
    // Filled by position, so the order has to follow the members of Widgets.
    setUpSummary({ ui.lblHeadline, ui.lblSubline, ui.lbSpaceName, ui.txtEditPath, ui.txtEditServer,
                   ui.lblSummaryInfoIcon, ui.lblHostConnectionProgress, ui.lblHostConnection, ui.webViewWizard,
                   ui.pshBtnPrev, ui.pshBtnNext, ui.pshBtnInviteMembers });
    setTabOrder(ui.pshBtnInviteMembers, ui.pshBtnNext);
    setTabOrder(ui.pshBtnNext, ui.pshBtnPrev);
}

void CSpaceSummaryNew::initPage()
{
    ZQ_TRACE;
    enterConnecting(tr("<b>Connecting to server</b>"));
    ui.pshBtnNext->setDefault(true);
    ui.pshBtnNext->setAutoDefault(true);
    ui.pshBtnPrev->hide();
    setWebView(ui.webViewWizard);
    ui.lblHeadline->setText(tr("Creating Space....", "SPACEFOLDER"));
    updateWebView();
}

QString CSpaceSummaryNew::successText() const
{
    return tr("<b>Space has been successfully created.</b>", "SPACEFOLDER");
}

void CSpaceSummaryNew::focusAfterSuccess()
{
    // Next takes the focus here, so Return finishes the wizard, whereas the existing-folder page
    // puts the focus on inviting members.
    ui.pshBtnNext->setFocus();
    ui.pshBtnNext->setDefault(true);
    ui.pshBtnNext->setAutoDefault(true);
}
