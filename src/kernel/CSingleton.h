#pragma once

#include <QMutex>
#include <atomic>

#include "core/CGlobal.h"

// Base of lazily created single objects that have a mutex of their own:
//   class CSwitchBoard : public QObject, public CSingleton<CSwitchBoard> { ... };
//   CSwitchBoard::instance()
template <typename T>
class CSingleton
{
public:
    virtual ~CSingleton()
    {
        T *self = static_cast<T *>(this);
        s_Instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    }

    static T *instance()
    {
        return zqCreateOnce(s_Instance, s_Mutex, [] { return new T(); });
    }

    static bool hasInstance() { return s_Instance.load(std::memory_order_acquire) != nullptr; }

protected:
    CSingleton() = default;

private:
    static inline std::atomic<T *> s_Instance { nullptr };
    static inline QMutex s_Mutex;
};
