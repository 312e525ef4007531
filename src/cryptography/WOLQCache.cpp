/*
 * Keeps key blocks in memory and in step with a file that several processes may write. init()
 * reads the file once. createKey(), installKey(), replaceKeys() and removeKeys() then hand a
 * callback to saveMerged(), which rereads the file, merges it with m_Entries against the base in
 * m_Saved, lets the callback edit the result, writes it and only then takes it over. find() and
 * findNewest() return an entry with the read lock held, so callers copy the block and call
 * release() before any crypto work or save.
 */
#include "cryptography/WOLQCache.h"

#include <QDateTime>
#include <climits>
#include <cstring>
#include <map>

#include "cryptography/CCryptoSecrets.h"
#include "cryptography/CSAsymKey.h"
#include "cryptography/CSBase64.h"
#include "cryptography/KeyFileLock.h"

namespace {

constexpr int VersionShort = 1000;
constexpr int VersionLong = 2000;

// Local time; the two zeros after the dot are literal text, so the field carries no fraction of a
// second.
QString nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yyyy HH:mm:ss.00"));
}

// Names end up inside ";"-separated records.
bool isValidName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char(';')) && !name.contains(QLatin1Char('\r'))
        && !name.contains(QLatin1Char('\n'));
}

bool rejectName(const QString &name, CSError &error)
{
    if (isValidName(name))
        return false;
    error.set(CSError::eFailed, "Invalid key name '%s'", name.toUtf8().constData());
    return true;
}

// Version 0 matches any version. The first match in list order is returned, and the pointer is
// good only while that entry stays in its list.
const WOLQCache::Entry *findIn(const std::list<WOLQCache::Entry> &entries, const QString &name, int version)
{
    for (const WOLQCache::Entry &entry : entries) {
        if (entry.name.compare(name, Qt::CaseInsensitive) == 0 && (version == 0 || entry.version == version))
            return &entry;
    }
    return nullptr;
}

const WOLQCache::Entry *findNumberIn(const std::list<WOLQCache::Entry> &entries, int number)
{
    for (const WOLQCache::Entry &entry : entries) {
        if (entry.number == number)
            return &entry;
    }
    return nullptr;
}

WOLQCache::Entry makeEntry(int number, const QString &name, const QString &date, CSVarchar block)
{
    WOLQCache::Entry entry;
    entry.number = number;
    entry.version = CSAsymKey::blockVersion(block.text());
    entry.time = QDateTime::currentSecsSinceEpoch();
    entry.name = name;
    entry.date = date;
    entry.block = std::move(block);
    return entry;
}

// A record number: decimal digits only, 1 to INT_MAX.
int parseNumber(const QByteArray &text)
{
    // Ten digits are enough for INT_MAX (2147483647) and keep the sum well within qint64.
    // "2147483648" passes the digit loop but yields 0 at the end, as do "" and "12a", while "007"
    // yields 7.
    if (text.isEmpty() || text.size() > 10)
        return 0;
    qint64 number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        number = number * 10 + (c - '0');
    }
    return number <= INT_MAX ? int(number) : 0;
}

} // namespace

// Each store uses the same KeyFileLock instance, so threads working on separate WOLQCache objects
// also wait for one another.
WOLQCache::WOLQCache() : m_Lock(KeyFileLock::instance())
{
    m_File.setUseLock(true);
}

WOLQCache::~WOLQCache() = default;

WOLQCache *WOLQCache::instance()
{
    static WOLQCache cache;
    return &cache;
}

// Takes the lock for reading, so a thread that holds it for writing must not call this, for
// example from a Change callback. The same goes for checkLoaded() and entryCount().
bool WOLQCache::isLoaded() const
{
    m_Lock.lockForRead();
    const bool loaded = m_Loaded;
    m_Lock.unlock();
    return loaded;
}

bool WOLQCache::checkLoaded(CSError &error) const
{
    if (isLoaded())
        return true;
    error.set(CSError::eNotInitialized, "WOLQ not initialized");
    return false;
}

int WOLQCache::entryCount() const
{
    m_Lock.lockForRead();
    const int count = static_cast<int>(m_Entries.size());
    m_Lock.unlock();
    return count;
}

