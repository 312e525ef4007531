#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "core/CUserProfile.h"

class CDialogEditSpaceProfile;

namespace Ui {
class frmKorvalinkMain;
}

// The list part of the main window's invitation page: the pending
// invitations or the Spaces to recover or restore, one row per entry (row i
// is entry i), the headline, the line naming the action and the Space, and
// the member profile handed on when the user joins. Works on the main
// window's widgets; owns none.
class CSideWindowInvitationsList : public QObject
{
    Q_OBJECT

public:
    // The action lines of setSpace.
    enum Action { A_None = 0, A_Recover = 1, A_Restore = 2, A_Join = 3 };

    CSideWindowInvitationsList();
    ~CSideWindowInvitationsList() override;

    // Lists the pending invitations (invitations set) or the given Spaces,
    // and makes row index current when it is one of the rows.
    void fill(qint32 index, bool invitations, const QList<quint32> &spaceIDs);
    void setSpace(int action, const QString &name);
    // Makes row index the current one, when the table has it.
    void selectRow(int index);
    CUserProfile getProfile() const { return m_Profile; }
    // Reads the settings file's profile and shows it.
    void loadProfile();
    // The default member profile of the settings file.
    static CUserProfile storedProfile();

signals:
    void doInvitationSelect(qint32 index);

public slots:
    void onInvitationClicked(int row, int column);
    void onChangeSpaceProfile();

protected:
    // Runs the profile editor in its Space-profile form; its result.
    virtual int runProfileEditor(CDialogEditSpaceProfile &dialog);

private:
    Ui::frmKorvalinkMain *ui() const;
    void fillInvitations();
    QString fillSpaces(const QList<quint32> &spaceIDs);
    void fixTableHeight();

    CUserProfile m_Profile;
    QString m_SpaceName;
};
