#pragma once

#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <vector>

class CDiskFreeSpaceWarning;
class CGuiEventsProgressList;

// The main window. So far it keeps the number of delayed files the file
// tree reports; the window's form and views come with their own classes.
class CMainFormBase : public QMainWindow
{
    Q_OBJECT

public:
    explicit CMainFormBase(QWidget *parent = nullptr);
    ~CMainFormBase() override;

    // The one "Operations in progress" window, made with the main window.
    CGuiEventsProgressList *getGuiEventsProgressList() const { return m_GuiEventsProgressList.get(); }

    void setDelayedFileCount(int count);
    int delayedFileCount() const { return m_DelayedFileCount; }

    // View stack and low-disk-space page (the least the disk-space warning
    // needs until the window's form and its pages land).
    // The stack of view ids; the top entry is the view shown.
    std::vector<int> &viewStack() { return m_viewStack; }
    // Shows the view on top of the stack.
    void updateCurrentView();
    // Removes a hint view (its last entry when on top, else its first) and
    // shows the new top.
    void closeView(int viewId);

public slots:
    void onDiskFreeSpaceWarningsChanged();
    // Hides the window and quits the program.
    void onExitClicked();

private:
    std::vector<int> m_viewStack;
    QPointer<CDiskFreeSpaceWarning> m_DiskFreeSpaceWarning;
    // End of the view stack block.

private:
    int m_DelayedFileCount = 0;
    std::unique_ptr<CGuiEventsProgressList> m_GuiEventsProgressList;
};
