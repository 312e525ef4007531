#pragma once

#include <QWidget>

class CRotateImage;
class QGridLayout;
class QGroupBox;
class QLabel;
class QVBoxLayout;

// The title of one version on the Space pane's version page ("Version %1")
// with the version's publication state and public link. The pane fills it.
class CSideWindowVersionHeader : public QWidget
{
    Q_OBJECT

public:
    explicit CSideWindowVersionHeader(QWidget *parent = nullptr);
    ~CSideWindowVersionHeader() override;

    // The busy picture turning on lblPublicIcon, made on first use.
    CRotateImage *rotateImage();
    bool hasRotateImage() const { return m_RotateImage != nullptr; }

    QVBoxLayout *verticalLayout = nullptr;
    QGroupBox *groupBox = nullptr;
    QGroupBox *grBxPublic = nullptr;
    QGridLayout *gridLayout_17 = nullptr;
    QLabel *lblPublicIcon = nullptr;
    QLabel *lblPublic = nullptr;

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslateUi();

    CRotateImage *m_RotateImage = nullptr;
};
