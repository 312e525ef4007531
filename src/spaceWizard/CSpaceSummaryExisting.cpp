/*
 * Shows the making of a Space from an existing folder on the shared summary page, entering the
 * connecting state in setSpaceData() rather than in initPage().
 */
#include "spaceWizard/CSpaceSummaryExisting.h"

#include <QCoreApplication>

CSpaceSummaryExisting::CSpaceSummaryExisting(ZQWizardBase *wizard, QWidget *parent)
    : CSpaceSummaryPageBase(wizard, parent)
{
    ui.setupUi(this);
    setThemedPicture(ui.lblLogo, QStringLiteral(":/spacewizard/icons/buttons/spaceWizard/create_existing_selected.png"));
    // The order has to follow the members of Widgets: neighbours often share a type, so two
    // swapped entries would still compile.
    setUpSummary({ ui.lblHeadline, ui.lblSubline, ui.lbSpaceName, ui.txtEditPath, ui.txtEditServer,
                   ui.lblSummaryInfoIcon, ui.lblHostConnectionProgress, ui.lblHostConnection, ui.webViewWizard,
                   ui.pshBtnPrev, ui.pshBtnNext, ui.pshBtnInviteMembers });
    setTabOrder(ui.pshBtnNext, ui.pshBtnInviteMembers);
    setTabOrder(ui.pshBtnInviteMembers, ui.pshBtnPrev);
}

void CSpaceSummaryExisting::initPage()
{
    ui.pshBtnNext->setDefault(true);
    ui.pshBtnNext->setAutoDefault(true);
    ui.pshBtnPrev->hide();
    setWebView(ui.webViewWizard);
    ui.lblHeadline->setText(tr("Creating Space....", "SPACEFOLDER"));
    updateWebView();
}

void CSpaceSummaryExisting::setSpaceData(const QString &name, const CPath &path, int serverId)
{
    // Starts the dots and disables both buttons before the base class fills in server, name and
    // path.
    enterConnecting(tr("<b>Connecting to Server</b>"));
    CSpaceSummaryPageBase::setSpaceData(name, path, serverId);
    // Painted before the creation blocks.
    QCoreApplication::processEvents();
}

QString CSpaceSummaryExisting::successText() const
{
    return tr("<b>Space has been successfully created</b>", "SPACEFOLDER");
}

void CSpaceSummaryExisting::focusAfterSuccess()
{
    ui.pshBtnInviteMembers->setFocus();
}
