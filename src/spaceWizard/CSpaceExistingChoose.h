#pragma once

#include "spaceWizard/CSpaceWizardPageBase.h"
#include "ui_SpaceWizardExistingFolder.h"

// Page 6 of the Space wizard: an existing folder made a Space. The chooser
// fills the name (the folder's own) and the location (its parent); Next
// takes over a tree of the older product generation, resolves the server
// and hands the request to the wizard's controller.
class CSpaceExistingChoose : public CSpaceWizardPageBase
{
    Q_OBJECT

public:
    CSpaceExistingChoose(ZQWizardBase *wizard, QWidget *parent);

    void setSpaceData(const QString &, const CPath &, int) override {}
    void resetPage() override {}
    void setCreationResult(bool, const QString &) override {}
    int getNextPageID() override { return 5; }
    QAbstractButton *getNextButton() override { return ui.pshBtnNext; }
    QAbstractButton *getBackButton() override { return ui.pshBtnPrev; }
    QAbstractButton *getCancelButton() override { return ui.pshBtnClose; }
    bool isInputValid() override;
    void initPage() override;
    bool goNextPage() override;
    QComboBox *getDepotComboBox() override { return ui.cmbBoxDepot; }
    QComboBox *getVersionsComboBox() override { return ui.cmbBoxVersions; }

    Ui::SpaceWizardExistingFolder ui;

public slots:
    void onChoosePath();
    void validateInput();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // False when the user keeps the page: the warning was not confirmed or
    // the older generation's marker could not be disabled.
    bool takeOverOlderGeneration(const CPath &location);
};
