#pragma once

#include "spaceWizard/CSpaceSummaryPageBase.h"
#include "ui_SpaceWizardSummaryNew.h"

// Page 4: the creation of a new Space and its outcome.
class CSpaceSummaryNew : public CSpaceSummaryPageBase
{
    Q_OBJECT

public:
    CSpaceSummaryNew(ZQWizardBase *wizard, QWidget *parent);

    void initPage() override;

    Ui::SpaceWizardSummaryNew ui;

protected:
    bool isExistingFolder() const override { return false; }
    QString successText() const override;
    void focusAfterSuccess() override;
};
