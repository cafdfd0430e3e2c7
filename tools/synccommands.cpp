// quillvane-db sync setup|join PATH FOLDER|URL, quillvane-db sync now|status|code|new-key PATH,
// quillvane-db sync remove-device PATH DEVICE
#include "commands.h"

#include "core/sync/syncengine.h"
#include "core/sync/synctarget.h"
#include "core/sync/syncvault.h"
#include "net/syncsetup.h"
#include "net/targets.h"
#include "net/webdav/pinnedcertificates.h"
#include "net/webdav/webdavtarget.h"

#include <QFileInfo>
#include <QUrl>

namespace {

using JournalCrypto::SecretBytes;

// Changes sent go to stdout with singular or plural wording, conflict copies and notices also go
// to stdout, and problems go to stderr.
void sayOutcome(const SyncEngine::Outcome& outcome, Console& console)
{
    console.out << "Sent " << outcome.sent << (outcome.sent == 1 ? " change" : " changes")
                << ", applied " << outcome.applied << ".\n";
    if (outcome.conflictCopies > 0)
        console.out << outcome.conflictCopies
                    << (outcome.conflictCopies == 1
                            ? " entry was changed on two computers at once: both texts are "
                              "kept, the other as an entry at the same date and time.\n"
                            : " entries were changed on two computers at once: both texts of "
                              "each are kept, the other as an entry at the same date and "
                              "time.\n");
    for (const QString& notice : outcome.notices)
        console.out << notice << '\n';
    for (const QString& problem : outcome.problems)
        console.err << problem << '\n';
}

// The key is moved into the engine. The exit code is 1 when any problem was reported, even if some
// changes were sent.
int runSync(const QString& path, SyncTarget& target, SecretBytes key, Console& console)
{
    SyncEngine engine(path, target, std::move(key));
    const SyncEngine::Outcome outcome = engine.syncNow();
    sayOutcome(outcome, console);
    return outcome.problems.isEmpty() ? 0 : 1;
}

// When a file has no sync settings, it has never been set up or joined. That case is reported
// here, and an empty result is returned.
std::optional<SyncEngine::Settings> settingsOrSay(const QString& path, Console& console)
{
    std::optional<SyncEngine::Settings> settings = SyncEngine::settingsOf(path);
    if (!settings)
        console.err << path
                    << " does not sync. Set it up with \"quillvane-db sync setup\" or "
                       "\"quillvane-db sync join\".\n";
    return settings;
}

// loadKey may report that it moved the key. That notice goes to stdout before the key is checked
// for.
std::optional<SecretBytes> keyOrSay(const SyncEngine::Settings& settings, Console& console)
{
    QString moved;
    std::optional<SecretBytes> key = SyncVault::loadKey(settings.vault, &moved);
    if (!moved.isEmpty())
        console.out << moved << '\n';
    if (!key)
        console.err << "The key of this file's vault is not on this computer (it is kept in "
                       "the system keyring, or in "
                    << SyncVault::keyFilePath(settings.vault)
                    << "). Remove the file's sync or join the vault again with its pairing "
                       "code.\n";
    return key;
}

// The WebDAV server's password: asked, without echo on a terminal. The one
// place a password is found, so that a keyring can be tried first.
QString serverPasswordFor(const QUrl& address, Console& console)
{
    return readSecret(
        console, QStringLiteral("Password of %1 on %2: ").arg(address.userName(), address.host()));
}

// The password of a WebDAV address with a user name, asked; none else.
QString passwordOf(const QString& location, Console& console)
{
    if (!isWebDavLocation(location))
        return {};
    const QUrl address(location, QUrl::StrictMode);
    return address.userName().isEmpty() ? QString() : serverPasswordFor(address, console);
}

// A certificate the system does not trust, shown; on a yes it is confirmed
// for its host and port.
bool trustedOrSay(const UntrustedCertificate& untrusted, Console& console)
{
    console.err << "The server " << untrusted.host() << ':' << untrusted.port()
                << " shows a certificate this computer does not trust.\n"
                << "Its SHA-256 fingerprint: " << untrusted.fingerprint() << '\n'
                << "Trust it only if your server shows the same fingerprint.\n";
    // Only "yes" accepts the certificate here; "y" is not enough. Once accepted, the fingerprint
    // is pinned for this host and port only.
    const QString answer = readLine(console, QStringLiteral("Trust this certificate? (yes/no) "));
    if (answer.trimmed().toLower() != u"yes") {
        console.err << "The certificate was not trusted. Nothing was changed.\n";
        return false;
    }
    PinnedCertificates::pin(untrusted.host(), untrusted.port(), untrusted.fingerprint());
    console.err << "The certificate is trusted for " << untrusted.host() << ':' << untrusted.port()
                << " (kept in " << PinnedCertificates::filePath() << ").\n";
    return true;
}

// A WebDAV target answers before anything is changed: a wrong password, an
// unknown certificate (asked about) or a server out of reach shows now. A
// folder needs no such call.
bool reachedOrSay(const QString& location, SyncTarget& target, Console& console)
{
    if (!isWebDavLocation(location))
        return true;
    // After a certificate is accepted, the probe runs again, so a server whose pin now matches is
    // reached in the next round. A refusal or a TargetError ends the loop with false. The listing
    // result itself is not used.
    for (;;) {
        try {
            target.list(QStringLiteral("quillvane"));
            return true;
        } catch (const UntrustedCertificate& untrusted) {
            if (!trustedOrSay(untrusted, console))
                return false;
        } catch (const TargetError& failure) {
            console.err << failure.description() << "\nNothing was changed.\n";
            return false;
        }
    }
}

// The target a location names, opened with its password and answering;
// null, with the reason said, when it is refused or does not answer.
std::unique_ptr<SyncTarget> reachTarget(const QString& location, const QString& password,
                                        Console& console)
{
    // Checks run in order: a location refused outright, then a local path that is not an existing
    // folder, and only then is the target opened and probed. Each failure prints its reason and
    // returns null.
    const QString refusal = refusalOfLocation(location);
    if (!refusal.isEmpty()) {
        console.err << refusal << " Nothing was changed.\n";
        return nullptr;
    }
    if (!isWebDavLocation(location) && !QFileInfo(location).isDir()) {
        console.err << location << " is not a folder. Nothing was changed.\n";
        return nullptr;
    }
    std::unique_ptr<SyncTarget> target = openSyncTarget(location, password);
    return reachedOrSay(location, *target, console) ? std::move(target) : nullptr;
}

// What was typed as a location: as kept, its password asked, its target
// reached (null, with the reason said, when it is not).
struct Reached {
    QString location;
    QString password;
    std::unique_ptr<SyncTarget> target;
};
Reached reach(const QString& typed, Console& console)
{
    // The typed location is normalized by SyncSetup::locationOf before the password is asked, so
    // the prompt and the target use the same address.
    Reached reached{SyncSetup::locationOf(typed), {}, nullptr};
    reached.password = passwordOf(reached.location, console);
    reached.target = reachTarget(reached.location, reached.password, console);
    return reached;
}

int joinWith(const QString& path, const Reached& reached, const QString& typedCode,
             Console& console)
{
    // When the join has a question to ask, only "y" after trimming and lowercasing goes on.
    // run()'s message is printed, and the first sync then uses a copy of the join's key.
    SyncSetup::Join joining(path, reached.location, typedCode, reached.password);
    const QString question = joining.question();
    if (!question.isEmpty()
        && readLine(console, question + u" [y/N] ").trimmed().toLower() != u"y") {
        console.err << "Nothing was changed.\n";
        return 1;
    }
    console.out << joining.run() << '\n';
    return runSync(path, *reached.target, joining.key().copy(), console);
}

// A location that holds a vault already is most often one to join: its
// pairing code joins it, "new" makes a second vault beside it.
int setUp(const QString& path, const QString& typed, Console& console)
{
    const Reached reached = reach(typed, console);
    if (!reached.target)
        return 1;
    const QString& location = reached.location;
    std::optional<SyncSetup::NewVault> vault;
    try {
        // VaultThere is thrown when the location already holds a vault, and it is handled below.
        vault = SyncSetup::setUp(path, location, reached.password);
    } catch (const SyncSetup::VaultThere& there) {
        console.err << there.description() << '\n';
        // The answer is read without echo because it may be a pairing code. An empty answer
        // returns 1 without another message. "new" in any case makes a second vault beside the
        // first, and anything else is tried as a pairing code.
        const QString answer =
            readSecret(console,
                       QStringLiteral("Type that vault's pairing code to join it, or \"new\" to "
                                      "make a second vault beside it: "))
                .trimmed();
        if (answer.isEmpty())
            return 1;
        if (answer.toLower() != u"new")
            return joinWith(path, reached, answer, console);
        vault = SyncSetup::setUp(path, location, reached.password, SyncSetup::Beside::Wanted);
    }
    console.out << path << " now syncs through " << location << ".\n"
                << "Pairing code: " << SyncVault::pairingCodeOf(vault->key) << '\n'
                << "Type this code on each other computer, in \"quillvane-db sync join\". "
                   "\"quillvane-db sync code\" shows it again.\n"
                << SyncSetup::keptWhereSentence(vault->keptWhere) << '\n';
    // The pairing code is printed before the first sync, and the vault's key is then moved into
    // that sync.
    return runSync(path, *reached.target, std::move(vault->key), console);
}

// A file that holds journals joins after a copy and a yes: its journals are
// added to the vault's as new ones, never merged by name.
int join(const QString& path, const QString& typedLocation, Console& console)
{
    const Reached reached = reach(typedLocation, console);
    if (!reached.target)
        return 1;
    // The pairing code is asked only after the target has answered.
    return joinWith(path, reached, readSecret(console, QStringLiteral("Pairing code: ")), console);
}

// Problems are printed on stdout as "Problem:" lines, and the exit code is 0 even when there are
// some. The other computers are listed in the order the engine gives them.
int status(const QString& path, const SyncEngine::Settings& settings, SyncTarget& target,
           SecretBytes key, Console& console)
{
    SyncEngine engine(path, target, std::move(key));
    const SyncEngine::Status status = engine.status();
    console.out << "Syncs through: " << settings.target << '\n'
                << "Vault: " << settings.vault.hex() << '\n'
                << "This computer: " << settings.device.hex() << '\n'
                << "Changes waiting to be sent: " << status.changesWaiting << '\n';
    if (status.devices.empty())
        console.out << "No other computer has sent anything yet.\n";
    for (const SyncEngine::DeviceStatus& device : status.devices) {
        console.out << "Computer " << device.device.hex() << ": " << device.appliedPacks
                    << (device.appliedPacks == 1 ? " pack applied" : " packs applied");
        if (device.lastPack.isValid())
            console.out << ", the last on " << device.lastPack.toString(Qt::ISODate);
        // A nonzero waitingAt is the number of a pack from that computer that has not arrived yet.
        if (device.waitingAt != 0)
            console.out << "; waiting for its pack " << device.waitingAt
                        << ", which has not arrived";
        if (device.removed)
            console.out << "; removed from the vault";
        else if (device.silent)
            console.out << "; silent for more than " << SyncEngine::SilentDays << " days";
        console.out << '\n';
    }
    for (const QString& event : status.events)
        console.out << "Note: " << event << '\n';
    for (const QString& problem : status.problems)
        console.out << "Problem: " << problem << '\n';
    return 0;
}

// A computer named by its id, or the beginning of it, as the status lists it.
int removeDevice(const QString& path, const QString& typed, SyncTarget& target, SecretBytes key,
                 Console& console)
{
    SyncEngine engine(path, target, std::move(key));
    // The typed id is trimmed and lowercased, and it must be at least 4 characters long. It has to
    // match the start of exactly one computer's hex id in the status. Shorter text, no match or
    // several matches are all refused.
    const QString prefix = typed.trimmed().toLower();
    std::vector<SyncId> matches;
    for (const SyncEngine::DeviceStatus& device : engine.status().devices)
        if (prefix.size() >= 4 && device.device.hex().startsWith(prefix))
            matches.push_back(device.device);
    if (matches.size() != 1) {
        console.err << "No single other computer of this vault has an id beginning with \"" << typed
                    << "\". \"quillvane-db sync status\" lists them. Nothing was changed.\n";
        return 1;
    }
    const QString question =
        QStringLiteral("Remove the computer %1 from the vault? Its packs are no longer applied "
                       "here, and it cannot be undone. [y/N] ")
            .arg(matches.front().hex());
    // Only "y" confirms the removal.
    if (readLine(console, question).trimmed().toLower() != u"y") {
        console.err << "Nothing was changed.\n";
        return 1;
    }
    engine.removeDevice(matches.front());
    console.out << "Computer " << matches.front().hex()
                << " is removed from the vault: its packs are no longer applied, and the other "
                   "computers learn it at their next sync. If it was lost, it still holds the "
                   "vault key: \"quillvane-db sync new-key\" makes a new one.\n";
    // A sync runs right after the removal. Its outcome sets the exit code.
    const SyncEngine::Outcome outcome = engine.syncNow();
    sayOutcome(outcome, console);
    return outcome.problems.isEmpty() ? 0 : 1;
}

int syncCommand(const QString& command, const QStringList& args, Console& console)
{
    // setup and join take the instance lock before anything else, and they need the file and a
    // location.
    if ((command == u"setup" || command == u"join") && args.size() == 2) {
        const std::unique_ptr<QLockFile> lock = takeInstanceLock(console);
        if (!lock)
            return 1;
        return command == u"setup" ? setUp(args.at(0), args.at(1), console)
                                   : join(args.at(0), args.at(1), console);
    }
    // remove-device takes the file and a device id. Every other subcommand takes only the file.
    if (args.size() != (command == u"remove-device" ? 2 : 1))
        return usage(console.err);
    const QString& path = args.at(0);
    // Settings and the vault key are loaded before the subcommand name is checked. "code" then
    // needs neither the lock nor the target.
    const std::optional<SyncEngine::Settings> settings = settingsOrSay(path, console);
    if (!settings)
        return 1;
    std::optional<SecretBytes> key = keyOrSay(*settings, console);
    if (!key)
        return 1;
    if (command == u"code") {
        console.out << SyncVault::pairingCodeOf(*key) << '\n';
        return 0;
    }
    if (command != u"status" && command != u"new-key" && command != u"now"
        && command != u"remove-device")
        return usage(console.err);
    std::unique_ptr<QLockFile> lock;
    // status reads without taking the instance lock. The other subcommands take it before the
    // target is opened.
    if (command != u"status") {
        lock = takeInstanceLock(console);
        if (!lock)
            return 1;
    }
    const std::unique_ptr<SyncTarget> target =
        openSyncTarget(settings->target, passwordOf(settings->target, console));
    if (!reachedOrSay(settings->target, *target, console))
        return 1;
    if (command == u"status")
        return status(path, *settings, *target, std::move(*key), console);
    if (command == u"new-key") {
        // For new-key, a new random key is made and the file is moved to the new vault. The new
        // key is saved before the old vault's key is forgotten, and a first sync then runs with
        // the new key.
        SecretBytes fresh = SecretBytes::random(SyncVault::KeyBytes);
        SyncEngine::moveToVault(path, settings->target, fresh);
        SyncVault::saveKey(fresh);
        SyncVault::forgetKey(settings->vault);
        console.out << path
                    << " syncs with a new vault; the old vault's packs are never read "
                       "again.\nPairing code: "
                    << SyncVault::pairingCodeOf(fresh)
                    << "\nOn each other computer you keep, run \"quillvane-db sync join\" "
                       "with this code.\n";
        return runSync(path, *target, std::move(fresh), console);
    }
    if (command == u"remove-device")
        return removeDevice(path, args.at(1), *target, std::move(*key), console);
    return runSync(path, *target, std::move(*key), console);
}

} // namespace

// A ProcedureFailure from any subcommand prints its description and returns 1.
int syncJournals(const QStringList& args, Console& console)
{
    if (args.isEmpty())
        return usage(console.err);
    try {
        return syncCommand(args.at(0), args.mid(1), console);
    } catch (const ProcedureFailure& failure) {
        console.err << failure.description() << '\n';
        return 1;
    }
}
