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
// recovery key, and kept in the system keyring when one answers, otherwise in
// a file of the user's own beside the settings; never in Journal.mdb or its
// copies.
namespace SyncVault {

inline constexpr std::size_t KeyBytes = 32;

SyncId idOf(const JournalCrypto::SecretBytes& key);
QString pairingCodeOf(const JournalCrypto::SecretBytes& key);
// Nothing for a mistyped code.
std::optional<JournalCrypto::SecretBytes> keyOfPairingCode(const QString& typed);

// The file that keeps a vault's key when no keyring does:
// quillvane/vaults/<vault id>.key in the user's config folder, 0600 in a 0700
// folder.
QString keyFilePath(const SyncId& vault);
// Keeps the key in the system keyring (removing its file, if any) or, with no
// keyring that takes it, in its file. Returns where it went, to be shown to
// the user once. Throws SyncError when it cannot be written.
QString saveKey(const JournalCrypto::SecretBytes& key);
// The key from the keyring, else from its file. A key found in its file is
// moved into the keyring when one takes it; `moved`, when given, then tells
// the user so (to be shown once), and stays empty otherwise. Nothing when the
// key is in neither place; SyncError when it is damaged.
std::optional<JournalCrypto::SecretBytes> loadKey(const SyncId& vault, QString* moved = nullptr);
// From both places.
void forgetKey(const SyncId& vault);

} // namespace SyncVault
