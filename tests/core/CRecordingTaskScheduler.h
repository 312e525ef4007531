#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "core/CSpaceTaskScheduler.h"

// Records what a Space asks of its tasks: "asap", "delay" or "cancel" with
// the task bit and the priority (1 high) or the delay.
class CRecordingTaskScheduler : public CSpaceTaskScheduler
{
public:
    struct Call {
        QString what;
        quint32 bit;
        qint64 arg;
    };
    QList<Call> m_Calls;

    void scheduleAsap(quint32 taskBit, bool highPriority) override
    {
        m_Calls.append({ QStringLiteral("asap"), taskBit, highPriority ? 1 : 0 });
    }
    void schedule(quint32 taskBit, qint64 delay) override { m_Calls.append({ QStringLiteral("delay"), taskBit, delay }); }
    void unschedule(quint32 taskBit) override { m_Calls.append({ QStringLiteral("cancel"), taskBit, 0 }); }

    // Schedules (at once or delayed) of the bit; cancels do not count.
    int count(quint32 bit) const
    {
        int n = 0;
        for (const Call &call : m_Calls)
            n += call.bit == bit && call.what != QLatin1String("cancel") ? 1 : 0;
        return n;
    }
    // "what bit" per call, the bit in hexadecimal.
    QStringList texts() const
    {
        QStringList result;
        for (const Call &call : m_Calls)
            result << QStringLiteral("%1 %2").arg(call.what).arg(call.bit, 0, 16);
        return result;
    }
};
