#pragma once

#include <QObject>
#include <QString>

// One scan request of a Space: its kind. Larger kinds win when requests meet.
class CScanJob
{
    Q_GADGET

public:
    // A fixed underlying type: values from outside (9, -1) must be storable to be refused.
    enum ScanType : int {
        ST_None = 0,
        ST_Interval = 1,
        ST_FSChange = 2,
        ST_APIChange = 3,
        ST_Internal = 4,
        ST_Initial = 5,
        ST_Error = 6,
        ST_Manual = 7,
    };
    Q_ENUM(ScanType)

    CScanJob() = default;
    explicit CScanJob(ScanType type)
        : m_Type(type)
    {
    }
    virtual ~CScanJob() = default;

    ScanType getType() const { return m_Type; }
    void setType(ScanType type) { m_Type = type; }
    bool isNone() const { return m_Type == ST_None; }

    // The kinds that look at the whole Space rather than at changed paths.
    static bool isFullScanType(int type);
    // The kinds that the scanner runs ahead of the others.
    static bool isUrgentType(int type);

    // "CScanJob::ScanType (ST_FSChange)"; a value without a name prints as
    // its decimal number.
    QString toString() const;

    bool operator==(const CScanJob &other) const { return m_Type == other.m_Type; }
    bool operator!=(const CScanJob &other) const { return m_Type != other.m_Type; }

private:
    ScanType m_Type = ST_None;
};
