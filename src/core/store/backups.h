#pragma once

#include "core/store/journalstore.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

// No copy of the journal file could be made; the description says why.
class BackupError : public StoreError {
public:
    using StoreError::StoreError;
};

// The copies of one journal file, kept in a folder "backups" beside it (mode
// 0700). A copy is a whole SQLite database, written with SQLite's online backup
// API under a hidden temporary name (".Journal-20240501-093000.mdb.partial")
// and renamed when complete, so a crash never leaves a half copy under a real
// name: "Journal-20240501-093000.mdb", named by the local time it was made,
// with "-2", "-3"... when a name of that second exists. The newest ten are
// kept. A copy whose bytes equal the newest copy's is not kept: nothing
// changed since.
class Backups {
public:
    using Clock = std::function<QDateTime()>;
    static constexpr int kKept = 10;

    struct Copy {
        QString path;
        QDateTime made; // local time, from the name
        int sequence = 1; // 2, 3... for further copies made in the same second
    };
    struct Counts {
        qint64 journals = -1; // -1: the copy cannot be read
        qint64 entries = -1;
    };

    // The copies of the journal file at databasePath; the clock gives the
    // time a copy is named by (the local time when none is given).
    explicit Backups(const QString& databasePath, Clock clock = {});

    QString folder() const { return m_folder; }
    // The copies, newest first.
    QList<Copy> copies() const;

    // A copy of the store's file. Returns the new copy's path, or the newest
    // copy's when it holds the same bytes. Throws BackupError.
    QString copyOf(JournalStore& store);
    // A copy of the file's bytes as they are (a file SQLite cannot open).
    QString copyOfFile();

    // Puts a copy back in place of the journal file, byte for byte, after a
    // copy of the current file was made (none when there is no file). Returns
    // that copy's path. Throws BackupError (the file is then left as it is).
    QString restore(const QString& copyPath);

    static Counts countsOf(const QString& copyPath);

    // Before a removal: a copy of the store's file. Empty when it was made,
    // else the message that refuses the removal.
    static QString copyBeforeRemoval(JournalStore& store);

    // A journal that has just got its keys: in every copy that holds it
    // without keys, its entries are encrypted under those keys and its stored
    // password replaced by them, so that no copy keeps its texts or its
    // password in the clear. Each such copy is rewritten whole under a
    // temporary name and renamed over the old one, so a crash leaves either.
    // Returns what could not be done, one line per copy.
    QStringList sealJournalInCopies(const JournalRow& journal, const JournalCrypto::KeySet& keys);
    // The same for keys that arrived from another computer, with only their
    // public key at hand: the texts are sealed to it, as the file's were.
    QStringList sealJournalInCopies(const JournalRow& journal);

    // Opens the journal file with a copy made before it is upgraded to a newer
    // format; when no copy can be made it is not upgraded, and read as it is.
    // A journal given keys later is sealed in the older copies.
    static void openStore(JournalStore& store, const QString& path);

private:
    // Rewrites a text of the journal in the copy; the binding is the copy's.
    using TextSealer = std::function<QByteArray(const JournalCrypto::JournalBinding& binding,
                                                const QString& isoDate, const QString& isoTime,
                                                QByteArrayView text)>;
    void sealJournalInCopy(const QString& copyPath, const JournalRow& journal,
                           const TextSealer& seal);
    QStringList sealJournalInEveryCopy(const JournalRow& journal, const TextSealer& seal);
    QString makeCopy(const std::function<void(const QString& temporary)>& write);
    void createFolder() const;
    void removeTemporaries() const;
    QString nameFor(const QDateTime& made, int sequence) const;
    void removeOldest() const;

    QString m_databasePath;
    QString m_folder;
    QString m_base; // "Journal"
    QString m_suffix; // ".mdb"
    Clock m_clock;
};
