/*
 * Turns stored entry values into texts: plain ones as they are, and encrypted or sealed ones with
 * a journal's keys. The work is done in batches on a worker thread. A reader fills a StoredBatch
 * with add() and hands it to DecryptAhead::start(). After waitFor() it reads isReadable() and
 * text(), and clear() readies the batch for reuse. The worker takes queued batches in order under
 * one mutex and condition variable, which also carry the first failure back to waitFor().
 */
#include "core/store/decryptahead.h"

#include <algorithm>

using JournalCrypto::EntryForm;

EntryKeys EntryKeys::copy() const
{
    return EntryKeys{journalId, dataKey.copy(), secretKey.copy(), publicKey};
}

bool isStoredPlain(QByteArrayView stored, bool storedAsText)
{
    // SQLite gives a text in UTF-8 whatever the file's own encoding.
    return storedAsText || JournalCrypto::entryFormOf(stored) == EntryForm::Plain;
}

bool appendStoredEntry(const EntryKeys* keys, const QString& isoDate, const QString& isoTime,
                       QByteArrayView stored, bool storedAsText, std::string* out)
{
    if (isStoredPlain(stored, storedAsText)) {
        if (out)
            out->append(stored.data(), std::size_t(stored.size()));
        return true;
    }
    // An entry that is not plain cannot be read without keys.
    if (!keys)
        return false;
    try {
        const EntryForm form = JournalCrypto::entryFormOf(stored);
        // With no out, a data-key entry is only authenticated. A sealed entry is still opened, and
        // its text is dropped.
        if (form == EntryForm::DataKey && !out)
            return JournalCrypto::authenticatesEntry(keys->dataKey, keys->journalId, isoDate,
                                                     isoTime, stored);
        if (form == EntryForm::DataKey)
            return JournalCrypto::appendDecryptedEntry(keys->dataKey, keys->journalId, isoDate,
                                                       isoTime, stored, *out);
        if (form != EntryForm::Sealed)
            return false;
        const std::optional<QByteArray> text = JournalCrypto::openSealedEntry(
            keys->secretKey, keys->publicKey, keys->journalId, isoDate, isoTime, stored);
        if (text && out)
            out->append(text->constData(), std::size_t(text->size()));
        return text.has_value();
    } catch (const JournalCrypto::CryptoError&) {
        // A crypto failure makes this one entry unreadable instead of ending the batch.
        return false;
    }
}

void StoredBatch::clear()
{
    // The buffers keep their capacity for the next batch.
    m_rows.clear();
    m_bytes.clear();
    m_readable.clear();
    m_textEnds.clear();
    m_texts.clear();
}

void StoredBatch::add(qint64 entryId, QByteArrayView isoDate, QByteArrayView isoTime,
                      bool storedAsText, QByteArrayView stored)
{
    // Date, time and stored value lie back to back: a 10-byte date, an 8-byte time and a 40-byte
    // value at offset 0 put the next row at 58.
    m_rows.push_back(
        Row{entryId, m_bytes.size(), isoDate.size(), isoTime.size(), stored.size(), storedAsText});
    for (const QByteArrayView part : {isoDate, isoTime, stored})
        m_bytes.append(part.data(), std::size_t(part.size()));
}

void StoredBatch::open(const EntryKeys& keys, const std::atomic<bool>& stopping)
{
    // Every row starts unreadable, so rows skipped by an early stop read false.
    m_readable.assign(m_rows.size(), 0);
    // m_textEnds is not reset here, so a reused batch needs clear() before its next open.
    std::string* texts = m_withTexts ? &m_texts : nullptr;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (stopping)
            return;
        const Row& row = m_rows[i];
        m_readable[i] =
            appendStoredEntry(&keys, QString::fromUtf8(isoDate(i)), QString::fromUtf8(isoTime(i)),
                              stored(row), row.storedAsText, texts);
        // An end is pushed for every row, readable or not, so text(i) always finds its own end.
        if (texts)
            m_textEnds.push_back(m_texts.size());
    }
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

QByteArrayView StoredBatch::stored(const Row& row) const
{
    return QByteArrayView(m_bytes.data() + row.at + row.dateSize + row.timeSize, row.storedSize);
}

QByteArrayView StoredBatch::text(std::size_t row) const
{
    // Ends {5, 5, 12} give row 0 bytes 0 to 5, row 1 nothing, and row 2 bytes 5 to 12.
    const std::size_t begin = row == 0 ? 0 : m_textEnds[row - 1];
    return QByteArrayView(m_texts.data() + begin, qsizetype(m_textEnds[row] - begin));
}

// The thread starts in the member list and runs at once, after m_keys has been copied.
DecryptAhead::DecryptAhead(const EntryKeys& keys)
    : m_keys(keys.copy())
    , m_thread([this] { run(); })
{
}

DecryptAhead::~DecryptAhead()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex so the worker cannot test the flag and then sleep through the
        // notification; open() also polls it to give up midway through a batch.
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void DecryptAhead::start(StoredBatch& batch)
{
    {
        const std::lock_guard lock(m_mutex);
        m_queued.push_back(&batch);
    }
    m_changed.notify_all();
}

void DecryptAhead::waitFor(const StoredBatch& batch)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] {
        // A batch stays at the queue's front while it is opened, so this returns only once the
        // batch is done. A batch never started returns at once, and after a failure every wait
        // rethrows it.
        return m_failure || std::find(m_queued.begin(), m_queued.end(), &batch) == m_queued.end();
    });
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void DecryptAhead::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_queued.empty() || m_stopping; });
        // Stopping takes precedence over queued work, which is left unopened.
        if (m_stopping)
            return;
        StoredBatch* batch = m_queued.front();
        // The lock is released while opening, so start() can queue and waitFor() can check in the
        // meantime.
        lock.unlock();
        std::exception_ptr failure;
        try {
            batch->open(m_keys, m_stopping);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        m_queued.pop_front();
        if (failure) {
            m_failure = failure;
            m_queued.clear(); // nothing more is opened once one batch failed
        }
        m_changed.notify_all();
    }
}
