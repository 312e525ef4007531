#pragma once

#include <QDialog>

// The settings panel. Its pages come with the settings work; the main
// controller creates it once and shows it afresh on each request.
class CAdminPanel : public QDialog
{
    Q_OBJECT

public:
    explicit CAdminPanel(QWidget *parent = nullptr);

    // Copies the stored settings into the pages.
    void loadSettings();
    // Shows the panel with its first page selected.
    void showFirstPage();

    int loadCount() const { return m_LoadCount; }

private:
    int m_LoadCount = 0;
};
