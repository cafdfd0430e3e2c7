/*
 * Reads the stored entry rows of a journal on a worker thread, a few batches ahead of the reader,
 * and opens their texts with the journal's keys. EntryKeys holds the current key set and the older
 * ones, and offers them by key version. appendStoredEntry decides whether a stored value is plain,
 * encrypted under a data key or sealed, and tries each key set of the value's version, opening
 * nested blobs down to a bound. StoredBatch packs each row's date, time and stored bytes into one
 * buffer, and open() writes the opened texts into a second one. ReadAhead cycles through kBatches
 * batches: run() fills each free slot through the fill function, and next() hands the slots out in
 * order.
 */
#include "core/store/readahead.h"

#include <algorithm>

using JournalCrypto::EntryForm;

// The current set is copied first, then each older set in turn, so the copy tries keys in the same
// order as the original.
EntryKeys EntryKeys::copy() const
{
    EntryKeys keys{journalId, current.copy(), {}, binding};
    for (const JournalCrypto::KeySet& version : older)
        keys.older.push_back(version.copy());
    return keys;
}

// all() lists the current set before the older ones, so a value of the current version is tried
// with the current keys first.
std::vector<const JournalCrypto::KeySet*> EntryKeys::ofVersion(
    JournalCrypto::KeyVersion version) const
{
    std::vector<const JournalCrypto::KeySet*> sets;
    for (const JournalCrypto::KeySet* keys : all())
        if (keys->version == version)
            sets.push_back(keys);
    return sets;
}

// The pointers point into this object and stay valid only while it lives and `older` is not
// changed.
std::vector<const JournalCrypto::KeySet*> EntryKeys::all() const
{
    std::vector<const JournalCrypto::KeySet*> sets{&current};
    for (const JournalCrypto::KeySet& keys : older)
        sets.push_back(&keys);
    return sets;
}

namespace {

// A text sealed again when newer keys arrived from another computer holds the
// blob it had under the older key; it is opened in turn. The depth is bounded
// by the password changes made meanwhile; a bound keeps a hostile file from
// nesting without end.
constexpr int kMostNesting = 64;

// Declared ahead because appendInner and appendOpened call each other for nested blobs.
bool appendOpened(const EntryKeys& keys, const QString& isoDate, const QString& isoTime,
                  QByteArrayView stored, std::string* out, int depth);

// A text taken out of a blob is either the final plain text or another blob. A blob is opened one
// level deeper, and false is returned once kMostNesting levels are used.
bool appendInner(const EntryKeys& keys, const QString& isoDate, const QString& isoTime,
                 const QByteArray& text, std::string* out, int depth)
{
    if (JournalCrypto::entryFormOf(text) == EntryForm::Plain) {
        if (out)
            out->append(text.constData(), std::size_t(text.size()));
        return true;
    }
    return depth < kMostNesting && appendOpened(keys, isoDate, isoTime, text, out, depth + 1);
}

bool appendWithKeys(const EntryKeys& keys, const JournalCrypto::KeySet& version, EntryForm form,
                    const QString& isoDate, const QString& isoTime, QByteArrayView stored,
                    std::string* out, int depth)
{
    // With no output only the blob's authentication is checked. Nothing is decrypted, so a
    // check-only walk gives no text.
    if (form == EntryForm::DataKey && !out)
        return JournalCrypto::authenticatesEntry(version.dataKey, keys.binding, isoDate, isoTime,
                                                 stored);
    if (form == EntryForm::DataKey) {
        // The mark lets a decrypted blob be cut off again when it proves to be an inner blob
        // rather than text.
        const std::size_t start = out->size();
        if (!JournalCrypto::appendDecryptedEntry(version.dataKey, keys.binding, isoDate, isoTime,
                                                 stored, *out))
            return false;
        // An empty text, or one whose first byte reads as plain, is final. Anything else is copied
        // out, erased from the output and opened as a nested blob.
        if (out->size() == start
            || JournalCrypto::entryFormOf(QByteArrayView(out->data() + start, 1))
                == EntryForm::Plain)
            return true;
        const QByteArray inner(out->data() + start, qsizetype(out->size() - start));
        out->resize(start);
        return appendInner(keys, isoDate, isoTime, inner, out, depth);
    }
    // A sealed value opens only with the secret and public key of this version.
    const std::optional<QByteArray> text = JournalCrypto::openSealedEntry(
        version.secretKey, version.publicKey, keys.binding, isoDate, isoTime, stored);
    return text && appendInner(keys, isoDate, isoTime, *text, out, depth);
}

bool appendOpened(const EntryKeys& keys, const QString& isoDate, const QString& isoTime,
                  QByteArrayView stored, std::string* out, int depth)
{
    try {
        // A CryptoError at any depth makes the value unreadable (false) rather than failing the
        // whole walk.
        const EntryForm form = JournalCrypto::entryFormOf(stored);
        if (form != EntryForm::DataKey && form != EntryForm::Sealed)
            return false;
        // The first key set that opens the value wins. Later sets are not tried.
        for (const JournalCrypto::KeySet* version :
             keys.ofVersion(JournalCrypto::keyVersionOf(stored)))
            if (appendWithKeys(keys, *version, form, isoDate, isoTime, stored, out, depth))
                return true;
        return false;
    } catch (const JournalCrypto::CryptoError&) {
        return false;
    }
}

} // namespace

bool isStoredPlain(QByteArrayView stored, bool storedAsText)
{
    // SQLite gives a text in UTF-8 whatever the file's own encoding.
    return storedAsText || JournalCrypto::entryFormOf(stored) == EntryForm::Plain;
}

