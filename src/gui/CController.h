#pragma once

#include <QObject>

// The Space wizard's controller: it owns the wizard and creates the Space
// on its server, then locally. The wizard and its pages come with the
// wizard work.
class CController : public QObject
{
    Q_OBJECT

public:
    explicit CController(QObject *parent = nullptr);

    void showSpaceWizard();
    // True while a creation waits for the server in its own event loop: the
    // controller must not be deleted then.
    bool isCreationRunning() const { return m_CreationRunning; }
    void setCreationRunning(bool running) { m_CreationRunning = running; }
    int showCount() const { return m_ShowCount; }

private:
    bool m_CreationRunning = false;
    int m_ShowCount = 0;
};
