#pragma once

#include <QDialog>
#include <QFutureWatcher>

class QLabel;
class QPushButton;

// The progress of a data-folder move: it watches the move running in the
// background and shows its outcome; the user closes it once it ended.
// A minimal form until the settings pages give it its own.
class CDialogChangeArchivePath : public QDialog
{
    Q_OBJECT

public:
    explicit CDialogChangeArchivePath(QWidget *parent = nullptr);

    void setFuture(const QFuture<QString> &future);
    bool isFinished() const { return m_Watcher.isFinished(); }
    QString outcome() const { return m_Outcome; }

private slots:
    void onFinished();

private:
    QFutureWatcher<QString> m_Watcher;
    QLabel *m_Text;
    QPushButton *m_Close;
    QString m_Outcome;
};
