#pragma once

#include <QMainWindow>
#include <memory>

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

private:
    int m_DelayedFileCount = 0;
    std::unique_ptr<CGuiEventsProgressList> m_GuiEventsProgressList;
};
