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
                       QByteArrayView stored, bool storedAsText, std::string& out)
{
    if (isStoredPlain(stored, storedAsText)) {
        out.append(stored.data(), std::size_t(stored.size()));
        return true;
    }
    if (!keys)
        return false;
    try {
        const EntryForm form = JournalCrypto::entryFormOf(stored);
        if (form == EntryForm::DataKey)
            return JournalCrypto::appendDecryptedEntry(keys->dataKey, keys->journalId, isoDate,
                                                       isoTime, stored, out);
        if (form != EntryForm::Sealed)
            return false;
        const std::optional<QByteArray> text = JournalCrypto::openSealedEntry(
            keys->secretKey, keys->publicKey, keys->journalId, isoDate, isoTime, stored);
        if (text)
            out.append(text->constData(), std::size_t(text->size()));
        return text.has_value();
    } catch (const JournalCrypto::CryptoError&) {
        return false;
    }
}

void StoredBatch::clear()
{
    m_rows.clear();
    m_stored.clear(); // the buffers keep their capacity for the next batch
    m_texts.clear();
}

void StoredBatch::add(qint64 entryId, QString date, QString time, bool storedAsText,
                      QByteArrayView stored)
{
    Row row;
    row.entryId = entryId;
    row.date = std::move(date);
    row.time = std::move(time);
    row.storedAsText = storedAsText;
    row.storedOffset = m_stored.size();
    row.storedSize = std::size_t(stored.size());
    m_rows.push_back(std::move(row));
    m_stored.append(stored.data(), std::size_t(stored.size()));
}

void StoredBatch::open(const EntryKeys& keys, const std::atomic<bool>& stopping)
{
    for (Row& row : m_rows) {
        if (stopping)
            return;
        row.textOffset = m_texts.size();
        row.readable =
            appendStoredEntry(&keys, row.date, row.time, stored(row), row.storedAsText, m_texts);
        row.textSize = m_texts.size() - row.textOffset;
    }
}

QByteArrayView StoredBatch::stored(const Row& row) const
{
    return QByteArrayView(m_stored.data() + row.storedOffset, qsizetype(row.storedSize));
}

QByteArrayView StoredBatch::text(const Row& row) const
{
    return QByteArrayView(m_texts.data() + row.textOffset, qsizetype(row.textSize));
}

DecryptAhead::DecryptAhead(const EntryKeys& keys)
    : m_keys(keys.copy())
    , m_thread([this] { run(); })
{
}

DecryptAhead::~DecryptAhead()
{
    {
        const std::lock_guard lock(m_mutex);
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
        if (m_stopping)
            return;
        StoredBatch* batch = m_queued.front();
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
