#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "events/CGuiEventEntry.h"

class CElidedLabel;
class CGenerateEvent;
class CMacStyleSheetProgressBar;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QStackedWidget;

// The row of one GUI event group in the "Operations in progress" list: the
// operation's title, the text of the running event, a bar over the group's
// events and a cancel button, or the lock-conflict page. It stays hidden
// while the operation is quick and ends with done(). Subclasses that drive
// themselves (the import of files) override prepare() and start() and hand
// their own group to startEventGroup(). GUI thread only.
class CGuiEventsProgressWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ShowDelayMs = 1500;
    static constexpr int BusyTimeoutMs = 2000;
    static constexpr int ForceDoneTimeoutMs = 20000;
    static constexpr int MinEstimateElapsedMs = 50;

    CGuiEventsProgressWidget(QWidget *parent, const QString &title);
    ~CGuiEventsProgressWidget() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    virtual bool prepare();
    virtual void startEventGroup(const QByteArray &eventGroupGlobalID, CGenerateEvent &group);
    virtual void start();

    QByteArray getEventGroupGlobalID() const { return m_EventGroupGlobalID; }
    void setEventGroupGlobalID(const QByteArray &eventGroupGlobalID) { m_EventGroupGlobalID = eventGroupGlobalID; }

    void eventStarted(quint32 guiEventID, const QString &displayInfo);
    void eventFinished(quint32 guiEventID, bool result);

    bool wasShown() const { return m_Shown; }
    int pendingEventCount() const { return m_Events.size(); }

    // The form's widgets.
    QGroupBox *grpBoxEvent = nullptr;
    QStackedWidget *stackedWidget = nullptr;
    CElidedLabel *lblEvent = nullptr;
    CMacStyleSheetProgressBar *prgBarProgress = nullptr;
    QPushButton *puBnCancel = nullptr;
    QLabel *lblErrorIcon = nullptr;
    QLabel *lblErrorEvent = nullptr;
    QPushButton *puBnErrorCancel = nullptr;

signals:
    void visible();
    void done(QByteArray eventGroupGlobalID, bool result);

protected slots:
    void onBusyTimerTimeOut();
    void onForceShow();
    void onForceDone();
    void onAbort();

private:
    void setupUi(const QString &title);
    void showRow();
    void finish(bool result);
    void restoreRange();
    void decideShowing();

    QByteArray m_EventGroupGlobalID;
    QMap<quint32, CGuiEventEntry> m_Events;
    QString m_WaitText;
    QString m_DisplayInfo;
    QTimer m_BusyTimer;
    QTimer m_ForceShowTimer;
    QTimer m_ForceDoneTimer;
    QElapsedTimer m_ElapsedTimer;
    int m_Minimum = 0;
    int m_Maximum = 0;
    int m_Value = 0;
    int m_ShowDelay = ShowDelayMs;
    bool m_Shown = false;
    // A failed or withdrawn event fails the whole group, whatever comes last.
    bool m_Failed = false;
    bool m_Done = false;
};
