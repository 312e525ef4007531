/*
 * Switches a page between a plain message and a framed error or information text, working on
 * widgets it is handed and does not delete. init must run first, since the other methods use the
 * stored pointers unchecked.
 */
#include "gui/dialogs/CLoginMessageFrame.h"

#include <QFrame>
#include <QLabel>

#include "ZQ2DataModules/CAppIcons.h"
#include "gui/StyleSheetSections.h"

namespace {
constexpr int ErrorIcon = 126;
constexpr int InfoIcon = 127;
} // namespace

void CLoginMessageFrame::init(QLabel *message, QFrame *errorFrame, QFrame *background, QLabel *errorText,
                              QLabel *errorIcon)
{
    m_Message = message;
    m_ErrorFrame = errorFrame;
    m_Background = background;
    m_ErrorText = errorText;
    m_ErrorIcon = errorIcon;
    m_ErrorFrame->hide();
    m_Background->setStyleSheet(m_Background->styleSheet() + QLatin1Char('\n')
                                + StyleSheetSections::rules(QStringLiteral("ErrorsFrameBackground")));
}

QString CLoginMessageFrame::errorText() const
{
    return m_ErrorText->text();
}

void CLoginMessageFrame::showMessage(bool inErrorFrame, const QString &text, bool isInfo)
{
    if (!inErrorFrame) {
        // The frame's text is left in place, so errorText() still returns the last one.
        m_ErrorFrame->hide();
        m_Message->setText(text);
        return;
    }
    showInErrorFrame(text, isInfo, false);
}

void CLoginMessageFrame::showRichMessage(const QString &text, bool isInfo)
{
    showInErrorFrame(text, isInfo, true);
}

void CLoginMessageFrame::showInErrorFrame(const QString &text, bool isInfo, bool rich)
{
    // An empty text hides the frame and, further down, clears the strip as well.
    m_ErrorFrame->setVisible(!text.isEmpty());
    m_ErrorText->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    m_ErrorText->setText(text);
    m_ErrorIcon->setPixmap(sAppIcons()->getPixmap(isInfo ? InfoIcon : ErrorIcon));
    m_Background->setProperty("info", isInfo);
    // Qt does not re-evaluate property selectors when a dynamic property changes; setting the
    // sheet again makes rules on "info" take effect.
    m_Background->setStyleSheet(m_Background->styleSheet());
    m_Message->clear();
}
