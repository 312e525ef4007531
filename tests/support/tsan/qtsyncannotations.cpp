// Makes Qt's locks and hand-offs visible to ThreadSanitizer (built only with
// -DKL_SANITIZERS=thread, linked ahead of QtCore into every test program).
//
// Debian's Qt is not instrumented: QMutex and QReadWriteLock take their locks
// with futexes and atomics inside QtCore, so the checker sees the accesses a
// lock orders but not the lock, and reports them as races. This library
// defines the exported Qt functions our code calls (they resolve here before
// QtCore, which binds its own internal calls to itself), tells the checker
// what each one does with the sanitizer's annotations, and calls Qt's own
// function (RTLD_NEXT).
//
// What is annotated:
// - QMutex/QRecursiveMutex lock, tryLock, unlock and destruction, as mutexes;
// - QReadWriteLock as a reader-writer lock (the mode of each hold is kept
//   per thread, since unlock() does not say which one it ends);
// - QWaitCondition::wait as "unlock, wait, lock again" of the lock it takes;
// - QSemaphore release/acquire as release/acquire of the semaphore;
// - QThread: what a thread did before it finished happens before wait() or
//   isFinished() tells so;
// - a function or functor connected or handed to invokeMethod: made before
//   it is called, destroyed after its calls (Qt counts its references
//   inside QtCore);
// - QtConcurrent: a task is made before it runs and finishes before a wait
//   returns;
// - Qt's event queue, one edge per hand-off and nothing else: a signal
//   emitted happens before each queued call of a slot connected to that
//   signal of that sender (a direct call, on the emitting thread, needs no
//   edge); a function handed to invokeMethod is made before it runs, and a
//   blocking caller goes on after it ran; an event posted happens before its
//   delivery (seen through Qt's event-notify hook); deleteLater and a call
//   by name happen before the next meta-call or deferred delete delivered to
//   that receiver. A signal nobody receives on another thread orders
//   nothing, so a race before it is still reported.
//
// Qt-internal uses of these classes (its event queue, its thread pool) stay
// invisible; the suppressions in scripts/tsan-qt.supp cover what they order.
#include <QCoreApplication>
#include <QFutureInterfaceBase>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QSemaphore>
#include <QThread>
#include <QVariant>
#include <QWaitCondition>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

template<typename Function>
Function nextDefinition(const char *mangledName)
{
    void *symbol = dlsym(RTLD_NEXT, mangledName);
    if (!symbol) {
        std::fprintf(stderr, "qtsyncannotations: %s not found after this library\n", mangledName);
        std::abort();
    }
    return reinterpret_cast<Function>(symbol);
}

// Qt's own definition of the function being defined, looked up once.
#define QT_NEXT(type, mangledName) static const auto next = nextDefinition<type>(mangledName)

// The synchronisation objects of the hand-offs through the event queue. An
// emitted signal is named by its sender and method index, hashed into a table
// of addresses (two signals sharing a slot only add an edge); a receiver by
// an address inside the object, one past its start, which nothing else uses.
char g_signalKeys[1 << 16];

void *signalKey(const QObject *sender, int methodIndex)
{
    const quintptr hash = (quintptr(sender) >> 4) * 31 + quintptr(methodIndex + 1) * 0x9E3779B1u;
    return &g_signalKeys[hash % sizeof(g_signalKeys)];
}

void *receiverKey(const QObject *receiver)
{
    return const_cast<char *>(reinterpret_cast<const char *>(receiver) + 1);
}

// The senders whose signals this thread is emitting: a slot called while its
// sender emits here is a direct call.
thread_local std::vector<const QObject *> t_emitting;

class CEmitting
{
public:
    CEmitting(QObject *sender, int methodIndex)
    {
        __tsan_release(signalKey(sender, methodIndex));
        t_emitting.push_back(sender);
    }
    ~CEmitting() { t_emitting.pop_back(); }
};

// The current sender of a slot and its signal's method index (QObject keeps
// both for the receiver, behind protected accessors).
class CSenderOf : public QObject
{
public:
    static QObject *of(QObject *receiver, int *methodIndex)
    {
        auto *peek = static_cast<CSenderOf *>(receiver);
        QObject *sender = peek->sender();
        *methodIndex = sender ? peek->senderSignalIndex() : -1;
        return sender;
    }
};

// A slot called on another thread than the emitting one (a queued call)
// comes after the emission.
void acquireQueuedSignal(QObject *receiver)
{
    if (!receiver)
        return;
    int methodIndex = -1;
    const QObject *sender = CSenderOf::of(receiver, &methodIndex);
    if (!sender || std::find(t_emitting.begin(), t_emitting.end(), sender) != t_emitting.end())
        return;
    __tsan_acquire(signalKey(sender, methodIndex));
    // Emissions through the activate() forms that name no method index.
    __tsan_acquire(signalKey(sender, -1));
}

