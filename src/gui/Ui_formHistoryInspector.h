#pragma once

class CElidedLabel;
class CMacStyleSheetProgressBar;
class QFrame;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The two row forms of the history inspector, written by hand: a white frame
// holding the group box "Date and Time" with a grid of label and value
// pairs. Values from the history (names, paths, statuses) are plain text
// that can be selected but never followed; the error line is rich text of
// our own with the inserted text escaped.

// Part shared by both forms.
struct Ui_formHistoryInspectorEventCommon
{
    QVBoxLayout *verticalLayout = nullptr;
    QFrame *frame = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QGroupBox *grpBoxEvent = nullptr;
    QGridLayout *gridLayout = nullptr;
    QLabel *lblIcon = nullptr;
    CElidedLabel *lblEventType = nullptr;
    QLabel *lblSpace = nullptr;
    CElidedLabel *ledSpace = nullptr;
    CElidedLabel *ledUser = nullptr;
    QLabel *lblCreationTime = nullptr;
    CElidedLabel *ledCreationTime = nullptr;
    QLabel *lblChangeTime = nullptr;
    CElidedLabel *ledChangeTime = nullptr;
    QLabel *lblStatus = nullptr;
    CElidedLabel *ledStatus = nullptr;
    QLabel *lblErrorText = nullptr;
    QLabel *lblProgress = nullptr;
    CMacStyleSheetProgressBar *prgBarProgress = nullptr;

protected:
    void setupFrame(QWidget *form, const char *formName, const char *frameName, int width);
    void setupCommonRows();
    // Rows from firstTimeRow on: creation and change time, status, error
    // line and the progress label.
    void setupTimeRows(int firstTimeRow);
    void retranslateCommon(const char *context);
};

// File and directory events: Space, path, user, file size, times, status,
// error line and progress with the pause button.
struct Ui_formHistoryInspectorNewVersionEvent : Ui_formHistoryInspectorEventCommon
{
    QLabel *lblPath = nullptr;
    CElidedLabel *ledPath = nullptr;
    QLabel *lblFiles = nullptr;
    QLabel *lblFileSize = nullptr;
    CElidedLabel *ledFileSize = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QPushButton *puBnPause = nullptr;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};

// Member events: Space, member, times, status, error line and progress.
struct Ui_formHistoryInspectorUserEvent : Ui_formHistoryInspectorEventCommon
{
    QLabel *lblUser = nullptr;
    QLabel *lblBy = nullptr;
    CElidedLabel *ledBy = nullptr;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};
