#include "sync/CContentPrefetch.h"

#include <QFile>
#include <QThread>
#include <zlib.h>

#include "cryptography/CHash.h"
#include "system/platform/CPlatformFile.h"

namespace {

// One thread beside the run on a small machine, two where there is room:
// the run itself stays the slower side.
int threadCount()
{
    return QThread::idealThreadCount() > 2 ? 2 : 1;
}

bool deflateRaw(const QByteArray &data, const CFilterItem &filter, QByteArray *deflated)
{
    z_stream stream {};
    if (deflateInit2(&stream, filter.level, Z_DEFLATED, filter.windowBits, filter.memLevel, filter.strategy) != Z_OK)
        return false;
    deflated->resize(int(deflateBound(&stream, uLong(data.size()))));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(deflated->data());
    stream.avail_out = uInt(deflated->size());
    const bool finished = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    deflated->resize(int(stream.total_out));
    deflateEnd(&stream);
    return finished;
}

} // namespace

CContentPrefetch::CContentPrefetch(const CPath &root, FilterLookup filterFor)
    : m_Root(root)
    , m_FilterFor(std::move(filterFor))
{
}

CContentPrefetch::~CContentPrefetch()
{
    {
        std::lock_guard<std::mutex> locker(m_Mutex);
        m_Stop = true;
    }
    m_WorkChanged.notify_all();
    for (std::thread &thread : m_Threads)
        thread.join();
}

void CContentPrefetch::add(const CPath &source)
{
    // A file's later events read it again themselves: its probes there must
    // not meet a descriptor of a thread reading it ahead.
    const QString key = source.toString();
    if (m_Index.contains(key))
        return;
    m_Index.insert(key, int(m_Slots.size()));
    Slot slot;
    slot.source = source;
    m_Slots.push_back(std::move(slot));
}

void CContentPrefetch::start()
{
    // The first file is taken at once: nothing to gain from one alone.
    if (m_Slots.size() < 2 || !m_Threads.empty())
        return;
    const int threads = threadCount();
    for (int i = 0; i < threads; ++i) {
        try {
            m_Threads.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            // No thread to be had: the run reads what nobody prepared.
            break;
        }
    }
}

bool CContentPrefetch::mayBegin() const
{
    return m_Next - m_Taken < FilesAhead && m_BytesReady < BytesAhead;
}

void CContentPrefetch::work()
{
    std::unique_lock<std::mutex> locker(m_Mutex);
    for (;;) {
        while (m_Next < int(m_Slots.size()) && m_Slots[size_t(m_Next)].state != State::Queued)
            ++m_Next;
        if (m_Stop || m_Next >= int(m_Slots.size()))
            return;
        if (!mayBegin()) {
            m_WorkChanged.wait(locker);
            continue;
        }
        const int index = m_Next++;
        Slot &slot = m_Slots[size_t(index)];
        slot.state = State::Running;
        const CPath source = slot.source;
        locker.unlock();
        CFilterItem filter;
        if (m_FilterFor && !m_FilterFor(source, filter))
            filter = CFilterItem();
        std::shared_ptr<CPreparedContent> content = prepare(m_Root, source, filter, m_QuietNs);
        locker.lock();
        Slot &done = m_Slots[size_t(index)];
        done.state = State::Done;
        ++m_Prepared;
        // A file given up while it was prepared keeps nothing.
        if (index >= m_Taken) {
            done.content = std::move(content);
            m_BytesReady += bytesOf(done.content);
        }
        m_SlotDone.notify_all();
    }
}

int CContentPrefetch::preparedCount()
{
    std::lock_guard<std::mutex> locker(m_Mutex);
    return m_Prepared;
}

std::shared_ptr<const CPreparedContent> CContentPrefetch::take(const CPath &source)
{
    std::unique_lock<std::mutex> locker(m_Mutex);
    const int index = m_Index.value(source.toString(), -1);
    if (index < m_Taken)
        return nullptr;
    giveUpBefore(index);
    m_Taken = index + 1;
    Slot &slot = m_Slots[size_t(index)];
    std::shared_ptr<const CPreparedContent> content;
    if (slot.state == State::Queued) {
        slot.state = State::GivenUp;
    } else {
        m_SlotDone.wait(locker, [&slot] { return slot.state == State::Done; });
        m_BytesReady -= bytesOf(slot.content);
        content = std::move(slot.content);
        slot.content.reset();
        if (content)
            ++m_HandedOut;
    }
    locker.unlock();
    m_WorkChanged.notify_all();
    return content;
}

void CContentPrefetch::giveUpBefore(int index)
{
    for (int i = m_Taken; i < index; ++i) {
        Slot &slot = m_Slots[size_t(i)];
        if (slot.state == State::Queued) {
            slot.state = State::GivenUp;
        } else if (slot.state == State::Done) {
            m_BytesReady -= bytesOf(slot.content);
            slot.content.reset();
        }
    }
}

qint64 CContentPrefetch::bytesOf(const std::shared_ptr<CPreparedContent> &content)
{
    return content ? qint64(content->deflated.size()) : 0;
}

std::shared_ptr<CPreparedContent> CContentPrefetch::prepare(const CPath &root, const CPath &source,
                                                            const CFilterItem &filter, qint64 quietNs)
{
    const qint64 started = CPlatformFileSystem::changeClockNs();
    const int handle = CPlatformFile::openRegularFileBelow(root.toString(), source.toString());
    if (handle == CPlatformFile::InvalidHandle)
        return nullptr;
    QFile input;
    if (!input.open(handle, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        CPlatformFile::close(handle);
        return nullptr;
    }
    auto content = std::make_shared<CPreparedContent>();
    CPlatformFileSystem::ContentStamp &stamp = content->stamp;
    // A change within the clock's step before the read could leave the
    // same stamp as a change during or after it.
    if (!CPlatformFileSystem::openFileStamp(handle, &stamp) || stamp.size > MaxFileSize
        || stamp.changedNs >= started - quietNs)
        return nullptr;
    QByteArray data(int(stamp.size), Qt::Uninitialized);
    if (input.read(data.data(), stamp.size) != stamp.size)
        return nullptr;
    CPlatformFileSystem::ContentStamp after;
    if (!CPlatformFileSystem::openFileStamp(handle, &after) || after != stamp)
        return nullptr;
    if (!deflateRaw(data, filter, &content->deflated))
        return nullptr;
    content->md5 = CHash::md5(data);
    content->crc
        = quint32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
    content->level = filter.level;
    content->windowBits = filter.windowBits;
    content->memLevel = filter.memLevel;
    content->strategy = filter.strategy;
    return content;
}
