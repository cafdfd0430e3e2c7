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

// Appends an entry's text, from its stored value, to out: plain text as it
// is, an encrypted or sealed entry opened with the keys. False, and out as it
// was, when the entry cannot be read (no keys, altered bytes, another place,
// an unknown form).
bool appendStoredEntry(const EntryKeys* keys, const QString& isoDate, const QString& isoTime,
                       QByteArrayView stored, bool storedAsText, std::string& out);

// Entries as read from the file, then their texts once opened. The stored
// bytes of all rows share one buffer and their texts another, both kept from
// batch to batch: a walk allocates nothing per row.
class StoredBatch {
public:
    struct Row {
        qint64 entryId = 0;
        QString date;
        QString time;
        bool storedAsText = false;
        std::size_t storedOffset = 0;
        std::size_t storedSize = 0;
        bool readable = false; // set once opened
        std::size_t textOffset = 0;
        std::size_t textSize = 0;
    };

    void clear();
    void add(qint64 entryId, QString date, QString time, bool storedAsText, QByteArrayView stored);
    // Opens every row; stops early when `stopping` turns true.
    void open(const EntryKeys& keys, const std::atomic<bool>& stopping);
    bool isEmpty() const { return m_rows.empty(); }
    std::size_t size() const { return m_rows.size(); }
    std::vector<Row>& rows() { return m_rows; }
    QByteArrayView text(const Row& row) const;

private:
    QByteArrayView stored(const Row& row) const;

    std::vector<Row> m_rows;
    std::string m_stored;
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
