#include "core/store/decryptahead.h"

using JournalCrypto::EntryForm;

EntryKeys EntryKeys::copy() const
{
    return EntryKeys{journalId, dataKey.copy(), secretKey.copy(), publicKey};
}

std::optional<QByteArray> openStoredEntry(const EntryKeys* keys, const QString& isoDate,
                                          const QString& isoTime, QByteArrayView stored,
                                          bool storedAsText)
{
    // SQLite gives a text in UTF-8 whatever the file's own encoding.
    if (storedAsText)
        return stored.toByteArray();
    const EntryForm form = JournalCrypto::entryFormOf(stored);
    if (form == EntryForm::Plain)
        return stored.toByteArray();
    if (!keys)
        return std::nullopt;
    try {
        if (form == EntryForm::DataKey)
            return JournalCrypto::decryptEntry(keys->dataKey, keys->journalId, isoDate, isoTime,
                                               stored);
        if (form == EntryForm::Sealed)
            return JournalCrypto::openSealedEntry(keys->secretKey, keys->publicKey,
                                                  keys->journalId, isoDate, isoTime, stored);
    } catch (const JournalCrypto::CryptoError&) {
    }
    return std::nullopt;
}

void StoredBatch::clear()
{
    m_rows.clear();
    m_bytes.clear(); // keeps its capacity for the next batch
}

void StoredBatch::add(qint64 entryId, QString date, QString time, bool storedAsText,
                      QByteArrayView stored)
{
    m_rows.push_back(Row{entryId, std::move(date), std::move(time), storedAsText, m_bytes.size(),
                         std::size_t(stored.size()), std::nullopt});
    m_bytes.append(stored.data(), std::size_t(stored.size()));
}

QByteArrayView StoredBatch::stored(const Row& row) const
{
    return QByteArrayView(m_bytes.data() + row.offset, qsizetype(row.size));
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
        m_batch = &batch;
    }
    m_changed.notify_all();
}

void DecryptAhead::wait()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_batch == nullptr; });
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
}

void DecryptAhead::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_batch || m_stopping; });
        if (m_stopping)
            return;
        StoredBatch* batch = m_batch;
        lock.unlock();
        std::exception_ptr failure;
        try {
            open(*batch);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        m_failure = failure;
        m_batch = nullptr;
        m_changed.notify_all();
    }
}

void DecryptAhead::open(StoredBatch& batch)
{
    for (StoredBatch::Row& row : batch.rows()) {
        if (m_stopping)
            return;
        row.text =
            openStoredEntry(&m_keys, row.date, row.time, batch.stored(row), row.storedAsText);
    }
}
