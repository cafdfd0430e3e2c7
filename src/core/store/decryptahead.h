#pragma once

#include "core/crypto/journalcrypto.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The keys a journal's entries are read with, while the journal is listed.
struct EntryKeys {
    qint64 journalId = 0;
    JournalCrypto::SecretBytes dataKey;
    JournalCrypto::SecretBytes secretKey;
    QByteArray publicKey;

    EntryKeys copy() const;
};

// True when an entry is stored as plain text: its stored bytes are its text.
bool isStoredPlain(QByteArrayView stored, bool storedAsText);

// Appends an entry's text, from its stored value, to *out: plain text as it
// is, an encrypted or sealed entry opened with the keys. False, and *out as it
// was, when the entry cannot be read (no keys, altered bytes, another place,
// an unknown form). With no out, only checks that the entry can be read:
// an encrypted entry's tag is checked and its text never decrypted.
bool appendStoredEntry(const EntryKeys* keys, const QString& isoDate, const QString& isoTime,
                       QByteArrayView stored, bool storedAsText, std::string* out);

// Entries as read from the file, then their texts once opened. The reading
// thread writes the rows and the opening thread their results, each into
// buffers of its own, kept from batch to batch: a walk allocates nothing per
// row, and neither thread writes memory the other one reads at the same time.
// A batch without texts only checks that its entries can be read.
class StoredBatch {
public:
    explicit StoredBatch(bool withTexts = true)
        : m_withTexts(withTexts)
    {
    }

    void clear();
    // A row as read: its date and time as the UTF-8 that SQLite gives.
    void add(qint64 entryId, QByteArrayView isoDate, QByteArrayView isoTime, bool storedAsText,
             QByteArrayView stored);
    // Opens (or checks) every row; stops early when `stopping` turns true.
    void open(const EntryKeys& keys, const std::atomic<bool>& stopping);

    bool isEmpty() const { return m_rows.empty(); }
    std::size_t size() const { return m_rows.size(); }
    qint64 entryId(std::size_t row) const { return m_rows[row].entryId; }
    QByteArrayView isoDate(std::size_t row) const;
    QByteArrayView isoTime(std::size_t row) const;
    // Once opened:
    bool isReadable(std::size_t row) const { return m_readable[row] != 0; }
    QByteArrayView text(std::size_t row) const;

private:
    struct Row {
        qint64 entryId = 0;
        std::size_t at = 0; // its date, time and stored value, one after another
        qsizetype dateSize = 0;
        qsizetype timeSize = 0;
        qsizetype storedSize = 0;
        bool storedAsText = false;
    };
    QByteArrayView stored(const Row& row) const;

    bool m_withTexts;
    // Written while reading.
    std::vector<Row> m_rows;
    std::string m_bytes;
    // Written while opening.
    std::vector<char> m_readable;
    std::vector<std::size_t> m_textEnds;
    std::string m_texts;
};

// Opens batches of entries on a thread of its own, in the order they were
// started, while the caller reads the next batches and hands out the opened
// ones: on two cores, decryption then costs a journal's open almost nothing.
// Several batches in flight even out long entries, which take the thread
// longer than the caller. It works on its own copy of the keys, so a command
// that forgets the journal's key meanwhile takes nothing from under it; the
// copy is wiped when the decrypter ends.
class DecryptAhead {
public:
    explicit DecryptAhead(const EntryKeys& keys);
    ~DecryptAhead(); // stops the work in progress and ends the thread
    DecryptAhead(const DecryptAhead&) = delete;
    DecryptAhead& operator=(const DecryptAhead&) = delete;

    // Queues a batch; the caller leaves it alone until waitFor() returns.
    void start(StoredBatch& batch);
    // Until that batch is opened; rethrows what failed on the thread.
    void waitFor(const StoredBatch& batch);

private:
    void run();

    const EntryKeys m_keys;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<StoredBatch*> m_queued; // the first is in work
    std::exception_ptr m_failure;
    std::atomic<bool> m_stopping = false;
    std::thread m_thread; // last: it starts once everything above is ready
};
