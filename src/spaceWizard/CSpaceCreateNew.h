#pragma once

#include "gui/CMessageFrame.h"
#include "spaceWizard/CSpaceWizardPageBase.h"
#include "ui_SpaceWizardNewSpace.h"

// Page 1 of the Space wizard: name and location of a new, empty Space,
// whether the user's own devices are invited, the versions kept on the
// server and the server. Checked as typed; Next hands the request to the
// wizard's controller.
class CSpaceCreateNew : public CSpaceWizardPageBase
{
    Q_OBJECT

public:
    CSpaceCreateNew(ZQWizardBase *wizard, QWidget *parent);

    void setSpaceData(const QString &, const CPath &, int) override {}
    void resetPage() override;
    void setCreationResult(bool, const QString &) override {}
    int getNextPageID() override { return 4; }
    QAbstractButton *getNextButton() override { return ui.pshBtnNext; }
    QAbstractButton *getBackButton() override { return ui.pshBtnPrev; }
    QAbstractButton *getCancelButton() override { return ui.pshBtnClose; }
    bool isInputValid() override;
    void initPage() override;
    bool goNextPage() override;
    QComboBox *getDepotComboBox() override { return ui.cmbBoxDepot; }
    QComboBox *getVersionsComboBox() override { return ui.cmbBoxVersions; }

    bool isSpacePathValid();
    // Why the typed name cannot make a Space in the chosen location; empty
    // when it can.
    QString spaceNameProblem() const;
    // The banner under the name field that says why a name is refused.
    CMessageFrame &nameMessage() { return m_NameMessage; }

    Ui::SpaceWizardNewSpace ui;

public slots:
    void onChoosePath();
    void validateInput();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setLocation(const CPath &folder);
    void showError(const QString &text);

    CMessageFrame m_NameMessage;
};
