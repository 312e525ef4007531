#pragma once

#include <QString>

class QFrame;
class QLabel;

// The message strip and the error frame of one login-dialog page: progress
// texts go to the strip, errors and information into the frame with their
// icon. Texts are shown as plain text.
class CLoginMessageFrame
{
public:
    void init(QLabel *message, QFrame *errorFrame, QFrame *background, QLabel *errorText, QLabel *errorIcon);
    QString errorText() const;
    void showMessage(bool inErrorFrame, const QString &text, bool isInfo);
    // A text of our own with markup in the error frame; values put into it
    // are escaped by the caller.
    void showRichMessage(const QString &text, bool isInfo);

private:
    void showInErrorFrame(const QString &text, bool isInfo, bool rich);

    QLabel *m_Message = nullptr;
    QFrame *m_ErrorFrame = nullptr;
    QFrame *m_Background = nullptr;
    QLabel *m_ErrorText = nullptr;
    QLabel *m_ErrorIcon = nullptr;
};
