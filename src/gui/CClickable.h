#pragma once

#include <QObject>

// Turns mouse presses on its parent widget into doClicked() (a press, then
// a release anywhere) and doDoubleClicked(); the clickable widgets pass
// them on, queued, as their own clicked() and doubleClicked(). The parent
// never receives these three mouse events.
class CClickable : public QObject
{
    Q_OBJECT

public:
    explicit CClickable(QObject *parent);
    ~CClickable() override;

signals:
    void doClicked();
    void doDoubleClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_Pressed = false;
};
