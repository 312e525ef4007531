#include "sync/CContentPrefetch.h"

#include <openssl/evp.h>
#include <zlib.h>

#include "cryptography/CHash.h"
#include "fs/CFSVolumeInfo.h"
#include "system/platform/CPlatformFile.h"
#include "system/platform/CPlatformThread.h"

namespace {

constexpr qint64 ReadBlockSize = 65536;

// One thread beside the run on a small machine, two where there is room:
// the run itself stays the slower side. The cores the process may use
// count, not those of the machine.
int threadCount()
{
    return CPlatformThread::usableCoreCount() > 2 ? 2 : 1;
}

// The run waits for nobody while the readers are ahead, and the readers need
// only stay ahead: where they share a core with the run, it goes first.
constexpr int ReaderNiceStep = 5;

// Closes the descriptor it holds when it goes.
struct OpenFile
{
    const int handle;
    ~OpenFile() { CPlatformFile::close(handle); }
};

} // namespace

// Output buffers of prepared contents, handed back when the import is done
// with them and used again for the next files: thousands of files in a row
// would otherwise leave as many freed blocks in the heap arenas, which the
// task threads' trims then return page by page (each a flush of every
// core's address cache). Outlives the prefetch while contents live.
class CContentPrefetch::SpareBuffers
{
public:
    static constexpr qint64 MaxKeptBytes = 4 * 1024 * 1024;
    static constexpr int MaxBufferCapacity = 128 * 1024;

    QByteArray take()
    {
        std::lock_guard<std::mutex> locker(m_Mutex);
        if (m_Buffers.empty())
            return QByteArray();
        QByteArray buffer = std::move(m_Buffers.back());
        m_Buffers.pop_back();
        m_KeptBytes -= buffer.capacity();
        return buffer;
    }

    void give(QByteArray &&buffer)
    {
        const int capacity = buffer.capacity();
        if (capacity == 0 || capacity > MaxBufferCapacity || !buffer.isDetached())
            return;
        std::lock_guard<std::mutex> locker(m_Mutex);
        if (m_KeptBytes + capacity > MaxKeptBytes)
            return;
        m_KeptBytes += capacity;
        m_Buffers.push_back(std::move(buffer));
    }

private:
    std::mutex m_Mutex;
    std::vector<QByteArray> m_Buffers;
    qint64 m_KeptBytes = 0;
};

