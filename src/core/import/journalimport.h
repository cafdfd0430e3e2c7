#pragma once

#include "core/crypto/journalcrypto.h"
#include "core/import/importsource.h"

#include <QString>

#include <functional>
#include <map>
#include <vector>

class JournalStore;
struct JournalRow;

// The import was cancelled; the file is as it was.
class ImportCancelled : public ProcedureFailure {
public:
    using ProcedureFailure::ProcedureFailure;
};

// What an import wrote, journal by journal.
struct ImportOutcome {
    struct Journal {
        QString name;
        bool created = false;
        qsizetype added = 0;
        qsizetype alreadyThere = 0;
    };
    std::vector<Journal> journals;
    QString backupCopy; // the copy of the file made before

    qsizetype added() const;
    qsizetype alreadyThere() const;
};

// Called now and then with the entries done and the total; false cancels.
using ImportProgress = std::function<bool(qsizetype done, qsizetype total)>;
// Called for a journal with a password whose key the store does not hold: it
// holds the key (JournalStore::holdKey) or throws.
using KeyHolder = std::function<void(JournalStore& store, const JournalRow& journal)>;
// The keys of the new journals that get a password, by name.
using NewJournalKeys = std::map<QString, JournalCrypto::StoredKeys>;

// The journals a source's journals go into: `intoJournal` when given, else
// each journal's own name, else `fallbackName`.
QStringList targetJournals(const QStringList& sourceJournals, const QString& intoJournal,
                           const QString& fallbackName);

// Writes a source's entries into the store's file: first a backup copy of the
// file, then everything in one transaction, in batches as the source is read
// again, through the store's own inserts
// (an entry of a journal with a password is encrypted before it is written,
// and every entry is noted for sync). A journal that does not exist is made,
// with the keys `newKeys` holds for its name (its entries then sealed to its
// public key), else without a password. An entry whose date, time and text a journal already
// holds is not added again (as many times as the source holds it, less the
// times the journal does), so an import run twice adds nothing the second
// time. A journal with a password must have its key held (the journal
// opened), or `holdKey` holds it. A source that no longer holds the entries
// its summary counted is refused. Throws ImportError, BackupError, StoreError
// or ImportCancelled; the file is then as it was.
ImportOutcome importEntries(JournalStore& store, const SourceReader& source,
                            const QString& intoJournal, const QString& fallbackName,
                            const ImportProgress& progress = {}, const KeyHolder& holdKey = {},
                            const NewJournalKeys& newKeys = {});
// The same for a source held whole.
ImportOutcome importEntries(JournalStore& store, const ImportSource& source,
                            const QString& intoJournal, const QString& fallbackName,
                            const ImportProgress& progress = {}, const KeyHolder& holdKey = {});
