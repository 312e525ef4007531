#pragma once

#include <QDialog>

#include "ui_CChangeArchivePathDialog.h"

// Shrinks the version cache to its size limit at once: shows the cache
// folder, the limit and the current size, starts the archive manager's
// clean-up on request and follows it until it is done. Cancel leaves the
// clean-up running at its usual pace.
class CDialogCleanupVersionCache : public QDialog
{
    Q_OBJECT

public:
    explicit CDialogCleanupVersionCache(QWidget *parent);

    // Puts the dialog into its opening state; called once by the opener.
    void initDialog();
    // "Calculating..." (measuring) or "Unlimited" for -1, else the size text.
    static QString sizeToText(qint64 size, bool measuring);
    // The id of the 500 ms timer of the running points; 0 when none runs.
    int pointsTimerId() const { return m_TimerID; }

    Ui::CChangeArchivePathDialog ui;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private slots:
    void onClose();
    void onStart();
    void onAbort();
    void onCleanupProgress(qint64 freed_so_far, qint64 amount_to_free);
    void onJunkInCacheChanged();

private:
    // Archive manager figures: current size S + J - R (-1 while S is unknown).
    static qint64 currentSize();
    static qint64 freedSoFar();
    static qint64 amountToFree();
    static qint64 targetSize();
    void leave();

    int m_TimerID = 0;
};
