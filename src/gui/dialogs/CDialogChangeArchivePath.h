#pragma once

#include <QDialog>
#include <QFutureWatcher>

#include "misc/CPath.h"
#include "ui_CChangeArchivePathDialog.h"

// The progress of moving the data folder (or of cleaning up after a move)
// during start-up: it watches the move job running in the background,
// lets the user ask it to stop and shows the outcome. It never moves
// anything itself and stays open until the job has ended: Escape and the
// close button only ask the job to stop, so start-up cannot go on while
// the data folder is half moved.
class CDialogChangeArchivePath : public QDialog
{
    Q_OBJECT

public:
    CDialogChangeArchivePath();
    ~CDialogChangeArchivePath() override;

    // Watches the job's future (replacing any earlier one).
    void setFuture(const QFuture<QString> &future);
    // The job ended and its outcome is shown.
    bool isFinished() const { return m_Finished; }
    bool isCleanupMode() const { return m_CleanupMode; }

    Ui::CChangeArchivePathDialog ui;

protected:
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

protected slots:
    void onCancelClicked();
    void finished();
    void onMoveProgress(int current, int maximum);

private:
    // Whether the job did what it was started for: an aborted job returns
    // an empty text as a successful one does.
    bool jobSucceeded() const;

    QFutureWatcher<QString> *m_Watcher;
    CPath m_NewPath;
    bool m_CleanupMode = false;
    bool m_Cancelled = false;
    bool m_Finished = false;
};
