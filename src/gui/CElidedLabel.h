#pragma once

#include <QLabel>

#include "gui/CElidedWidget.h"

// A label for texts of unknown length (names, paths, event texts): plain
// text in its display form (PeerText), elided in the middle; a word-wrapped
// label shows as many lines as its height holds, the last one elided.
class CElidedLabel : public CElidedWidget<QLabel>
{
    Q_OBJECT

public:
    explicit CElidedLabel(QWidget *parent = nullptr);

protected:
    QString shownForm(const QString &text) const override;
    QString displayedText() const override;
    void applyElidedText(QLabel *label, const QString &fullText) override;

private:
    QString elideWrappedText(const QString &fullText) const;
};
