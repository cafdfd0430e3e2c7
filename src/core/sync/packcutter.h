#pragma once

#include "core/sync/changepack.h"
#include "core/sync/syncid.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <map>
#include <set>
#include <string>
#include <vector>

// The versions of the changes noted in the file's outbox, as far as one pack
// holds: a new version for a change made here, the version it is for one sent
// again. Once a cut is done, settle() keeps the versions sent and leaves the
// outbox with what waits.
class PackCutter {
public:
    // A snapshot cutter sends every version as it is and changes nothing.
    PackCutter(SQLite::Database& database, const SyncId& device, bool snapshot = false);

    // The body so far, and a new empty one begun.
    ChangePack::Body takeBody();

    // False when the pack is full.
    bool addJournal(const SyncId& syncId, bool verbatim);

    // An entry as a row of the query entryRows() begins; false when the pack
    // is full.
    bool addEntry(const SQLite::Statement& row);

    // The columns addEntry() reads, for the entries that follow `from`, in
    // sync id order. Each row is read as it is sent: nothing holds them all.
    static std::string entryRows(const char* from, const char* where = "");

    const ChangePack::Body& body() const { return m_body; }
    // The changes of this file in the body, without journals sent again
    // beside their entries.
    qint64 changes() const { return m_changes; }

private:
    bool fits(qsizetype size);

    // The journal's version now: a new one for a change made here, else the
    // one it has, sent again with an entry (a receiver that has it ignores it).
    bool addJournal(const SyncId& syncId, bool verbatim, bool changed);

    // What the entries of one journal need of it, read once per cut.
    struct JournalKeys {
        QByteArray keyWrap;
        bool withoutKeys = false;
    };
    const JournalKeys& journalKeysOf(const SyncId& journalId);

public:
    // A noted change that this cut does not send: it stays noted.
    bool leaveWaiting(const SyncId& syncId, int kind, bool verbatim);

    // After the cut, the versions sent become the versions kept, in the
    // order the entries' sync rows lie in the file, and the outbox is left
    // with what waits.
    void settle();

private:
    SQLite::Database& m_database;
    SyncId m_device;
    bool m_snapshot;
    ChangePack::Body m_body;
    qsizetype m_size = 0;
    std::set<SyncId> m_journals;
    qint64 m_changes = 0;
    SQLite::Statement m_journalKeys;
    bool m_anyHeads;
    struct Noted {
        SyncId syncId;
        int kind;
        bool verbatim;
    };
    std::vector<Noted> m_waiting;
    std::vector<qint64> m_bumpedRows; // of SyncEntries, sent with a new version
    std::map<SyncId, JournalKeys> m_keysOfJournals;
};
