#pragma once

#include "spaceWizard/ZQWizardBase.h"

// The Space wizard: the type page (0), then a new Space (1, summary 4) or an
// existing folder (6, summary 5). Its pages are top-level windows.
class ZQSpaceWizard : public ZQWizardBase
{
    Q_OBJECT

public:
    enum PageID { TypePage = 0, NewSpacePage = 1, SummaryNewPage = 4, SummaryExistingPage = 5, ExistingFolderPage = 6 };

    explicit ZQSpaceWizard(CController *controller = nullptr);

public slots:
    void onWizardFinished() override;

protected:
    void createPages() override;
};
