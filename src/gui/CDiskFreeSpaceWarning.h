#pragma once

#include <QList>
#include <QObject>

#include "fs/CFSVolumeInfo.h"
#include "kernel/CKernel.h"

class QAbstractButton;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class Ui_frmKorvalinkMain;

// Drives the low-disk-space page of the main window (view 10): one low
// volume at a time with its figures and a usage bar, and the user
// notifications, at once for a new low volume and as a reminder while the
// list stays.
class CDiskFreeSpaceWarning : public QObject, public CKernel
{
    Q_OBJECT

public:
    static constexpr int ViewId = 10;
    static constexpr qint64 ReminderMs = 1800 * 1000;
    static constexpr qint64 FullReminderMs = 600 * 1000;

    // The page's widgets, found by their object names below the form.
    struct Page
    {
        QFrame *frameNoDiskFreeSpaceHeaderNavi = nullptr;
        QLabel *lblNoDiskFreeSpaceNaviInfo = nullptr;
        QPushButton *pshBtnNoDiskFreeSpacePrevious = nullptr;
        QPushButton *pshBtnNoDiskFreeSpaceNext = nullptr;
        QAbstractButton *tBtnNoDiskFreeSpaceClose = nullptr;
        QLabel *lblNoDiskFreeSpaceInfo = nullptr;
        QLabel *lblNoDiskFreeSpaceAdditionalInfo = nullptr;
        QPushButton *pshBtnNoDiskFreeSpaceOpenSettings = nullptr;
        QLabel *lblNoDiskFreeSpacePathInfo = nullptr;
        QLabel *lblNoDiskFreeSpaceCapacityInfo = nullptr;
        QLabel *lblNoDiskFreeSpaceUsedInfo = nullptr;
        QLabel *lblNoDiskFreeSpaceFreeInfo = nullptr;
        QProgressBar *prgBarNoDiskFreeSpace = nullptr;
        bool isComplete() const;
    };

    // form: the main window's form, which holds the page's widgets.
    CDiskFreeSpaceWarning(Ui_frmKorvalinkMain *form, QObject *parent);

    void refresh();
    bool updateWarnings();
    bool containsVolume(const CFSVolumeInfo &info) const;
    void notifyUser(bool changed);
    void setCurrentIndex(int index);
    void showWarning(int index);
    bool fillWarningPage();

    int currentIndex() const { return m_CurrentIndex; }
    int warningCount() const { return m_Warnings.size(); }

protected slots:
    void onClose();
    void onPrevious();
    void onNext();

private:
    void retranslate();
    void post(int type);

    int m_CurrentIndex = 0;
    QList<CFSVolumeInfo> m_Warnings;
    qint64 m_LastNotification = -1; // monotonic ms; -1 while none was posted
    Page m_Ui;
};
