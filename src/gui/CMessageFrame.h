#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeLine>
#include <QTimer>
#include <QVariant>

class QLabel;
class QWidget;

// The message banner of a dialog: a frame holding a label, faded in when a
// message text arrives and faded out when it is cleared. When the frame's
// style sheet writes "/*alpha*/" where an rgba colour's alpha belongs, the
// colour fades; otherwise the frame's height slides. The owning dialog keeps
// the frame and the label in its own form and hands them over. GUI thread.
class CMessageFrame : public QObject
{
    Q_OBJECT

public:
    CMessageFrame();

    // Binds the banner and hides it at once.
    void setWidgets(QWidget *frame, QLabel *label);
    // Keeps the frame's current style sheet and whether it has the marker.
    void captureStyleSheet();
    // A non-empty text sets the dynamic property (when a name and a valid
    // value are given; the frame's sheet is applied again so that property
    // rules take effect) and the label's text, and shows the banner when it
    // was hidden; an empty text hides a shown banner.
    void setMessage(const QString &text, const char *propertyName = nullptr, const QVariant &propertyValue = QVariant());
    void clearMessage();

    bool isShown() const { return m_Shown; }
    QTimeLine *timeLine() { return &m_TimeLine; }

public slots:
    void start();
    void onTimeLineValueChanged(qreal value);
    void onTimeLineFinished();

private:
    QPointer<QWidget> m_Frame;
    QPointer<QLabel> m_Label;
    QTimeLine m_TimeLine;
    int m_FrameHeight = 0;
    bool m_Shown = true;
    QString m_StyleSheet;
    bool m_HasAlphaMarker = false;
    QTimer m_StartTimer;
};
