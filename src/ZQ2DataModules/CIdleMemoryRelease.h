#pragma once

#include <QObject>
#include <QTimer>

// Gives the GUI thread's freed memory back once a burst of its own work is
// over: `noteWork` after each piece of work (reading a folder's rows into
// the file tree), and a quiet `DelayMs` later the thread's database page
// cache and the heaps' free pages go back to the system. The workers give
// memory back only after their own real work, so this is what returns what
// the window read and threw away; while nothing happens it never fires.
class CIdleMemoryRelease : public QObject
{
    Q_OBJECT

public:
    static const int DelayMs = 2000;

    explicit CIdleMemoryRelease(QObject *parent = nullptr);

    void noteWork();
    int releaseCount() const { return m_Releases; }

private:
    void onQuiet();

    QTimer m_Timer;
    int m_Releases = 0;
};