// Runs entirely under the write lock, so of two threads starting together one loads and the other
// then finds m_Loaded set. After a read failure m_Loaded stays false, and a later call tries
// again.
bool WOLQCache::init(CSError &error)
{
    CSWriteLocker locker(m_Lock);
    if (m_Loaded)
        return true;
    m_CachePassPhrase.assign(CCryptoSecrets::cachePassPhrase().constData());
    clearEntries();
    Entries stored;
    if (!readStored(stored, error))
        return false;
    takeOver(stored);
    m_File.removeStaleTemporaries();
    m_Loaded = true;
    return true;
}

bool WOLQCache::readStored(Entries &entries, CSError &error)
{
    entries.clear();
    CSVarchar contents;
    CSError readError;
    if (m_File.readFile(contents, readError)) {
        entries = parse(contents);
        return true;
    }
    if (readError.code() == CSError::eFileNotFound)
        return true;
    error = readError;
    return false;
}

// Cuts the text into records and each record at its first three semicolons. In "5;srv;D;QUJD"
// these stand at 1, 5 and 7, which gives number 5, name "srv", date "D" and the Base64 text from 8
// on.
WOLQCache::Entries WOLQCache::parse(const CSVarchar &contents)
{
    Entries entries;
    const char *text = contents.text();
    const int length = contents.length();
    int position = 0;
    while (position < length) {
        // A record ends at ";\r\n" or ";\n"; an unterminated tail is dropped.
        int end = -1;
        int next = -1;
        // Only a ';' directly before a line break closes a record, so line breaks within the
        // Base64 text do not split it. A ';' followed by anything else separates fields.
        for (int i = position; i < length; ++i) {
            if (text[i] != ';')
                continue;
            if (i + 1 < length && text[i + 1] == '\n') {
                end = i;
                next = i + 2;
                break;
            }
            if (i + 2 < length && text[i + 1] == '\r' && text[i + 2] == '\n') {
                end = i;
                next = i + 3;
                break;
            }
        }
        if (end < 0)
            break;
        const QByteArray record(text + position, end - position);
        position = next;
        const int first = record.indexOf(';');
        const int second = first < 0 ? -1 : record.indexOf(';', first + 1);
        const int third = second < 0 ? -1 : record.indexOf(';', second + 1);
        if (third < 0)
            break;
        const int number = parseNumber(record.left(first).trimmed());
        const QString name = QString::fromUtf8(record.mid(first + 1, second - first - 1));
        const QString date = QString::fromUtf8(record.mid(second + 1, third - second - 1));
        const QByteArray encoded = record.mid(third + 1);
        CSError decodeError;
        CSVarchar block(fromBase64(encoded.constData(), encoded.size(), decodeError));
        // A number may stand only once: a second record of it is damage.
        if (number <= 0 || block.isEmpty() || !isValidName(name) || findNumberIn(entries, number))
            continue;
        entries.push_front(makeEntry(number, name, date, std::move(block)));
    }
    return entries;
}

// What merge() compares to see whether a record changed. The NUL byte marks where the name ends;
// without it name "ab" with block "c" would equal name "a" with block "bc". The date is left out,
// so a different date alone is no change.
QByteArray WOLQCache::identity(const Entry &entry)
{
    return entry.name.toUtf8() + '\0' + entry.block.toByteArray();
}

// Makes the list the new state and the new merge base. Call it with the write lock held and only
// with a list just read from or written to the file, since m_Saved must mirror the file. m_Highest
// never falls here, so a removed record's number still counts in nextNumber().
void WOLQCache::takeOver(Entries &merged)
{
    m_Entries.swap(merged);
    m_Saved.clear();
    for (const Entry &entry : m_Entries) {
        m_Saved[entry.number] = identity(entry);
        m_Highest = qMax(m_Highest, entry.number);
    }
}

// Three sides: what this store last read or wrote (m_Saved), what it holds
// now (m_Entries) and what the file holds now (stored). A side that changed a
// record since the common base wins; a record changed on both sides is a
// conflict.
bool WOLQCache::merge(const Entries &stored, Entries &merged, CSError &error) const
{
    merged.clear();
    std::map<int, const Entry *> storedByNumber;
    for (const Entry &entry : stored)
        storedByNumber.emplace(entry.number, &entry);
    auto inBase = [this](const Entry &entry) {
        const auto it = m_Saved.find(entry.number);
        return it != m_Saved.end() && it->second == identity(entry);
    };

    // With record 5 equal to A in the base: A here and B in the file gives B, B here and A in the
    // file gives B, B here and C in the file is refused. A record removed on one side but altered
    // on the other is kept.
    for (const Entry &own : m_Entries) {
        const auto found = storedByNumber.find(own.number);
        if (found == storedByNumber.end()) {
            // Removed by another process, or added here.
            if (!inBase(own))
                merged.push_back(own);
            continue;
        }
        const Entry &other = *found->second;
        // When both sides are equal the file's copy is taken, and with it the file's date.
        if (identity(other) == identity(own) || inBase(own)) {
            merged.push_back(other);
        } else if (inBase(other)) {
            merged.push_back(own);
        } else {
            error.set(CSError::eFailed, "Key store record %d was changed by another process", own.number);
            return false;
        }
    }
    for (const Entry &other : stored) {
        // Added by another process (kept), or removed here (dropped).
        if (!findNumberIn(m_Entries, other.number) && !inBase(other))
            merged.push_front(other);
    }
    return true;
}