// Every event Qt delivers, on any thread, passes Qt's event-notify hook
// first: the delivery happens after the event was posted, and a meta-call or
// deferred delete after what was handed to its receiver.
bool onEventDelivery(void **data)
{
    const auto *receiver = static_cast<const QObject *>(data[0]);
    const auto *event = static_cast<const QEvent *>(data[1]);
    if (!event)
        return false;
    __tsan_acquire(const_cast<QEvent *>(event));
    if (receiver && (event->type() == QEvent::MetaCall || event->type() == QEvent::DeferredDelete))
        __tsan_acquire(receiverKey(receiver));
    return false;
}

const bool g_deliveryHooked = QInternal::registerCallback(QInternal::EventNotifyCallback, onEventDelivery);

// A function handed to Qt (a connection's slot, an invokeMethod call),
// wrapped so that its life is seen: made before it is handed over, every
// call happens before its destruction (Qt counts the references where the
// checker cannot see it), and a blocking caller goes on after the call.
class CAnnotatedSlot : public QtPrivate::QSlotObjectBase
{
public:
    explicit CAnnotatedSlot(QtPrivate::QSlotObjectBase *call)
        : QSlotObjectBase(&impl)
        , m_Call(call)
    {
        __tsan_release(this);
    }

    // Released after every call. Kept apart from the object's own address,
    // which only its making releases, so that two threads calling one slot
    // are not ordered by it.
    void *callsDone() { return &m_Call; }

private:
    static void impl(int which, QSlotObjectBase *self, QObject *receiver, void **args, bool *ret)
    {
        auto *annotated = static_cast<CAnnotatedSlot *>(self);
        switch (which) {
        case Destroy:
            __tsan_acquire(annotated);
            __tsan_acquire(annotated->callsDone());
            annotated->m_Call->destroyIfLastRef();
            delete annotated;
            break;
        case Call:
            __tsan_acquire(annotated);
            acquireQueuedSignal(receiver);
            annotated->m_Call->call(receiver, args);
            __tsan_release(annotated->callsDone());
            break;
        case Compare:
            *ret = annotated->m_Call->compare(args);
            break;
        default:
            break;
        }
    }

    QtPrivate::QSlotObjectBase *m_Call;
};

// The read-write locks this thread holds, innermost last, and whether each
// hold is a read hold.
struct CReadWriteHold
{
    const void *lock;
    bool forRead;
};
thread_local std::vector<CReadWriteHold> t_readWriteHolds;

bool takeReadWriteHold(const void *lock)
{
    for (auto it = t_readWriteHolds.rbegin(); it != t_readWriteHolds.rend(); ++it) {
        if (it->lock == lock) {
            const bool forRead = it->forRead;
            t_readWriteHolds.erase(std::next(it).base());
            return forRead;
        }
    }
    return false;
}

unsigned readFlag(bool forRead) { return forRead ? __tsan_mutex_read_lock : 0u; }

// A lock is recorded once it is held. The sanitizer's pre-lock annotation
// (which opens a span where the thread's accesses are ignored) is made only
// then, never around the wait for the lock: a thread terminated while it
// waits would otherwise end inside that span.
void annotateAcquired(void *lock, unsigned flags)
{
    __tsan_mutex_pre_lock(lock, flags);
    __tsan_mutex_post_lock(lock, flags, 0);
}

void annotateUnlock(void *lock, unsigned flags)
{
    __tsan_mutex_pre_unlock(lock, flags);
    __tsan_mutex_post_unlock(lock, flags);
}

void annotateReadWriteLock(QReadWriteLock *lock, bool forRead, bool locked)
{
    if (!locked)
        return;
    annotateAcquired(lock, readFlag(forRead) | __tsan_mutex_try_lock);
    t_readWriteHolds.push_back({ lock, forRead });
}

} // namespace

// QMutex and QRecursiveMutex (whose lock functions are QMutex's).

QMutex::~QMutex()
{
    QT_NEXT(void (*)(QMutex *), "_ZN6QMutexD2Ev");
    __tsan_mutex_destroy(this, 0);
    next(this);
}

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    QT_NEXT(void (*)(QMutex *), "_ZN6QMutex4lockEv");
    next(this);
    annotateAcquired(this, 0);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    QT_NEXT(bool (*)(QMutex *, int), "_ZN6QMutex7tryLockEi");
    const bool locked = next(this, timeout);
    if (locked)
        annotateAcquired(this, __tsan_mutex_try_lock);
    return locked;
}

