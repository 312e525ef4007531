#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "ZQ2DataModules/CSpaceIDAndUserID.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"

class CMainFormBase;
class CSpace;
class QButtonGroup;
class QWidget;

namespace Ui {
class frmKorvalinkMain;
}

// The inspector beside the file tree: the main window's tool box with the
// Space information (name, owner, status, server use, advanced details,
// scan settings and download mode), the member list and, for a file
// version, the version headers and comment rows. A controller over the
// main window's form; it owns no window. GUI thread only.
class CSideWindowSharedSpaceInfo : public QObject
{
    Q_OBJECT

public:
    // The tool box pages.
    enum Page { PageSpace = 0, PageMembers = 1, PageVersion = 2 };

    explicit CSideWindowSharedSpaceInfo(CMainFormBase *window);
    ~CSideWindowSharedSpaceInfo() override;

    // The Space shown; 0 shows none.
    void showSpace(quint32 spaceID);
    // The file's current version.
    void showFile(quint32 spaceID, quint32 fileID);
    void showVersion(quint32 spaceID, quint32 fileID, quint32 versionID);
    // Reads the shown Space again and fills the Space and member pages.
    void refresh();
    // The shown Space and the member of the member list's current row
    // (user 0 without one).
    CSpaceIDAndUserID getSelectedMember() const;

    quint32 shownSpaceID() const { return m_SpaceID; }
    quint32 shownFileID() const { return m_FileID; }
    quint32 shownVersionID() const { return m_VersionID; }
    QString spaceNameText() const { return m_SpaceName; }

public slots:
    void onShowAdvancedClicked(bool show);
    void onRegistrationChanged();
    void onOrderDepot();
    void onSpaceModified(quint32 spaceID);
    void onUserModified(quint32 spaceID, quint32 userID);
    void onLinkActivated(QString url);
    void onVersionEntryChanged(CDBVersion entry);
    void onFileEntryChanged(CDBFile entry);
    void onScanAtStartupClicked(bool checked);
    void onScanModeChanged(int id);
    void onScanIntervalChanged(int index);
    void onDownloadDirInfoOnlyClicked(bool checked);

private:
    Ui::frmKorvalinkMain *ui() const;
    void connectWidgets();
    void fillScanIntervals();
    void openDefaultSections();
    void hideVersionPage();
    void fillSpace(const CSpace &space);
    void clearSpace();
    void updateTypeLine(const CSpace &space);
    void updateServerGroup(const CSpace &space);
    void updateAdvancedInfo();
    void fillMemberList();
    void updateScanSettings(const CSpace &space);
    void updateDownloadMode(const CSpace &space);
    void resetScanSettings();
    void setScanInterval(qint64 interval);
    void updateVersionInfo();
    void clearVersionWidgets();

    CMainFormBase *m_Window;
    quint32 m_SpaceID = 0;
    quint32 m_FileID = 0;
    quint32 m_VersionID = 0;
    QString m_SpaceName;
    QString m_CreatorName;
    QString m_OwnerName;
    QString m_FileLineTemplate;
    QButtonGroup *m_ScanModeGroup = nullptr;
};