// Both sources are needed: the list knows the numbers other processes wrote, m_Highest those this
// store used and may have removed. With 7 as the highest in the list and m_Highest at 9 the result
// is 10. INT_MAX is refused because adding 1 would overflow.
int WOLQCache::nextNumber(const Entries &merged, CSError &error) const
{
    int highest = m_Highest;
    for (const Entry &entry : merged)
        highest = qMax(highest, entry.number);
    if (highest >= INT_MAX) {
        error.set(CSError::eFailed, "No free key number left in the key store");
        return 0;
    }
    return highest + 1;
}

// Takes the thread lock first and the file lock second, and holds both from reading to writing.
// The calling thread must have called release() for any entry it found: asking a QReadWriteLock
// for writing while holding it for reading blocks forever.
bool WOLQCache::saveMerged(const Change &change, CSError &error)
{
    CSWriteLocker locker(m_Lock);
    if (!m_File.lock(error))
        return false;
    Entries stored, merged;
    // The chain stops at the first step that fails, so a conflict or a refusing callback leaves
    // the file unwritten. writeFile() finds the file lock held and does not take it again.
    bool ok = readStored(stored, error) && merge(stored, merged, error) && (!change || change(merged, error))
        && writeEntries(merged, error);
    m_File.unlock();
    if (ok)
        takeOver(merged);
    return ok;
}

bool WOLQCache::save(CSError &error)
{
    return saveMerged(Change(), error);
}

bool WOLQCache::writeEntries(const Entries &entries, CSError &error)
{
    // The map puts the records in ascending number, whatever the order of the list.
    std::map<int, const Entry *> byNumber;
    for (const Entry &entry : entries)
        byNumber.emplace(entry.number, &entry);
    CSVarchar text;
    for (const auto &item : byNumber) {
        const Entry &entry = *item.second;
        CSError encodeError;
        const CSVarchar encoded = toBase64(entry.block.data(), entry.block.length(), 76, encodeError);
        const QByteArray head = QByteArray::number(entry.number) + ';' + entry.name.toUtf8() + ';'
            + entry.date.toUtf8() + ';';
        if (encodeError.isError() || !text.append(head.constData(), head.size()) || !text.append(encoded)
            || !text.appendText(";\r\n")) {
            error.setOutOfMemory("WOLQ");
            return false;
        }
    }
    return m_File.writeFile(text, error);
}

const WOLQCache::Entry *WOLQCache::findLocked(const QString &name, int version) const
{
    return findIn(m_Entries, name, version);
}

// Accepts version 1000 and those from 2000 up; a version such as 1500 is passed over. Of equal
// versions the one later in the list wins, because of the >=.
const WOLQCache::Entry *WOLQCache::findNewestLocked(const QString &name) const
{
    const Entry *newest = nullptr;
    for (const Entry &entry : m_Entries) {
        if (entry.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (entry.version != VersionShort && entry.version < VersionLong)
            continue;
        if (!newest || entry.version >= newest->version)
            newest = &entry;
    }
    return newest;
}

const WOLQCache::Entry *WOLQCache::findNumberLocked(int number) const
{
    return findNumberIn(m_Entries, number);
}

// Success leaves the read lock held, so the entry cannot be erased or swapped away while the
// caller reads it; for a null result the lock is already given back. Call release() exactly once
// per non-null result.
const WOLQCache::Entry *WOLQCache::find(const QString &name, int version)
{
    m_Lock.lockForRead();
    const Entry *entry = findLocked(name, version);
    if (!entry)
        m_Lock.unlock();
    return entry;
}

const WOLQCache::Entry *WOLQCache::findNewest(const QString &name)
{
    m_Lock.lockForRead();
    const Entry *entry = findNewestLocked(name);
    if (!entry)
        m_Lock.unlock();
    return entry;
}

void WOLQCache::release()
{
    m_Lock.unlock();
}

bool WOLQCache::keyExist(const QString &name, int version)
{
    if (!find(name, version))
        return false;
    release();
    return true;
}

// Changes the store in memory only. The file follows at the next save(), where merge() treats a
// number that is not in m_Saved as added here.
bool WOLQCache::addEntry(int number, const QString &name, const CSVarchar &block)
{
    if (number <= 0)
        return false;
    Entry entry = makeEntry(number, name, nowText(), block);
    if (entry.block.length() != block.length())
        return false;
    CSWriteLocker locker(m_Lock);
    m_Entries.push_front(std::move(entry));
    m_Highest = qMax(m_Highest, number);
    return true;
}

// Memory only as well. m_Saved keeps the record, which is how the next save knows it was removed
// here and drops it from the file, unless another process altered it meanwhile.
void WOLQCache::removeEntry(int number)
{
    CSWriteLocker locker(m_Lock);
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it) {
        if (it->number == number) {
            m_Entries.erase(it);
            return;
        }
    }
}

