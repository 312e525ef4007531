/*
 * Declares a support-request dialog that gathers contact data, a description and attachments in
 * its form, and hands the sending to a log-files sender that it holds by value next to the
 * sender's thread. Requests leave the dialog through the three signals abort(), processLogs() and
 * sendLogs(); the reports on packing, upload and the end of the request have matching slots. The
 * progress of a request is held as one TSendState value, which starts at eInput.
 */
#pragma once

#include <QDialog>
#include <QList>
#include <QMutex>

#include "gui/CZQLogFilesSender.h"
#include "gui/CZQLogFilesSenderThread.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"

class CElidedLabel;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRegExpValidator;
class QTableWidget;
class QTableWidgetItem;
class QTextBrowser;
class QToolBox;

// The support request: contact data, a description and, with the box
// checked, an archive of the logs folder with attachments, built and
// uploaded by the log-files sender on its worker thread.
class CDialogSendLogFiles : public QDialog, public CKernel
{
    Q_OBJECT

public:
    // The values rise along the normal path, with failure last. A comparison by size therefore
    // mixes outcomes: eFailed is 5 and eSent is 4, so state >= eSent would hold for both.
    enum TSendState { eInput = 0, ePreparing = 1, ePrepared = 2, eSending = 3, eSent = 4, eFailed = 5 };
    Q_ENUM(TSendState)

    // The form CSendLogfilesDialogClass.
    struct Form
    {
        QLabel *lblSendLogFilesText = nullptr;
        QLabel *lblSendLogFiles = nullptr;
        QLabel *lblIntrotext = nullptr;
        QLabel *lblSupportInfo = nullptr;
        QLabel *lblUsername = nullptr;
        CElidedLabel *lblUsernameInfo = nullptr;
        QLabel *lblUserRegistrationEmail = nullptr;
        CElidedLabel *lblRegistrationEmailInfo = nullptr;
        QLabel *lblOs = nullptr;
        CElidedLabel *lblOsInfo = nullptr;
        QLabel *lblVersion = nullptr;
        CElidedLabel *lblVersionInfo = nullptr;
        QLabel *lblLog = nullptr;
        QCheckBox *chkBoxLogFiles = nullptr;
        QLabel *lblFileName = nullptr;
        QToolBox *tBoxViews = nullptr;
        QWidget *page1 = nullptr;
        QLabel *lblContactPerson = nullptr;
        QLineEdit *lnEditContactPerson = nullptr;
        QLabel *lblContactEmail = nullptr;
        QLineEdit *lnEditContactEmail = nullptr;
        QLabel *lblPhone = nullptr;
        QLineEdit *lnEditPhone = nullptr;
        QLabel *lblDescription = nullptr;
        QTextBrowser *txtBrowserDescription = nullptr;
        QLabel *lblCaption = nullptr;
        QWidget *page2 = nullptr;
        QTableWidget *tblAttachments = nullptr;
        QPushButton *pshBtnAttachment = nullptr;
        QFrame *frameProgress = nullptr;
        QLabel *lblProgress = nullptr;
        QLabel *lblProgressInfo = nullptr;
        QProgressBar *prgrBarLogfiles = nullptr;
        QPushButton *pshBtnDecline = nullptr;
        QPushButton *pshBtnClose = nullptr;
        QPushButton *pshBtnNext = nullptr;
        QPushButton *pshBtnSend = nullptr;
    };

    // Shared by all instances and defined outside the class, so it is built during static
    // initialization and must not be used by other static objects before that.
    static const QString InvalidInputStyle;

    explicit CDialogSendLogFiles(QWidget *parent = nullptr);
    ~CDialogSendLogFiles() override;

    // Fills the dialog, starts the worker and runs the dialog modally
    // (through the modal seam).
    virtual int execDialog();

    // These checks are const and return a plain bool. The marking of a field is separate:
    // validateAfterEdit() and markField() are not const and get the verdict as an argument.
    bool validateInput() const;
    bool isValidPerson() const;
    bool isValidEmail() const;
    bool isValidDescription() const;

    // Adds the files as attachments, leaving out files of the logs and send
    // folders and files already listed (letter case ignored).
    void addAttachments(const QStringList &files);
    // Returns a copy of the list, so a change to the result does not reach the dialog; new entries
    // go in through addAttachments().
    QList<CPath> attachments() const { return m_Attachments; }
    QString archiveName() const { return m_ZipFileName; }
    TSendState state() const { return m_State; }
    // A reference to the member itself, valid no longer than the dialog lives.
    CZQLogFilesSender &sender() { return m_Sender; }

    // The form's pointers start as null and the struct has no destructor, so it frees no widget;
    // their lifetime depends on Qt parents.
    Form ui;

signals:
    // With Qt's automatic connection type, a receiver living in another thread gets these as
    // queued calls, so emit returns before the work has started.
    void abort();
    void processLogs();
    void sendLogs();

public slots:
    void onStartThread();
    void onStopThread();
    void onProcess();
    void onSend();
    void onCancel();
    void onClose();
    void onChooseFile();
    void onCellClicked(int row, int column);
    void onCellDoubleClicked(int row, int column);
    void onChkBoxLogFilesChanged(int state);
    void onChangeInputEnabledState(int checkState);
    void onDescriptionTextEdited();
    void onEMailChanged(const QString &text);
    void onPersonChanged(const QString &text);
    void onLinkActivated(const QString &link);
    void onWarningMessage();
    void onZipStarted();
    void onZipProgress(quint32 total, quint32 actual, qint64 bytes, const QString &fileName);
    void onZipFinished();
    void onZipError(quint32 errorCode);
    void onPreparingLogFiles();
    void onSendingLogFiles();
    void onSendingLogsFailed();
    // Byte counts are 64 bits wide while QProgressBar counts in int, so a value above 2147483647
    // has to be scaled before it goes to the bar.
    void onUploadProgress(qint64 bytesSent, qint64 bytesTotal);
    // If this arrives over a queued connection, Qt copies the status, which needs its type
    // registered with the meta-type system.
    void onRequestFinished(bool error, const CHTTPImpl::CStatus &status);
    void onStarted();
    void onAborted();
    void onFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setupForm();
    void retranslateForm();
    void createConnections();
    void initDialog();
    void setClientData();
    void validateAfterEdit(QWidget *field, bool fieldValid);
    void markField(QWidget *field, bool valid);
    void setSenderFlags();
    void stopWorker();
    QTableWidgetItem *getDeleteItem();

    CZQLogFilesSender m_Sender;
    // Declared after m_Sender, so it is destroyed before it: members go in reverse order, and the
    // sender object still exists while the thread object is being destroyed.
    CZQLogFilesSenderThread m_Thread;
    QRegExpValidator *m_EmailValidator = nullptr;
    QString m_ZipFileName;
    TSendState m_State = eInput;
    QList<CPath> m_Attachments;
    QTableWidgetItem *m_DeleteItem = nullptr;
    // A default QMutex is not recursive; a method that holds it must not call another one that
    // locks it again.
    QMutex m_ItemMutex;
};
