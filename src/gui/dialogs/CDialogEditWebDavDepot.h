#pragma once

#include <QDialog>
#include <QSharedPointer>

class CServer;

// Stand-in for the server access dialog of the settings work: only what
// the Space wizard calls. exec runs the dialog modally (through the modal
// seam) with the locked server to edit, or null to add one.
class CDialogEditWebDavDepot : public QDialog
{
    Q_OBJECT

public:
    explicit CDialogEditWebDavDepot(QWidget *parent = nullptr);

    using QDialog::exec;
    int exec(const QSharedPointer<CServer> &server);
    // Whether an access was stored during the run, even if it was then left
    // with Cancel.
    bool isSaved() const { return m_Saved; }
    QString getServerName() const { return m_ServerName; }
    void clearState();
    // What a run that stored an access leaves behind.
    void setSavedServer(const QString &name);

private:
    bool m_Saved = false;
    QString m_ServerName;
};