void WOLQCache::clearEntries()
{
    CSWriteLocker locker(m_Lock);
    m_Entries.clear();
    m_Highest = 0;
}

bool WOLQCache::importStored(CSAsymKey &key, const CSVarchar &block, bool publicOnly, CSError &error)
{
    const QByteArray password = CCryptoSecrets::keyStorePassword();
    if (key.importBlock(block, m_CachePassPhrase.text(), password.constData(), publicOnly))
        return true;
    error = key.error();
    return false;
}

bool WOLQCache::createKey(const QString &name, bool isRSA, int bits, CSError &error)
{
    if (!checkLoaded(error) || rejectName(name, error))
        return false;
    // The key is made outside the locks (an RSA key takes a while) under a
    // provisional code; its number is chosen under the file's lock.
    CSAsymKey key;
    if (!key.create("0#", isRSA, bits, name.toUtf8().constData())) {
        error = key.error();
        return false;
    }
    // Runs inside saveMerged() with the file lock held, so no other process can take the same
    // number between choosing it and writing the file.
    auto add = [&](Entries &merged, CSError &changeError) {
        const int number = nextNumber(merged, changeError);
        if (number <= 0)
            return false;
        // The number is taken at once, also when the rest fails.
        m_Highest = number;
        // The code inside the block must match the record number, because importMessageKey() looks
        // up a private key by the number in a message's key code: number 12 gives "12#", which is
        // read back as 12. The block is therefore exported only after the code is set.
        const QByteArray code = QByteArray::number(number) + '#';
        const CSVarchar block =
            key.setKeyCode(code.constData()) ? key.exportPrivateBlock(m_CachePassPhrase.text()) : CSVarchar();
        if (block.isEmpty()) {
            changeError = key.error();
            return false;
        }
        const int version = CSAsymKey::blockVersion(block.text());
        // The version is read from the exported block, so this check comes after the key has its
        // number. A refusal still uses the number up: after a refused 12 the next key gets at
        // least 13.
        if (findIn(merged, name, version)) {
            changeError.setKeyExists(name.toUtf8().constData(), version);
            return false;
        }
        merged.push_front(makeEntry(number, name, nowText(), block));
        return true;
    };
    return saveMerged(add, error);
}

bool WOLQCache::installKey(const QString &name, const CSVarchar &block, CSError &error)
{
    if (!checkLoaded(error) || rejectName(name, error))
        return false;
    const int version = CSAsymKey::blockVersion(block.text());
    if (keyExist(name, version)) {
        error.setKeyExists(name.toUtf8().constData(), version);
        return false;
    }
    CSAsymKey key;
    if (!key.importBlock(block, m_CachePassPhrase.text(), nullptr, true)) {
        error = key.error();
        return false;
    }
    if (key.deviceName().isEmpty()) {
        error.set(CSError::eKeyExists, "Key has no device");
        return false;
    }
    const QByteArray utf8 = name.toUtf8();
    // An exact comparison, unlike the lookups: a block made for "Srv" cannot be installed as
    // "srv", though find() treats both as one name.
    if (strcmp(key.deviceName().text(), utf8.constData()) != 0) {
        error.set(CSError::eKeyExists, "Install error: '%s' != '%s'", utf8.constData(), key.deviceName().text());
        return false;
    }

    auto add = [&](Entries &merged, CSError &changeError) {
        // Checked again on the merged list, because another process may have installed the key
        // since the check at the start.
        if (findIn(merged, name, version)) {
            changeError.setKeyExists(utf8.constData(), version);
            return false;
        }
        const int number = nextNumber(merged, changeError);
        if (number <= 0)
            return false;
        merged.push_front(makeEntry(number, name, nowText(), block));
        return true;
    };
    return saveMerged(add, error);
}