void QMutex::unlock() noexcept
{
    QT_NEXT(void (*)(QMutex *), "_ZN6QMutex6unlockEv");
    annotateUnlock(this, 0);
    next(this);
}

QRecursiveMutex::~QRecursiveMutex()
{
    QT_NEXT(void (*)(QRecursiveMutex *), "_ZN15QRecursiveMutexD2Ev");
    __tsan_mutex_destroy(this, 0);
    next(this);
}

// QReadWriteLock.

QReadWriteLock::~QReadWriteLock()
{
    QT_NEXT(void (*)(QReadWriteLock *), "_ZN14QReadWriteLockD2Ev");
    __tsan_mutex_destroy(this, 0);
    next(this);
}

void QReadWriteLock::lockForRead()
{
    QT_NEXT(void (*)(QReadWriteLock *), "_ZN14QReadWriteLock11lockForReadEv");
    next(this);
    annotateAcquired(this, __tsan_mutex_read_lock);
    t_readWriteHolds.push_back({ this, true });
}

void QReadWriteLock::lockForWrite()
{
    QT_NEXT(void (*)(QReadWriteLock *), "_ZN14QReadWriteLock12lockForWriteEv");
    next(this);
    annotateAcquired(this, 0);
    t_readWriteHolds.push_back({ this, false });
}

bool QReadWriteLock::tryLockForRead()
{
    QT_NEXT(bool (*)(QReadWriteLock *), "_ZN14QReadWriteLock14tryLockForReadEv");
    const bool locked = next(this);
    annotateReadWriteLock(this, true, locked);
    return locked;
}

bool QReadWriteLock::tryLockForRead(int timeout)
{
    QT_NEXT(bool (*)(QReadWriteLock *, int), "_ZN14QReadWriteLock14tryLockForReadEi");
    const bool locked = next(this, timeout);
    annotateReadWriteLock(this, true, locked);
    return locked;
}

bool QReadWriteLock::tryLockForWrite()
{
    QT_NEXT(bool (*)(QReadWriteLock *), "_ZN14QReadWriteLock15tryLockForWriteEv");
    const bool locked = next(this);
    annotateReadWriteLock(this, false, locked);
    return locked;
}

bool QReadWriteLock::tryLockForWrite(int timeout)
{
    QT_NEXT(bool (*)(QReadWriteLock *, int), "_ZN14QReadWriteLock15tryLockForWriteEi");
    const bool locked = next(this, timeout);
    annotateReadWriteLock(this, false, locked);
    return locked;
}

void QReadWriteLock::unlock()
{
    QT_NEXT(void (*)(QReadWriteLock *), "_ZN14QReadWriteLock6unlockEv");
    const unsigned flags = readFlag(takeReadWriteHold(this));
    annotateUnlock(this, flags);
    next(this);
}

// QWaitCondition: the lock is given up for the wait and held again after it.

