/*
 * Sets up and joins the sync of a journal file. Every typed location goes through locationOf and
 * then openTarget, so a refused one becomes a SyncError ending in kNothingChanged before anything
 * is touched. setUp refuses a location whose listed folder already holds a folder, unless the
 * caller wants a new vault beside it. It then has SyncEngine make the vault and saves its key.
 * Join makes all its checks in its constructor, so question() can be asked before run() changes
 * the file.
 */
#include "net/syncsetup.h"

#include "core/store/backups.h"
#include "core/store/journalstore.h"
#include "core/sync/syncvault.h"
#include "net/targets.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace SyncSetup {

namespace {

// Starts with a space so it can follow a sentence. copyBeforeJoining trims it because there it
// follows a line break.
const QString kNothingChanged = QStringLiteral(" Nothing was changed.");

qint64 journalsIn(const QString& journalPath)
{
    JournalStore store;
    Backups::openStore(store, journalPath);
    qint64 journals = 0;
    // The callback counts each row it is handed and returns true for every one.
    store.forEachJournal([&](const JournalRow&) {
        ++journals;
        return true;
    });
    return journals;
}

void copyBeforeJoining(const QString& journalPath)
{
    JournalStore store;
    Backups::openStore(store, journalPath);
    const QString problem = Backups::copyBeforeRemoval(store);
    if (!problem.isEmpty())
        throw SyncError(problem + u'\n' + kNothingChanged.trimmed());
}

bool holdsVault(SyncTarget& target, const SyncId& vault)
{
    // Matches any entry named by the vault's hex id, whether it is a folder or not.
    for (const SyncTarget::File& folder : target.list(QStringLiteral("quillvane")))
        if (folder.name == vault.hex())
            return true;
    return false;
}

} // namespace

// A folder as an absolute path; a WebDAV address percent-encoded, with a '/'
// at the end of its path (a space typed in it is taken as one); any other
// address as typed, for its refusal.
QString locationOf(const QString& typed)
{
    if (isWebDavLocation(typed)) {
        QUrl address(typed.trimmed(), QUrl::TolerantMode);
        if (!address.isValid())
            return typed;
        if (!address.path().endsWith(u'/'))
            address.setPath(address.path() + u'/');
        return address.toString(QUrl::FullyEncoded);
    }
    if (!refusalOfLocation(typed).isEmpty())
        return typed;
    return QDir::cleanPath(QFileInfo(typed).absoluteFilePath());
}

std::unique_ptr<SyncTarget> openTarget(const QString& location, const QString& serverPassword)
{
    const QString refusal = refusalOfLocation(location);
    // openSyncTarget checks the same refusal, but only here does it get the closing words.
    if (!refusal.isEmpty())
        throw SyncError(refusal + kNothingChanged);
    return openSyncTarget(location, serverPassword);
}

NewVault setUp(const QString& journalPath, const QString& typedLocation,
               const QString& serverPassword, Beside beside)
{
    const QString location = locationOf(typedLocation);
    // Only a folder is checked here. A WebDAV address is first reached through the listing below.
    if (!isWebDavLocation(location) && !QFileInfo(location).isDir())
        throw SyncError(typedLocation + u" is not a folder." + kNothingChanged);
    bool vaultThere = false;
    // Any folder in the listing counts as a vault. An empty listing leaves the flag false.
    for (const SyncTarget::File& folder :
         openTarget(location, serverPassword)->list(QStringLiteral("quillvane")))
        vaultThere = vaultThere || folder.isFolder;
    if (vaultThere && beside == Beside::Refused)
        throw VaultThere(
            QStringLiteral("%1 holds the vault of another computer already. To sync with it, "
                           "join it with its pairing code, which Sync on that computer shows "
                           "(or \"quillvane-db sync code\").")
                .arg(location)
            + kNothingChanged);
    // The key is saved only after SyncEngine has made the vault, and keptWhere holds the words
    // that say where it went.
    NewVault vault{SyncEngine::setUp(journalPath, location), QString()};
    vault.keptWhere = SyncVault::saveKey(vault.key);
    return vault;
}

QString keptWhereSentence(const QString& keptWhere)
{
    return keptWhere + u" It never goes into the journal file.";
}

Join::Join(QString journalPath, const QString& typedLocation, const QString& typedCode,
           const QString& serverPassword)
    : m_journalPath(std::move(journalPath))
    , m_location(locationOf(typedLocation))
    , m_key(SyncVault::KeyBytes)
{
    // A code that does not give a key is refused before the location is ever reached.
    std::optional<JournalCrypto::SecretBytes> key = SyncVault::keyOfPairingCode(typedCode);
    if (!key)
        throw SyncError(
            QStringLiteral("That pairing code is mistyped: check each group and try again.")
            + kNothingChanged);
    m_key = std::move(*key);
    const SyncId vault = SyncVault::idOf(m_key);
    if (!holdsVault(*openTarget(m_location, serverPassword), vault))
        throw SyncError(m_location
                        + u" holds no vault with this pairing code: check the folder, or "
                          u"whether the code is another vault's."
                        + kNothingChanged);
    // Journals are counted only for a file that syncs with nothing yet. A move therefore leaves
    // m_journals at 0 and question() empty.
    m_before = SyncEngine::settingsOf(m_journalPath);
    if (m_before && m_before->vault == vault)
        throw SyncError(m_journalPath + u" syncs with that vault already." + kNothingChanged);
    if (!m_before)
        m_journals = journalsIn(m_journalPath);
}

QString Join::question() const
{
    if (m_journals == 0)
        return {};
    // Example: 1 journal gives "holds 1 journal.", 3 give "holds 3 journals.".
    return m_journalPath + u" holds " + QString::number(m_journals)
        + (m_journals == 1 ? u" journal" : u" journals")
        + u". Join anyway? They are added to the vault's journals as new ones, after a copy of "
          u"the file.";
}

QString Join::run()
{
    // A move changes vault without a copy. The old vault's key is forgotten only after the new one
    // has been saved.
    if (m_before) {
        SyncEngine::moveToVault(m_journalPath, m_location, m_key);
        SyncVault::saveKey(m_key);
        SyncVault::forgetKey(m_before->vault);
        return m_journalPath + u" moved to the new vault in " + m_location + u'.';
    }
    // The copy comes before the join, so a failed copy throws while the file is still as it was.
    if (m_journals > 0)
        copyBeforeJoining(m_journalPath);
    SyncEngine::join(m_journalPath, m_location, m_key);
    const QString keptWhere = SyncVault::saveKey(m_key);
    return m_journalPath + u" joined the vault in " + m_location + u".\n" + keptWhere;
}

} // namespace SyncSetup
