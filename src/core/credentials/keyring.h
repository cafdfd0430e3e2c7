#pragma once

#include "core/crypto/journalcrypto.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace QKeychain {
class Job;
}

// Secrets kept in the system keyring (the Secret Service on the session bus,
// through QtKeychain), under the service name "Quillvane". There is no other
// place: with no keyring, nothing is kept, and never in a plain file.
//
// Each call waits for its answer in a local event loop, at most `wait`: a
// keyring that is missing, locked or stuck is a quick "no", never a hang. A
// keyring that let one wait run out is not asked again by this object (the
// keyring answers one request at a time, so every later one would wait too).
// Call from the main thread, with a QCoreApplication.
class Keyring {
public:
    static constexpr std::chrono::milliseconds DefaultWait{3000};

    explicit Keyring(std::chrono::milliseconds wait = DefaultWait);

    // Whether a keyring answers a question (which says nothing of whether it
    // would take a secret: a locked one refuses).
    bool answers();
    // What is kept under the name; nothing when nothing is, or no keyring
    // answers.
    std::optional<JournalCrypto::SecretBytes> read(const QString& name);
    // Whether the keyring now keeps the secret under the name.
    bool write(const QString& name, const JournalCrypto::SecretBytes& secret);
    // Whether the name holds nothing in the keyring afterwards.
    bool remove(const QString& name);

    // Why the last call failed, for the user; never holds a secret.
    QString problem() const { return m_problem; }

private:
    enum class Outcome { Done, NotFound, Failed };

    Outcome run(std::unique_ptr<QKeychain::Job>& job);

    std::chrono::milliseconds m_wait;
    bool m_silent = false;
    QString m_problem;
};