bool appendStoredEntry(const EntryKeys* keys, const QString& isoDate, const QString& isoTime,
                       QByteArrayView stored, bool storedAsText, std::string* out)
{
    // A plain value read while keys are held counts as unreadable, because such a journal stores
    // no text in the clear.
    if (isStoredPlain(stored, storedAsText)) {
        if (keys)
            return false;
        if (out)
            out->append(stored.data(), std::size_t(stored.size()));
        return true;
    }
    // An encrypted value cannot be opened without keys.
    if (!keys)
        return false;
    return appendOpened(*keys, isoDate, isoTime, stored, out, 0);
}

void StoredBatch::clear()
{
    // The buffers keep their capacity for the next batch.
    m_rows.clear();
    m_bytes.clear();
    // Cleared so that a refilled batch must be opened again before its texts are used.
    m_opened = false;
    m_readable.clear();
    m_textEnds.clear();
    m_texts.clear();
}

bool StoredBatch::openRow(std::size_t row, const EntryKeys& keys, const QString& isoDate,
                          const QString& isoTime, std::string* out) const
{
    return appendStoredEntry(&keys, isoDate, isoTime, stored(row), isStoredAsText(row), out);
}

void StoredBatch::open(const EntryKeys& keys, bool withTexts)
{
    // m_textEnds gets one end per row and depends on clear() having emptied it.
    m_readable.resize(m_rows.size());
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        // When texts are not wanted the output is null, so each row is only checked. m_texts then
        // stays empty and every end is 0.
        m_readable[row] = openRow(row, keys, QString::fromUtf8(isoDate(row)),
                                  QString::fromUtf8(isoTime(row)), withTexts ? &m_texts : nullptr);
        m_textEnds.push_back(m_texts.size());
    }
    m_opened = true;
}

QByteArrayView StoredBatch::text(std::size_t row) const
{
    // A row's text lies between the previous row's end and its own. With ends {5, 5, 12}, row 1 is
    // empty and row 2 is bytes 5 to 12. Valid only after open().
    const std::size_t begin = row == 0 ? 0 : m_textEnds[row - 1];
    return QByteArrayView(m_texts.data() + begin, qsizetype(m_textEnds[row] - begin));
}

void StoredBatch::add(qint64 entryId, QByteArrayView isoDate, QByteArrayView isoTime,
                      bool storedAsText, QByteArrayView stored)
{
    // Date, time and stored bytes are appended one after another. With a 10-byte date and an
    // 8-byte time, the stored bytes start at offset at + 18.
    m_rows.push_back(
        Row{entryId, m_bytes.size(), isoDate.size(), isoTime.size(), stored.size(), storedAsText});
    for (const QByteArrayView part : {isoDate, isoTime, stored})
        m_bytes.append(part.data(), std::size_t(part.size()));
}

QByteArrayView StoredBatch::isoDate(std::size_t row) const
{
    const Row& at = m_rows[row];
    return QByteArrayView(m_bytes.data() + at.at, at.dateSize);
}

QByteArrayView StoredBatch::isoTime(std::size_t row) const
{
    const Row& at = m_rows[row];
    return QByteArrayView(m_bytes.data() + at.at + at.dateSize, at.timeSize);
}

QByteArrayView StoredBatch::stored(std::size_t row) const
{
    const Row& at = m_rows[row];
    return QByteArrayView(m_bytes.data() + at.at + at.dateSize + at.timeSize, at.storedSize);
}

// The worker starts during construction and reads with its own copy of the keys.
ReadAhead::ReadAhead(const EntryKeys& keys, bool withTexts, Fill fill)
    : m_keys(keys.copy())
    , m_withTexts(withTexts)
    , m_fill(std::move(fill))
    , m_thread([this] { run(); })
{
}

// The flag is set under the mutex so the worker's wait cannot miss it. join() waits for any fill
// in progress to return.
ReadAhead::~ReadAhead()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

const StoredBatch* ReadAhead::next()
{
    std::unique_lock lock(m_mutex);
    // The batch handed out last is freed only on this call, so its pointer stays usable until
    // then. After that the worker may refill it.
    if (m_handedOut) {
        m_ready[m_next] = false;
        m_next = (m_next + 1) % kBatches;
        m_handedOut = false;
        m_changed.notify_all();
    }
    m_changed.wait(lock, [this] { return m_ready[m_next] || m_finished; });
    // The batches read before a failure come first.
    if (m_ready[m_next]) {
        m_handedOut = true;
        return &m_batches[m_next];
    }
    // A failure is rethrown only once every batch read before it has been handed out. A clean end
    // returns nullptr.
    if (m_failure)
        std::rethrow_exception(m_failure);
    return nullptr;
}

bool ReadAhead::isAhead()
{
    const std::lock_guard lock(m_mutex);
    // Called by the worker while the batch it is filling is not yet marked ready.
    return std::count(m_ready.begin(), m_ready.end(), true) >= 2;
}

void ReadAhead::run()
{
    for (std::size_t index = 0;; index = (index + 1) % kBatches) {
        {
            std::unique_lock lock(m_mutex);
            // The worker waits until the reader has freed this slot.
            m_changed.wait(lock, [&] { return !m_ready[index] || m_stopping; });
            if (m_stopping)
                return;
        }
        StoredBatch& batch = m_batches[index];
        batch.clear();
        bool filled = false;
        std::exception_ptr failure;
        try {
            // The worker opens the batch itself only when the reader already has two ready batches
            // waiting. Otherwise the batch is handed out unopened, with m_opened false.
            filled = m_fill(batch);
            if (filled && isAhead())
                batch.open(m_keys, m_withTexts);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard lock(m_mutex);
            // An empty fill or a failure marks the slot not ready and ends the walk.
            m_ready[index] = filled && !failure;
            m_finished = !m_ready[index];
            m_failure = failure;
        }
        m_changed.notify_all();
        if (m_finished)
            return;
    }
}
