#pragma once

#include <QMainWindow>

// The main window. So far it keeps the number of delayed files the file
// tree reports; the window's form and views come with their own classes.
class CMainFormBase : public QMainWindow
{
    Q_OBJECT

public:
    explicit CMainFormBase(QWidget *parent = nullptr);

    void setDelayedFileCount(int count);
    int delayedFileCount() const { return m_DelayedFileCount; }

public slots:
    // Draws the user's attention: a hidden window is shown minimised, then
    // the window flashes.
    void onAlertMainWindow();

private:
    int m_DelayedFileCount = 0;
};
