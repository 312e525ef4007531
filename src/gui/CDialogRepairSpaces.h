#pragma once

#include <QDialog>
#include <QList>

#include "kernel/CKernel.h"

class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

// The repair question of the database upgrade: lists the Spaces that need
// repair and writes the user's choice as their new phase, for all of them
// or for none.
class CDialogRepairSpaces : public QDialog, public CKernel
{
    Q_OBJECT

public:
    // The form DialogRepairSpaces.
    struct Form
    {
        QFrame *HeaderFrame = nullptr;
        QLabel *lblHeaderIcon = nullptr;
        QLabel *lblHeaderHeadline = nullptr;
        QFrame *frameContentRepairSpaces = nullptr;
        QLabel *lblRepairSpacesInfoText = nullptr;
        QListWidget *lstwSpaces = nullptr;
        QFrame *BottomFrame = nullptr;
        QPushButton *pbtnRepairLater = nullptr;
        QPushButton *pbtnRepairNow = nullptr;
    };

    explicit CDialogRepairSpaces(const QList<quint32> &spaceIDs);

    // Runs the question modally (through the modal seam); *ok tells whether
    // the chosen phase was written for every listed Space. Returns the
    // dialog's result.
    static int askRepair(bool *ok, const QList<quint32> &spaceIDs);

    bool hasFailed() const { return m_Failed; }

    Form ui;

public slots:
    void onRepairNow();
    void onRepairLater();
    void onFinished(int dc);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setupForm();
    void retranslateForm();
    void fillSpaceList();
    bool setSpacesPhase(quint32 phase);

    QList<quint32> m_SpaceIDs;
    quint32 m_Phase;
    bool m_Failed = false;
};
