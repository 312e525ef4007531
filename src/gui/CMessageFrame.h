#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class QLabel;
class QWidget;

// The message banner of a dialog: a frame holding a label, shown while a
// message is set and hidden when it is cleared. The owning dialog keeps the
// frame and the label in its own form and hands them over.
//
// This form shows and hides the banner at once; the fade comes with the
// banner's own work.
class CMessageFrame : public QObject
{
    Q_OBJECT

public:
    CMessageFrame();

    // Binds the banner and hides it.
    void setWidgets(QWidget *frame, QLabel *label);
    // Keeps the frame's current style sheet.
    void captureStyleSheet();
    // A non-empty text sets the dynamic property (when a name and a valid
    // value are given; the frame's sheet is applied again so that property
    // rules take effect), puts the text into the label and shows the banner;
    // an empty text hides it.
    void setMessage(const QString &text, const char *propertyName = nullptr, const QVariant &propertyValue = QVariant());
    void clearMessage();

    bool isShown() const { return m_Shown; }

private:
    QPointer<QWidget> m_Frame;
    QPointer<QLabel> m_Label;
    bool m_Shown = true;
    QString m_StyleSheet;
    bool m_HasAlphaMarker = false;
};
