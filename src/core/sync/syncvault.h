#pragma once

#include "core/common/failure.h"
#include "core/crypto/journalcrypto.h"
#include "core/sync/syncid.h"

#include <QString>

#include <optional>

// A failure of setting up or running sync, described for the user.
class SyncError : public ProcedureFailure {
public:
    using ProcedureFailure::ProcedureFailure;
};

// A vault: the packs of one set of computers that sync with each other. Its
// random 256-bit key seals every pack; its id, derived from the key, names its
// folder on the target. The key is shown as a pairing code, written like a
// recovery key, and kept in a file of the user's own beside the settings,
// never in Journal.mdb or its copies.
namespace SyncVault {

inline constexpr std::size_t KeyBytes = 32;

SyncId idOf(const JournalCrypto::SecretBytes& key);
QString pairingCodeOf(const JournalCrypto::SecretBytes& key);
// Nothing for a mistyped code.
std::optional<JournalCrypto::SecretBytes> keyOfPairingCode(const QString& typed);

// The file that keeps a vault's key: quillvane/vaults/<vault id>.key in the
// user's config folder, 0600 in a 0700 folder.
QString keyFilePath(const SyncId& vault);
// Throws SyncError when it cannot be written.
void saveKey(const JournalCrypto::SecretBytes& key);
// Nothing when the file is missing; SyncError when it is damaged.
std::optional<JournalCrypto::SecretBytes> loadKey(const SyncId& vault);
void forgetKey(const SyncId& vault);

} // namespace SyncVault