bool WOLQCache::exportPublicKeys(const QString &name, CSVarchar &newestBlock, CSVarchar &version1Block,
                                 CSError &error)
{
    if (!checkLoaded(error))
        return false;
    newestBlock.clear();
    version1Block.clear();
    CSVarchar stored;
    if (const Entry *entry = find(name, VersionShort)) {
        stored = entry->block;
        release();
    } else {
        error.set(CSError::eKeyNotFound, "Key '%s' not found", name.toUtf8().constData());
        return false;
    }
    CSAsymKey shortKey;
    if (!importStored(shortKey, stored, false, error))
        return false;
    version1Block = shortKey.exportPublicBlock(m_CachePassPhrase.text());
    if (version1Block.isEmpty()) {
        error = shortKey.error();
        return false;
    }

    // The lock was free since the first lookup, so the name may be gone by now; that counts as
    // success with newestBlock empty, just like a name whose newest key is the version-1000 one.
    const Entry *newest = findNewest(name);
    if (!newest)
        return true;
    const int version = newest->version;
    stored = newest->block;
    release();
    if (version == VersionShort)
        return true;
    CSAsymKey newestKey;
    if (!importStored(newestKey, stored, false, error))
        return false;
    newestBlock = newestKey.exportPublicBlock(m_CachePassPhrase.text());
    if (newestBlock.isEmpty()) {
        error = newestKey.error();
        return false;
    }
    return true;
}

// The block is copied out so that the lock is not held during encryption. An empty result is the
// sign of failure, and error then comes from the key.
CSVarchar WOLQCache::encryptForKey(const QString &name, const void *data, int length, CSError &error)
{
    if (!checkLoaded(error))
        return CSVarchar();
    CSVarchar stored;
    if (const Entry *entry = findNewest(name)) {
        stored = entry->block;
        release();
    } else {
        error.set(CSError::eKeyNotFound, "Key '%s' not found", name.toUtf8().constData());
        return CSVarchar();
    }
    CSAsymKey key;
    if (!importStored(key, stored, true, error))
        return CSVarchar();
    CSVarchar message = key.encryptMessage(data, length);
    if (message.isEmpty())
        error = key.error();
    return message;
}

bool WOLQCache::importMessageKey(CSAsymKey &key, const CSVarchar &block, const char *keyPassPhrase, CSError &error)
{
    if (!checkLoaded(error))
        return false;
    const int position = block.indexOf("Key-Code: ");
    if (position < 0) {
        error.set(CSError::eKeyNotFound, "Private key code not found");
        return false;
    }
    QByteArray taken;
    // Starts after the ten characters of the label. "Key-Code: 12#" gives "12", so record 12 is
    // looked up. The cap of 100 bounds what the error messages quote; parseNumber() refuses more
    // than ten characters anyway.
    for (int i = position + 10; i < block.length() && taken.size() < 100; ++i) {
        const char c = block.data()[i];
        if (c == '#' || c == '\r' || c == '\n')
            break;
        taken.append(c);
    }
    const int number = parseNumber(taken);
    if (number <= 0) {
        error.set(CSError::eKeyNotFound, "Private key with code '%s' invalid", taken.constData());
        return false;
    }
    CSVarchar stored;
    // findNumberLocked() takes no lock itself, so it is taken here and held just long enough to
    // copy the block.
    m_Lock.lockForRead();
    if (const Entry *entry = findNumberLocked(number))
        stored = entry->block;
    m_Lock.unlock();
    if (stored.isEmpty()) {
        error.set(CSError::eKeyNotFound, "Private key with code '%s' not found", taken.constData());
        return false;
    }
    if (!key.importBlock(stored, m_CachePassPhrase.text(), keyPassPhrase, false)) {
        error = key.error();
        return false;
    }
    return true;
}

CSVarbin WOLQCache::decryptMessage(const CSVarchar &block, const char *keyPassPhrase, CSError &error)
{
    CSAsymKey key;
    if (!importMessageKey(key, block, keyPassPhrase, error))
        return CSVarbin();
    CSVarbin data = key.decryptMessage(block);
    if (key.error().isError())
        error = key.error();
    return data;
}

