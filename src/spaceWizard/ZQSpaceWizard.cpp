/*
 * Fills the wizard frame with the five pages of the Space wizard and hides them when it finishes;
 * the base class does the walking and button handling.
 */
#include "spaceWizard/ZQSpaceWizard.h"

#include "spaceWizard/CSpaceCreateNew.h"
#include "spaceWizard/CSpaceExistingChoose.h"
#include "spaceWizard/CSpaceSummaryExisting.h"
#include "spaceWizard/CSpaceSummaryNew.h"
#include "spaceWizard/CSpaceWizType.h"

ZQSpaceWizard::ZQSpaceWizard(CController *controller)
    : ZQWizardBase(controller)
{
}

void ZQSpaceWizard::onWizardFinished()
{
    closePages();
}

void ZQSpaceWizard::createPages()
{
    // Page 0 must be among these, since the base class opens with it.
    setPage(TypePage, new CSpaceWizType(this, m_PageParent));
    setPage(NewSpacePage, new CSpaceCreateNew(this, m_PageParent));
    setPage(SummaryExistingPage, new CSpaceSummaryExisting(this, m_PageParent));
    setPage(SummaryNewPage, new CSpaceSummaryNew(this, m_PageParent));
    setPage(ExistingFolderPage, new CSpaceExistingChoose(this, m_PageParent));
}