bool QWaitCondition::wait(QMutex *lockedMutex, QDeadlineTimer deadline)
{
    QT_NEXT(bool (*)(QWaitCondition *, QMutex *, QDeadlineTimer),
            "_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    annotateUnlock(lockedMutex, 0);
    const bool woken = next(this, lockedMutex, deadline);
    annotateAcquired(lockedMutex, 0);
    return woken;
}

bool QWaitCondition::wait(QMutex *lockedMutex, unsigned long time)
{
    QT_NEXT(bool (*)(QWaitCondition *, QMutex *, unsigned long), "_ZN14QWaitCondition4waitEP6QMutexm");
    annotateUnlock(lockedMutex, 0);
    const bool woken = next(this, lockedMutex, time);
    annotateAcquired(lockedMutex, 0);
    return woken;
}

namespace {

template<typename Wait>
bool waitOnReadWriteLock(QReadWriteLock *lockedReadWriteLock, Wait wait)
{
    const bool forRead = takeReadWriteHold(lockedReadWriteLock);
    const unsigned flags = readFlag(forRead);
    annotateUnlock(lockedReadWriteLock, flags);
    const bool woken = wait();
    annotateAcquired(lockedReadWriteLock, flags);
    t_readWriteHolds.push_back({ lockedReadWriteLock, forRead });
    return woken;
}

} // namespace

bool QWaitCondition::wait(QReadWriteLock *lockedReadWriteLock, QDeadlineTimer deadline)
{
    QT_NEXT(bool (*)(QWaitCondition *, QReadWriteLock *, QDeadlineTimer),
            "_ZN14QWaitCondition4waitEP14QReadWriteLock14QDeadlineTimer");
    return waitOnReadWriteLock(lockedReadWriteLock, [&] { return next(this, lockedReadWriteLock, deadline); });
}

bool QWaitCondition::wait(QReadWriteLock *lockedReadWriteLock, unsigned long time)
{
    QT_NEXT(bool (*)(QWaitCondition *, QReadWriteLock *, unsigned long),
            "_ZN14QWaitCondition4waitEP14QReadWriteLockm");
    return waitOnReadWriteLock(lockedReadWriteLock, [&] { return next(this, lockedReadWriteLock, time); });
}

// QSemaphore: a release happens before the acquisitions it lets through.

void QSemaphore::release(int n)
{
    QT_NEXT(void (*)(QSemaphore *, int), "_ZN10QSemaphore7releaseEi");
    __tsan_release(this);
    next(this, n);
}

void QSemaphore::acquire(int n)
{
    QT_NEXT(void (*)(QSemaphore *, int), "_ZN10QSemaphore7acquireEi");
    next(this, n);
    __tsan_acquire(this);
}

bool QSemaphore::tryAcquire(int n)
{
    QT_NEXT(bool (*)(QSemaphore *, int), "_ZN10QSemaphore10tryAcquireEi");
    const bool acquired = next(this, n);
    if (acquired)
        __tsan_acquire(this);
    return acquired;
}

bool QSemaphore::tryAcquire(int n, int timeout)
{
    QT_NEXT(bool (*)(QSemaphore *, int, int), "_ZN10QSemaphore10tryAcquireEii");
    const bool acquired = next(this, n, timeout);
    if (acquired)
        __tsan_acquire(this);
    return acquired;
}

// QThread: the thread's end (its finished signal, emitted on it) happens
// before a wait or a look that sees it finished.

void QThread::start(QThread::Priority priority)
{
    QT_NEXT(void (*)(QThread *, QThread::Priority), "_ZN7QThread5startENS_8PriorityE");
    static const char hookedProperty[] = "_tsanEndReleased";
    if (!property(hookedProperty).toBool()) {
        setProperty(hookedProperty, true);
        QObject::connect(this, &QThread::finished, [this] { __tsan_release(this); });
    }
    next(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    QT_NEXT(bool (*)(QThread *, QDeadlineTimer), "_ZN7QThread4waitE14QDeadlineTimer");
    const bool finished = next(this, deadline);
    if (finished)
        __tsan_acquire(this);
    return finished;
}

bool QThread::wait(unsigned long time)
{
    QT_NEXT(bool (*)(QThread *, unsigned long), "_ZN7QThread4waitEm");
    const bool finished = next(this, time);
    if (finished)
        __tsan_acquire(this);
    return finished;
}

bool QThread::isFinished() const
{
    QT_NEXT(bool (*)(const QThread *), "_ZNK7QThread10isFinishedEv");
    const bool finished = next(this);
    if (finished)
        __tsan_acquire(const_cast<QThread *>(this));
    return finished;
}

// Connections to functions and functors.

QMetaObject::Connection QObject::connectImpl(const QObject *sender, void **signal, const QObject *receiver,
                                             void **slotPtr, QtPrivate::QSlotObjectBase *slot,
                                             Qt::ConnectionType type, const int *types,
                                             const QMetaObject *senderMetaObject)
{
    QT_NEXT(QMetaObject::Connection(*)(const QObject *, void **, const QObject *, void **,
                                       QtPrivate::QSlotObjectBase *, Qt::ConnectionType, const int *,
                                       const QMetaObject *),
            "_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
    return next(sender, signal, receiver, slotPtr, slot ? new CAnnotatedSlot(slot) : nullptr, type, types,
                senderMetaObject);
}

// QtConcurrent's tasks: made before they run, finished before a wait or
// a look that sees them finished, and the last reference to their results
// dropped after every other one. The task and each QFuture hold their own
// interface object over one shared state, whose mutex names it.

namespace {

void *futureState(const QFutureInterfaceBase *future)
{
    return future->mutex();
}

} // namespace

void QFutureInterfaceBase::reportStarted()
{
    QT_NEXT(void (*)(QFutureInterfaceBase *), "_ZN20QFutureInterfaceBase13reportStartedEv");
    next(this);
    __tsan_release(futureState(this));
}

bool QFutureInterfaceBase::isCanceled() const
{
    QT_NEXT(bool (*)(const QFutureInterfaceBase *), "_ZNK20QFutureInterfaceBase10isCanceledEv");
    __tsan_acquire(futureState(this));
    return next(this);
}

void QFutureInterfaceBase::reportFinished()
{
    QT_NEXT(void (*)(QFutureInterfaceBase *), "_ZN20QFutureInterfaceBase14reportFinishedEv");
    __tsan_release(futureState(this));
    next(this);
}

void QFutureInterfaceBase::waitForFinished()
{
    QT_NEXT(void (*)(QFutureInterfaceBase *), "_ZN20QFutureInterfaceBase15waitForFinishedEv");
    next(this);
    __tsan_acquire(futureState(this));
}

void QFutureInterfaceBase::waitForResult(int resultIndex)
{
    QT_NEXT(void (*)(QFutureInterfaceBase *, int), "_ZN20QFutureInterfaceBase13waitForResultEi");
    next(this, resultIndex);
    __tsan_acquire(futureState(this));
}

bool QFutureInterfaceBase::isFinished() const
{
    QT_NEXT(bool (*)(const QFutureInterfaceBase *), "_ZNK20QFutureInterfaceBase10isFinishedEv");
    const bool finished = next(this);
    if (finished)
        __tsan_acquire(futureState(this));
    return finished;
}

bool QFutureInterfaceBase::derefT() const
{
    QT_NEXT(bool (*)(const QFutureInterfaceBase *), "_ZNK20QFutureInterfaceBase6derefTEv");
    void *state = futureState(this);
    __tsan_release(state);
    const bool stillReferenced = next(this);
    if (!stillReferenced)
        __tsan_acquire(state);
    return stillReferenced;
}

// The event queue.

void QMetaObject::activate(QObject *sender, int signal_index, void **argv)
{
    QT_NEXT(void (*)(QObject *, int, void **), "_ZN11QMetaObject8activateEP7QObjectiPPv");
    // This form's index is the signal's method index.
    CEmitting emitting(sender, signal_index);
    next(sender, signal_index, argv);
}

void QMetaObject::activate(QObject *sender, const QMetaObject *metaObject, int local_signal_index, void **argv)
{
    QT_NEXT(void (*)(QObject *, const QMetaObject *, int, void **),
            "_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    // moc lists a class's signals first among its methods.
    CEmitting emitting(sender, metaObject->methodOffset() + local_signal_index);
    next(sender, metaObject, local_signal_index, argv);
}

void QMetaObject::activate(QObject *sender, int signal_offset, int local_signal_index, void **argv)
{
    QT_NEXT(void (*)(QObject *, int, int, void **), "_ZN11QMetaObject8activateEP7QObjectiiPPv");
    // A signal offset is no method offset: the sender alone names it.
    CEmitting emitting(sender, -1);
    next(sender, signal_offset, local_signal_index, argv);
}

bool QMetaObject::invokeMethodImpl(QObject *object, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                   void *ret)
{
    QT_NEXT(bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *),
            "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    auto *annotated = new CAnnotatedSlot(slot);
    // Kept alive until the blocking call is back (the receiver drops its own).
    if (type == Qt::BlockingQueuedConnection)
        annotated->ref();
    const bool invoked = next(object, annotated, type, ret);
    if (type == Qt::BlockingQueuedConnection) {
        __tsan_acquire(annotated->callsDone());
        annotated->destroyIfLastRef();
    }
    return invoked;
}

bool QMetaObject::invokeMethod(QObject *obj, const char *member, Qt::ConnectionType type,
                               QGenericReturnArgument ret, QGenericArgument val0, QGenericArgument val1,
                               QGenericArgument val2, QGenericArgument val3, QGenericArgument val4,
                               QGenericArgument val5, QGenericArgument val6, QGenericArgument val7,
                               QGenericArgument val8, QGenericArgument val9)
{
    QT_NEXT(bool (*)(QObject *, const char *, Qt::ConnectionType, QGenericReturnArgument, QGenericArgument,
                     QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument,
                     QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument),
            "_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument16QGeneric"
            "ArgumentS7_S7_S7_S7_S7_S7_S7_S7_S7_");
    __tsan_release(receiverKey(obj));
    return next(obj, member, type, ret, val0, val1, val2, val3, val4, val5, val6, val7, val8, val9);
}

void QCoreApplication::postEvent(QObject *receiver, QEvent *event, int priority)
{
    QT_NEXT(void (*)(QObject *, QEvent *, int), "_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    __tsan_release(event);
    next(receiver, event, priority);
}

void QObject::deleteLater()
{
    QT_NEXT(void (*)(QObject *), "_ZN7QObject11deleteLaterEv");
    __tsan_release(receiverKey(this));
    next(this);
}
