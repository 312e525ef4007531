#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class QFrame;
class QLabel;

// A message banner: one label inside one frame, hidden while it has no text.
// An optional dynamic property of the frame selects the banner's look in its
// style sheet. The banner shows and hides at once; it does not fade.
class CMessageFrame : public QObject
{
    Q_OBJECT

public:
    explicit CMessageFrame(QObject *parent = nullptr);

    // Binds the banner and clears it.
    void setWidgets(QLabel *label, QFrame *frame);
    // A non-empty text is shown at once; an empty text hides the banner.
    void setMessage(const QString &text);
    void setMessage(const char *propertyName, const QVariant &value, const QString &text);
    void clearMessage();
    bool isShown() const { return m_Shown; }

private:
    QPointer<QLabel> m_Label;
    QPointer<QFrame> m_Frame;
    bool m_Shown = false;
};
