#pragma once

#include <QList>

#include "spaceWizard/CWizardPageBase.h"

class CDialogEditWebDavDepot;
class CDialogEditZQPSDepot;
class CVersionNumberModel;
class CVersionNumberValidator;
class QComboBox;

// What the pages that set up a Space share: the server combo box (with the
// entries that import a server access file or add a WebDAV or personal
// server on the spot) and the versions combo box with its remembered list.
class CSpaceWizardPageBase : public CWizardPageBase
{
    Q_OBJECT

public:
    CSpaceWizardPageBase(ZQWizardBase *wizard, QWidget *parent);
    ~CSpaceWizardPageBase() override;

    virtual QComboBox *getDepotComboBox() { return nullptr; }
    virtual QComboBox *getVersionsComboBox() { return nullptr; }
    bool isInputValid() override;

    bool fillDepotComboBox(const QString &preferred);
    bool selectDepot(const QString &value);
    bool addWebDavServer(QString &name);
    bool addPersonalServer(QString &name);
    QString selectedServerName() const { return m_SelectedServerName; }

    void fillVersionsComboBox();
    int getVersionCount();
    // Why the versions text is refused; empty when it is a count.
    QString versionCountProblem();
    void storeVersionCountList();
    static QList<int> parseVersionCountList(const QString &text, const QString &separator);

public slots:
    void onCurrentIndexChangedSelectedDepot(int index);

private:
    bool importServer();
    // The combo box back on the server chosen before a cancelled pseudo-entry.
    bool restoreSelection(const QString &value);

    CDialogEditWebDavDepot *m_WebDavDialog = nullptr;
    CDialogEditZQPSDepot *m_PersonalDialog = nullptr;
    QString m_SelectedServerName;
    CVersionNumberModel *m_VersionModel = nullptr;
    CVersionNumberValidator *m_VersionValidator = nullptr;
};
