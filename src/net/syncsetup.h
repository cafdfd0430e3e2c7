#pragma once

#include "core/crypto/journalcrypto.h"
#include "core/sync/syncengine.h"

#include <QString>

#include <memory>

class SyncTarget;

// Setting up and joining sync of a journal file, as the command line and the
// window both do it, with the same checks and the same texts. Every refusal is
// a SyncError whose text ends "Nothing was changed.".
namespace SyncSetup {

// A typed location as it is kept: a folder's clean absolute path, or a WebDAV
// address as typed.
QString locationOf(const QString& typed);

// The one place a location becomes a target: a folder, or a WebDAV server
// reached with the password given. A location that may not be used is refused.
std::unique_ptr<SyncTarget> openTarget(const QString& location, const QString& serverPassword);

// A new vault for the file in that location; the key, kept where saveKey put
// it, and the words that say where (to be shown once).
struct NewVault {
    JournalCrypto::SecretBytes key;
    QString keptWhere;
};
// The location holds a vault already: the user means to join it, most often.
class VaultThere : public SyncError {
public:
    using SyncError::SyncError;
};
// Whether a new vault may be made beside one that the location holds.
enum class Beside { Refused, Wanted };
// Throws VaultThere when the location holds a vault and `beside` is Refused.
NewVault setUp(const QString& journalPath, const QString& typedLocation,
               const QString& serverPassword = {}, Beside beside = Beside::Refused);

// "... It never goes into the journal file."
QString keptWhereSentence(const QString& keptWhere);

// Joining the vault of a pairing code. Made from what was typed, it checks
// the code, that the location holds that vault and that the file does not
// sync with it already; a refusal throws. A file that holds journals asks
// first (question()): they are added to the vault's as new ones, after a
// backup copy of the file made by run().
class Join {
public:
    Join(QString journalPath, const QString& typedLocation, const QString& typedCode,
         const QString& serverPassword = {});

    // The file syncs with another vault, which it leaves for this one (a new
    // key made elsewhere): no question, no copy.
    bool movesVault() const { return m_before.has_value(); }
    // Empty when nothing needs asking.
    QString question() const;
    // Joins; returns what to tell the user. Throws SyncError when the copy
    // cannot be made.
    QString run();
    const JournalCrypto::SecretBytes& key() const { return m_key; }
    const QString& location() const { return m_location; }

private:
    QString m_journalPath;
    QString m_location;
    JournalCrypto::SecretBytes m_key;
    std::optional<SyncEngine::Settings> m_before;
    qint64 m_journals = 0;
};

} // namespace SyncSetup