CSVarbin WOLQCache::decryptMessageHead(const QByteArray &head, const char *keyPassPhrase, CSError &error)
{
    // Only whole body lines: each holds whole Base64 quads.
    const int lineEnd = head.lastIndexOf("\r\n");
    // A last line that was cut off is dropped. Without a complete line the block is empty and
    // holds no key code to choose a key by.
    const QByteArray lines = lineEnd < 0 ? QByteArray() : head.left(lineEnd + 2);
    const CSVarchar block(lines.constData(), lines.size());
    CSAsymKey key;
    if (!importMessageKey(key, block, keyPassPhrase, error))
        return CSVarbin();
    CSVarbin data = key.decryptMessageHead(block);
    if (key.error().isError())
        error = key.error();
    return data;
}

// The head must contain the key code, since the private key is chosen from it and not from the
// tail.
CSVarbin WOLQCache::decryptMessageTail(const QByteArray &head, const QByteArray &tail, qint64 tailOffset,
                                       const char *keyPassPhrase, CSError &error)
{
    const CSVarchar block(head.constData(), head.size());
    CSAsymKey key;
    if (!importMessageKey(key, block, keyPassPhrase, error))
        return CSVarbin();
    CSVarbin data = key.decryptMessageTail(head, tail, tailOffset);
    if (key.error().isError())
        error = key.error();
    return data;
}

// The offered block's version picks the stored key, and the two key codes must then be identical.
// Failures, such as a store not loaded or a block that cannot be imported, answer false, and their
// reason is dropped with the local error.
bool WOLQCache::holdsKey(const QString &name, const CSVarchar &block)
{
    CSError error;
    if (!checkLoaded(error))
        return false;
    CSAsymKey offered;
    if (!offered.importBlock(block, m_CachePassPhrase.text(), nullptr, true))
        return false;
    CSVarchar stored;
    if (const Entry *entry = find(name, CSAsymKey::blockVersion(block.text()))) {
        stored = entry->block;
        release();
    } else {
        return false;
    }
    CSAsymKey installed;
    return importStored(installed, stored, true, error)
        && strcmp(installed.keyCode().text(), offered.keyCode().text()) == 0;
}

bool WOLQCache::replaceKeys(const QString &name, const QList<CSVarchar> &blocks, CSError &error)
{
    if (!checkLoaded(error) || rejectName(name, error))
        return false;
    const QByteArray utf8 = name.toUtf8();
    QList<QPair<int, CSVarchar>> checked;
    // Every block is checked before the file is locked, so a bad one ends the call without a save.
    // An empty list passes and simply removes the keys of the name.
    for (const CSVarchar &block : blocks) {
        CSAsymKey key;
        if (!key.importBlock(block, m_CachePassPhrase.text(), nullptr, true)) {
            error = key.error();
            return false;
        }
        if (strcmp(key.deviceName().text(), utf8.constData()) != 0) {
            error.set(CSError::eKeyExists, "Install error: '%s' != '%s'", utf8.constData(), key.deviceName().text());
            return false;
        }
        checked.append({ CSAsymKey::blockVersion(block.text()), block });
    }
    auto replace = [&](Entries &merged, CSError &changeError) {
        // The old keys go first, or their versions would collide with the new ones in findIn().
        // After that a hit means two of the given blocks share a version, which cancels the whole
        // replacement.
        merged.remove_if([&name](const Entry &entry) { return entry.name.compare(name, Qt::CaseInsensitive) == 0; });
        for (const auto &block : qAsConst(checked)) {
            if (findIn(merged, name, block.first)) {
                changeError.setKeyExists(utf8.constData(), block.first);
                return false;
            }
            // Blocks already placed count, so with 7 as the highest number two blocks get 8 and 9.
            const int number = nextNumber(merged, changeError);
            if (number <= 0)
                return false;
            merged.push_front(makeEntry(number, name, nowText(), block.second));
        }
        return true;
    };
    return saveMerged(replace, error);
}

bool WOLQCache::removeKeys(const QString &name, CSError &error)
{
    if (!checkLoaded(error))
        return false;
    if (!keyExist(name, 0))
        return true;
    auto remove = [&name](Entries &merged, CSError &) {
        // Works on the merged list, so keys of this name that another process has added to the
        // file go too.
        merged.remove_if([&name](const Entry &entry) { return entry.name.compare(name, Qt::CaseInsensitive) == 0; });
        return true;
    };
    return saveMerged(remove, error);
}
