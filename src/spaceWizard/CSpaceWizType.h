#pragma once

#include "spaceWizard/CSpaceWizardPageBase.h"
#include "ui_SpaceWizardStart.h"

// The first page of the Space wizard: a new, empty Space (page 1) or an
// existing folder made a Space (page 6). The two picture buttons, or N and
// E, choose and move on at once; the page's own Next button stays hidden.
class CSpaceWizType : public CSpaceWizardPageBase
{
    Q_OBJECT

public:
    CSpaceWizType(ZQWizardBase *wizard, QWidget *parent);

    void setSpaceData(const QString &, const CPath &, int) override {}
    void resetPage() override {}
    void setCreationResult(bool, const QString &) override {}
    int getNextPageID() override { return m_NextPageID; }
    QAbstractButton *getNextButton() override { return ui.pshBtnNext; }
    QAbstractButton *getBackButton() override { return ui.pshBtnPrev; }
    QAbstractButton *getCancelButton() override { return ui.pshBtnClose; }
    bool isInputValid() override { return true; }
    bool goNextPage() override { return true; }
    void initPage() override;

    Ui::SpaceWizardStart ui;

public slots:
    void chooseTypeNew();
    void chooseTypeExisting();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    int m_NextPageID = 1;
};
