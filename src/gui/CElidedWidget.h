#pragma once

#include <QPoint>
#include <QResizeEvent>
#include <QString>
#include <QWidget>

// A QLabel or QLineEdit that shows its text elided to its current size and
// the full text as tool tip whenever it shows less. Texts set through the
// base class (or typed) become the full text at the next resize. A template
// has no meta-object of its own: it declares no signals or slots.
template <typename T>
class CElidedWidget : public T
{
public:
    explicit CElidedWidget(QWidget *parent = nullptr)
        : T(parent)
    {
    }
    ~CElidedWidget() override = default;

    void setText(const QString &text)
    {
        // Not laid out yet: shown as it is, the first resize elides it.
        if (m_FullText.isEmpty() && this->pos() == QPoint(0, 0))
            T::setText(shownForm(text));
        else
            applyElidedText(this, text);
        m_FullText = text;
        m_ShownText = displayedText();
    }

    QString fullText() const { return m_FullText; }
    Qt::TextElideMode elideMode() const { return m_ElideMode; }
    void setElideMode(Qt::TextElideMode mode) { m_ElideMode = mode; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        if (displayedText() != m_ShownText)
            m_FullText = displayedText();
        applyElidedText(this, m_FullText);
        m_ShownText = displayedText();
        T::resizeEvent(event);
    }

    // The text as this widget may draw it, before eliding.
    virtual QString shownForm(const QString &text) const { return text; }
    virtual QString displayedText() const = 0;
    virtual void applyElidedText(T *widget, const QString &fullText) = 0;

    QString m_FullText;
    QString m_ShownText;
    Qt::TextElideMode m_ElideMode = Qt::ElideMiddle;
};
