/*
 * Runs a banner's animation from text changes. setMessage only sets the shown flag and arms a
 * zero-delay timer; the event loop then calls start, the time line feeds onTimeLineValueChanged,
 * and onTimeLineFinished clears and hides a banner that is to go. setWidgets must come first,
 * since the text path needs both the frame and the label.
 */
#include "gui/CMessageFrame.h"

#include <QLabel>
#include <QWidget>
#include <cmath>

#include "threading/logging/CLogStream.h"

namespace {

const QString AlphaMarker = QStringLiteral("/*alpha*/");
constexpr int AnimationMSecs = 500;
constexpr int AnimationStepMSecs = 80;

// A linear mix, rounded: between(0, 255, 0.2) is 51 and between(0, 255, 0.5) is 128.
int between(int from, int to, qreal value)
{
    return int(std::lround(from * (1.0 - value) + to * value));
}

} // namespace

CMessageFrame::CMessageFrame()
    : m_TimeLine(AnimationMSecs)
{
    m_TimeLine.setUpdateInterval(AnimationStepMSecs);
    m_StartTimer.setSingleShot(true);
    m_StartTimer.setInterval(0);
    bool connResult = connect(&m_TimeLine, &QTimeLine::valueChanged, this, &CMessageFrame::onTimeLineValueChanged);
    ZQ_ASSERT(connResult);
    connResult = connect(&m_TimeLine, &QTimeLine::finished, this, &CMessageFrame::onTimeLineFinished);
    ZQ_ASSERT(connResult);
    connResult = connect(&m_StartTimer, &QTimer::timeout, this, &CMessageFrame::start);
    ZQ_ASSERT(connResult);
}

void CMessageFrame::setWidgets(QWidget *frame, QLabel *label)
{
    m_Frame = frame;
    m_Label = label;
    // Captured before the hiding step below, which may write a sheet whose marker is already
    // replaced.
    if (m_Frame)
        captureStyleSheet();
    m_Shown = false;
    // QTimeLine::stop emits no finished signal, so the end step is called by hand.
    m_TimeLine.stop();
    onTimeLineFinished();
}

void CMessageFrame::captureStyleSheet()
{
    if (!m_Frame)
        return;
    m_StyleSheet = m_Frame->styleSheet();
    m_HasAlphaMarker = m_StyleSheet.contains(AlphaMarker);
}

void CMessageFrame::setMessage(const QString &text, const char *propertyName, const QVariant &propertyValue)
{
    ZQ_ASSERT(m_Label);
    if (!m_Label)
        return;
    ZQ_ASSERT(m_Frame);
    if (!m_Frame)
        return;
    bool startAnimation = false;
    if (!text.isEmpty()) {
        // Opposite changes made before the timer fires cancel out: a text and then a clear finds
        // the frame still hidden, a clear and then a text finds it still visible, and neither
        // starts a run. A text that comes during a fade-out starts none either; the remaining
        // steps then head for the shown state.
        if (!m_Shown || m_StartTimer.isActive()) {
            startAnimation = !m_Frame->isVisible();
            m_Shown = true;
        }
        if (propertyName && propertyValue.isValid()) {
            m_Frame->setProperty(propertyName, propertyValue);
            m_Frame->setStyleSheet(m_Frame->styleSheet());
        }
        m_Label->setText(text);
    } else if (m_Shown || m_StartTimer.isActive()) {
        startAnimation = m_Frame->isVisible();
        m_Shown = false;
    }
    if (m_StartTimer.isActive())
        m_StartTimer.stop();
    if (startAnimation)
        m_StartTimer.start();
}

void CMessageFrame::clearMessage()
{
    setMessage(QString());
}

void CMessageFrame::start()
{
    if (!m_Frame)
        return;
    // QTimeLine::start on a running time line only warns and does nothing.
    if (m_TimeLine.state() == QTimeLine::Running)
        m_TimeLine.stop();
    m_FrameHeight = m_Frame->height();
    m_Frame->setVisible(true);
    m_TimeLine.setCurrentTime(0);
    m_TimeLine.start();
}

void CMessageFrame::onTimeLineValueChanged(qreal value)
{
    ZQ_ASSERT(m_Frame);
    if (!m_Frame)
        return;
    const int targetHeight = m_Shown ? m_Frame->sizeHint().height() : 0;
    const int alpha = m_Shown ? between(0, 255, value) : between(255, 0, value);
    // The marker is replaced in a copy, so the stored sheet still has it for the next step; alpha
    // 51 puts ",51" in its place.
    if (m_HasAlphaMarker)
        m_Frame->setStyleSheet(QString(m_StyleSheet).replace(AlphaMarker, QStringLiteral(",%1").arg(alpha)));
    else
        m_Frame->setFixedHeight(between(m_FrameHeight, targetHeight, value));
}

void CMessageFrame::onTimeLineFinished()
{
    if (m_Shown)
        return;
    onTimeLineValueChanged(1.0);
    if (m_Label)
        m_Label->clear();
    if (m_Frame)
        m_Frame->hide();
}
