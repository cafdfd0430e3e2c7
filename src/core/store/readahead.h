#pragma once

#include "core/crypto/journalcrypto.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The keys a journal's entries are read with, while the journal is listed:
// the current version's, and those of older versions that entries may still
// be under.
struct EntryKeys {
    qint64 journalId = 0;
    JournalCrypto::KeySet current;
    std::vector<JournalCrypto::KeySet> older;
    // What its entries are bound to: its number, and its sync id once the
    // file keeps them.
    JournalCrypto::JournalBinding binding{journalId};

    // Every key set of that version, the current first: two computers that
    // changed the password at the same time both made one.
    std::vector<const JournalCrypto::KeySet*> ofVersion(JournalCrypto::KeyVersion version) const;
    std::vector<const JournalCrypto::KeySet*> all() const;
    EntryKeys copy() const;
};

// True when an entry is stored as plain text: its stored bytes are its text.
bool isStoredPlain(QByteArrayView stored, bool storedAsText);

// Appends an entry's text, from its stored value, to *out. Without keys (a
// journal that has none), plain text as it is; with keys, an encrypted or
// sealed entry opened with the key of its version, while a plain text is
// damage: a journal with keys never holds one. False, and *out as it was, when
// the entry cannot be read (no keys, altered bytes, another place, an unknown
// form or key version). With no out, only checks that the entry can be read:
// an encrypted entry's tag is checked and its text never decrypted.
bool appendStoredEntry(const EntryKeys* keys, const QString& isoDate, const QString& isoTime,
                       QByteArrayView stored, bool storedAsText, std::string* out);

// Entries as read from the file: each row's id, date, time and stored value,
// in flat buffers kept from batch to batch, so a walk allocates nothing per
// row; and, once opened, whether each can be read and its text.
class StoredBatch {
public:
    void clear();
    // A row as read: its date and time as the UTF-8 that SQLite gives.
    void add(qint64 entryId, QByteArrayView isoDate, QByteArrayView isoTime, bool storedAsText,
             QByteArrayView stored);

    bool isEmpty() const { return m_rows.empty(); }
    std::size_t size() const { return m_rows.size(); }
    qint64 entryId(std::size_t row) const { return m_rows[row].entryId; }
    QByteArrayView isoDate(std::size_t row) const;
    QByteArrayView isoTime(std::size_t row) const;
    QByteArrayView stored(std::size_t row) const;

    // Opens one row as appendStoredEntry does, its date and time given as
    // characters by a caller that has them already.
    bool openRow(std::size_t row, const EntryKeys& keys, const QString& isoDate,
                 const QString& isoTime, std::string* out) const;
    // Opens every row (with no texts, only checks them).
    void open(const EntryKeys& keys, bool withTexts);
    bool isOpened() const { return m_opened; }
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
    bool isStoredAsText(std::size_t row) const { return m_rows[row].storedAsText; }

    std::vector<Row> m_rows;
    std::string m_bytes;
    bool m_opened = false;
    std::vector<char> m_readable;
    std::vector<std::size_t> m_textEnds;
    std::string m_texts;
};

// Reads a walk's rows on a thread of its own, a few batches ahead of the
// caller, who takes the batches in order and opens their entries: on two
// cores, reading the file and decrypting the entries overlap. When the thread
// is ahead (two batches read and not yet given back), it opens the batch it
// has just read as well, so the work evens out between the cores whichever is slower.
// It opens with its own copy of the keys, wiped when it ends. Only the thread
// steps the walk's statement while it runs; the connection is opened
// serialized, so any other use of it meanwhile waits its turn.
class ReadAhead {
public:
    // Fills a batch with the next rows, on the thread; false when there were
    // none.
    using Fill = std::function<bool(StoredBatch&)>;

    ReadAhead(const EntryKeys& keys, bool withTexts, Fill fill);
    ~ReadAhead(); // stops the reading and ends the thread
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next batch, valid until the next call; nothing after the last.
    // Rethrows what failed on the thread, after the batches read before it.
    const StoredBatch* next();

private:
    static constexpr std::size_t kBatches = 4;
    void run();
    bool isAhead();

    const EntryKeys m_keys;
    const bool m_withTexts;
    const Fill m_fill;
    std::array<StoredBatch, kBatches> m_batches;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::array<bool, kBatches> m_ready{}; // filled, and not yet given back
    std::size_t m_next = 0; // the caller's next batch
    bool m_handedOut = false; // the caller holds m_batches[m_next]
    bool m_finished = false; // no batch follows the ready ones
    std::exception_ptr m_failure;
    bool m_stopping = false;
    std::thread m_thread; // last: it starts once everything above is ready
};