// What one preparing thread keeps from file to file: a read block, a digest
// context and a deflate stream, reset rather than made again for each file
// (zlib's state alone is some 300 KiB).
class CContentPrefetch::Reader
{
public:
    Reader()
        : m_Block(int(ReadBlockSize), Qt::Uninitialized)
        , m_Digest(EVP_MD_CTX_new())
    {
    }
    ~Reader()
    {
        endStream();
        EVP_MD_CTX_free(m_Digest);
        CPlatformFile::close(m_RootHandle);
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    std::unique_ptr<CPreparedContent> prepare(const CPath &root, const CPath &source, const CFilterItem &filter,
                                              qint64 quietNs, QByteArray output);

private:
    static void readRecord(const CPath &root, const CPath &source, const CPlatformFileSystem::EntryTimes &named,
                           CPreparedContent &content);
    bool beginStream(const CFilterItem &filter);
    void endStream();
    bool deflateBlock(const char *data, qint64 length, int flush);
    int rootHandle(const CPath &root);

    QByteArray m_Block;
    // The root's descriptor, opened once for the thread's files rather than
    // once for each (a walk of the root's path and a close per file). A root
    // swapped meanwhile leaves nothing wrong behind: what is read through
    // the old one has another file's stamp, which the import refuses.
    int m_RootHandle = CPlatformFile::InvalidHandle;
    CPath m_HeldRoot;
    EVP_MD_CTX *m_Digest;
    z_stream m_Stream {};
    bool m_StreamReady = false;
    CFilterItem m_StreamFilter;
};

void CContentPrefetch::Reader::readRecord(const CPath &root, const CPath &source,
                                          const CPlatformFileSystem::EntryTimes &named, CPreparedContent &content)
{
    // The path named the file read, in the state read, before it was
    // opened: the record is made from that status. The archiver takes it
    // only while the path's stamp is still the content's: any rename, write
    // or change of the file's attributes since (the attributes read here
    // included) moves the stamp past the quiet time the read began after.
    if (named.kind != CPlatformFileSystem::KindFile || named.stamp != content.stamp)
        return;
    content.record = CFileRecord::fromStatus(source, root, named, CFSVolumeInfo());
    content.hasRecord = true;
}

bool CContentPrefetch::Reader::beginStream(const CFilterItem &filter)
{
    const CFilterItem &was = m_StreamFilter;
    if (m_StreamReady && was.windowBits == filter.windowBits && was.memLevel == filter.memLevel) {
        const bool sameLevel = was.level == filter.level && was.strategy == filter.strategy;
        if (deflateReset(&m_Stream) == Z_OK
            && (sameLevel || deflateParams(&m_Stream, filter.level, filter.strategy) == Z_OK)) {
            m_StreamFilter = filter;
            return true;
        }
    }
    endStream();
    m_Stream = z_stream {};
    if (deflateInit2(&m_Stream, filter.level, Z_DEFLATED, filter.windowBits, filter.memLevel, filter.strategy) != Z_OK)
        return false;
    m_StreamReady = true;
    m_StreamFilter = filter;
    return true;
}

void CContentPrefetch::Reader::endStream()
{
    if (m_StreamReady)
        deflateEnd(&m_Stream);
    m_StreamReady = false;
}

int CContentPrefetch::Reader::rootHandle(const CPath &root)
{
    if (m_RootHandle != CPlatformFile::InvalidHandle && m_HeldRoot == root)
        return m_RootHandle;
    CPlatformFile::close(m_RootHandle);
    m_RootHandle = CPlatformFile::openFolder(root.toString());
    m_HeldRoot = m_RootHandle != CPlatformFile::InvalidHandle ? root : CPath();
    return m_RootHandle;
}

bool CContentPrefetch::Reader::deflateBlock(const char *data, qint64 length, int flush)
{
    m_Stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    m_Stream.avail_in = uInt(length);
    const int result = deflate(&m_Stream, flush);
    // The output holds the bound of the whole file: the input goes in whole.
    return m_Stream.avail_in == 0 && (flush == Z_FINISH ? result == Z_STREAM_END : result == Z_OK);
}

std::unique_ptr<CPreparedContent> CContentPrefetch::Reader::prepare(const CPath &root, const CPath &source,
                                                                    const CFilterItem &filter, qint64 quietNs,
                                                                    QByteArray output)
{
    if (!m_Digest)
        return nullptr;
    const qint64 started = CPlatformFileSystem::changeClockNs();
    // A file changed just now is not even opened (the run may be archiving
    // a copy that is still being written).
    CPlatformFileSystem::EntryTimes named;
    if (!CPlatformFileSystem::entryTimes(source.toString(), false, &named)
        || named.stamp.changedNs >= started - quietNs || named.size > MaxFileSize)
        return nullptr;
    CPlatformFileSystem::EntryTimes opened;
    const int below = rootHandle(root);
    const int handle = below != CPlatformFile::InvalidHandle
        ? CPlatformFile::openRegularFileBelow(below, root.toString(), source.toString(), &opened)
        : CPlatformFile::openRegularFileBelow(root.toString(), source.toString(), &opened);
    if (handle == CPlatformFile::InvalidHandle)
        return nullptr;
    const OpenFile closing { handle };
    auto content = std::make_unique<CPreparedContent>();
    CPlatformFileSystem::ContentStamp &stamp = content->stamp;
    stamp = opened.stamp;
    // A change within the clock's step before the read could leave the
    // same stamp as a change during or after it.
    if (stamp.size > MaxFileSize || stamp.changedNs >= started - quietNs || !beginStream(filter)
        || EVP_DigestInit_ex(m_Digest, EVP_md5(), nullptr) != 1)
        return nullptr;
    output.resize(int(deflateBound(&m_Stream, uLong(stamp.size))));
    m_Stream.next_out = reinterpret_cast<Bytef *>(output.data());
    m_Stream.avail_out = uInt(output.size());
    uLong crc = crc32(0, nullptr, 0);
    for (qint64 done = 0; done < stamp.size;) {
        const qint64 read
            = CPlatformFile::readAt(handle, m_Block.data(), qMin(ReadBlockSize, stamp.size - done), done);
        if (read <= 0)
            return nullptr;
        if (EVP_DigestUpdate(m_Digest, m_Block.constData(), size_t(read)) != 1)
            return nullptr;
        crc = crc32(crc, reinterpret_cast<const Bytef *>(m_Block.constData()), uInt(read));
        if (!deflateBlock(m_Block.constData(), read, Z_NO_FLUSH))
            return nullptr;
        done += read;
    }
    if (!deflateBlock(nullptr, 0, Z_FINISH))
        return nullptr;
    CPlatformFileSystem::ContentStamp after;
    if (!CPlatformFileSystem::openFileStamp(handle, &after) || after != stamp)
        return nullptr;
    output.resize(int(m_Stream.total_out));
    content->deflated = std::move(output);
    readRecord(root, source, named, *content);
    content->md5 = CHash::md5Final(m_Digest);
    content->crc = quint32(crc);
    content->level = filter.level;
    content->windowBits = filter.windowBits;
    content->memLevel = filter.memLevel;
    content->strategy = filter.strategy;
    return content;
}

CContentPrefetch::CContentPrefetch(const CPath &root, FilterLookup filterFor)
    : m_Root(root)
    , m_FilterFor(std::move(filterFor))
    , m_Spares(std::make_shared<SpareBuffers>())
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
    // The threads hold on to slots: none is added once they run.
    const QString key = source.toString();
    if (!m_Threads.empty() || m_Index.contains(key))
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

bool CContentPrefetch::mayRefill() const
{
    return m_Next >= int(m_Slots.size()) || (m_Next - m_Taken <= FilesAhead / 2 && m_BytesReady <= BytesAhead / 2);
}

void CContentPrefetch::work()
{
    CPlatformThread::lowerCurrentPriority(CPlatformThread::currentNice() + ReaderNiceStep);
    Reader reader;
    std::unique_lock<std::mutex> locker(m_Mutex);
    for (;;) {
        while (m_Next < int(m_Slots.size()) && m_Slots[size_t(m_Next)].state != State::Queued)
            ++m_Next;
        if (m_Stop || m_Next >= int(m_Slots.size()))
            return;
        if (!mayBegin()) {
            // A full window waits until half of it is taken: one wake-up for
            // many files rather than one for each.
            ++m_Waiting;
            m_WorkChanged.wait(locker, [this] { return m_Stop || mayRefill(); });
            --m_Waiting;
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
        std::unique_ptr<CPreparedContent> prepared
            = reader.prepare(m_Root, source, filter, m_QuietNs, m_Spares->take());
        std::shared_ptr<CPreparedContent> content;
        if (prepared) {
            content.reset(prepared.release(), [spares = m_Spares](CPreparedContent *done) {
                spares->give(std::move(done->deflated));
                delete done;
            });
        }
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
    const bool wake = m_Waiting > 0 && mayRefill();
    locker.unlock();
    if (wake)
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
    Reader reader;
    return reader.prepare(root, source, filter, quietNs, QByteArray());
}
