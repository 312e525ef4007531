/*
 * Gives the shared summary page its form and answers for a folder that already exists; the true
 * from isExistingFolder() is what createSpaceOnServer() receives once the page is shown.
 */
#pragma once

#include "spaceWizard/CSpaceSummaryPageBase.h"
#include "ui_SpaceWizardSummaryExisting.h"

// Page 5: an existing folder made a Space, and the outcome.
class CSpaceSummaryExisting : public CSpaceSummaryPageBase
{
    Q_OBJECT

public:
    CSpaceSummaryExisting(ZQWizardBase *wizard, QWidget *parent);

    void initPage() override;
    void setSpaceData(const QString &name, const CPath &path, int serverId) override;

    Ui::SpaceWizardSummaryExisting ui;

protected:
    bool isExistingFolder() const override { return true; }
    QString successText() const override;
    void focusAfterSuccess() override;
};
