// quillvane-db passwd [--remove] PATH JOURNAL, quillvane-db recover PATH JOURNAL
#include "commands.h"

#include "core/crypto/journalcrypto.h"
#include "core/journals/passwords.h"
#include "core/store/backups.h"

#include <optional>

using JournalCrypto::SecretBytes;

namespace {

// As the "Recovery Key" box explains it.
constexpr char16_t kRecoveryExplanation[] =
    u"If you forget the password of this journal, this key is the only way to open it. "
    u"Keep it somewhere safe: it is shown only this once.";

// One journal of a file opened for a password command, under the program's
// lock, so that the running program never meets the change.
struct Session {
    std::unique_ptr<QLockFile> lock;
    JournalStore store;
    JournalRow journal;
};

bool begin(Session& session, const QString& path, const QString& name, Console& console)
{
    session.lock = takeInstanceLock(console);
    if (!session.lock)
        return false;
    Backups::openStore(session.store, path);
    // Journals made apart on two computers may share a name: "#ID" names one
    // by its number.
    std::vector<JournalRow> named;
    session.store.forEachJournal([&](const JournalRow& row) {
        if (row.name == name || u'#' + QString::number(row.id) == name)
            named.push_back(row);
        return true;
    });
    if (named.empty()) {
        console.err << "There is no journal named " << name << " in " << path << ".\n";
        return false;
    }
    if (named.size() > 1) {
        QStringList numbers;
        for (const JournalRow& row : named)
            numbers << u'#' + QString::number(row.id);
        console.err << named.size() << " journals are named " << name << " in " << path
                    << ". Name one by its number: " << numbers.join(QStringLiteral(" or "))
                    << ".\n";
        return false;
    }
    session.journal = named.front();
    return true;
}

// A password from an older file, kept as a hash (or as it was typed). The
// mark of a journal with keys is no password: its keys are gone, and the
// journal opens no more.
bool passesOlderCheck(const JournalRow& journal, const QString& typed)
{
    return journal.password != QString::fromUtf16(kCheckedByKeys)
        && Passwords::check(journal.password, typed) != Passwords::Check::Failed;
}

int wrongPassword(Console& console)
{
    console.err << "That password is wrong. Nothing was changed.\n";
    return 1;
}

// The new password, typed twice; nothing (the refusal said) when the two
// differ or it is empty.
std::optional<QString> readNewPassword(Console& console)
{
    const QString first = readSecret(console, QStringLiteral("New password: "));
    const QString again = readSecret(console, QStringLiteral("New password again: "));
    if (first != again) {
        console.err << "The two new passwords differ. Nothing was changed.\n";
        return {};
    }
    if (first.isEmpty()) {
        console.err << "The new password is empty; a password is removed with "
                       "quillvane-db passwd --remove. Nothing was changed.\n";
        return {};
    }
    return first;
}

// New keys under the new password, every entry encrypted again, so that the
// old password opens nothing of what the file holds from now on. Returns the
// new recovery key.
QString rotate(Session& session, SecretBytes dataKey, const QString& newPassword, Console& console)
{
    const QString finding = session.store.holdKey(session.journal, std::move(dataKey));
    if (!finding.isEmpty())
        console.err << finding << '\n';
    return session.store.rotateKeys(session.journal.id, newPassword);
}

void showNewRecoveryKey(const QString& recoveryKey, Console& console)
{
    console.out << "Its entries are encrypted under a new key; the old password and the old "
                   "recovery key open none of them.\n"
                << "New recovery key: " << recoveryKey << '\n'
                << QString::fromUtf16(kRecoveryExplanation) << '\n';
}

// A journal without keys gets them: every entry encrypted, the recovery key
// shown once.
int encrypt(Session& session, Console& console)
{
    const std::optional<QString> newPassword = readNewPassword(console);
    if (!newPassword)
        return 1;
    const QString recoveryKey = session.store.encryptJournal(session.journal, *newPassword);
    console.out << session.journal.name << " now has a password; its entries are encrypted.\n"
                << "Recovery key: " << recoveryKey << '\n'
                << QString::fromUtf16(kRecoveryExplanation) << '\n';
    return 0;
}

int removePassword(Session& session, Console& console)
{
    JournalRow& journal = session.journal;
    if (!journal.hasPassword()) {
        console.err << journal.name << " has no password. Nothing was changed.\n";
        return 1;
    }
    const QString current = readSecret(console, QStringLiteral("Current password: "));
    std::optional<SecretBytes> dataKey;
    if (journal.hasKeys()) {
        dataKey = JournalCrypto::unwrapWithPassword(journal.keys.passwordWrap, current);
        if (!dataKey)
            return wrongPassword(console);
    } else if (!passesOlderCheck(journal, current)) {
        return wrongPassword(console);
    }
    const QString answer =
        readLine(console,
                 u"Remove the password of " + journal.name
                     + u"? Its entries will be stored unencrypted: anyone who has "
                       u"the file can read them. [y/N] ")
            .trimmed()
            .toLower();
    if (answer != u"y" && answer != u"yes") {
        console.err << "Nothing was changed.\n";
        return 1;
    }
    if (dataKey) {
        session.store.holdKey(journal, std::move(*dataKey));
        session.store.decryptJournal(journal.id);
    } else {
        session.store.setJournalPassword(journal.id, QStringLiteral(""));
    }
    console.out << journal.name << " has no password now; its entries are stored unencrypted.\n";
    return 0;
}

int changeIn(Session& session, bool remove, Console& console)
{
    JournalRow& journal = session.journal;
    if (remove)
        return removePassword(session, console);
    if (!journal.hasPassword())
        return encrypt(session, console);
    const QString current = readSecret(console, QStringLiteral("Current password: "));
    if (!journal.hasKeys()) {
        // From an older file: checked against its stored hash, then given keys.
        if (!passesOlderCheck(journal, current))
            return wrongPassword(console);
        return encrypt(session, console);
    }
    std::optional<SecretBytes> dataKey =
        JournalCrypto::unwrapWithPassword(journal.keys.passwordWrap, current);
    if (!dataKey)
        return wrongPassword(console);
    const std::optional<QString> newPassword = readNewPassword(console);
    if (!newPassword)
        return 1;
    const QString recoveryKey = rotate(session, std::move(*dataKey), *newPassword, console);
    console.out << "The password of " << journal.name << " was changed.\n";
    showNewRecoveryKey(recoveryKey, console);
    return 0;
}

int recoverIn(Session& session, Console& console)
{
    const JournalRow& journal = session.journal;
    if (!journal.hasKeys()) {
        if (journal.password.isEmpty())
            console.err << journal.name << " has no password. Nothing was changed.\n";
        else
            console.err << journal.name
                        << " has no recovery key: its password dates from an "
                           "older version. Use quillvane-db passwd.\n";
        return 1;
    }
    const QString typed = readSecret(console, QStringLiteral("Recovery key: "));
    if (JournalCrypto::checkRecoveryKey(typed) == JournalCrypto::RecoveryKeyCheck::Mistyped) {
        console.err << "That recovery key is mistyped: check it and try again.\n";
        return 1;
    }
    std::optional<SecretBytes> dataKey =
        JournalCrypto::unwrapWithRecoveryKey(journal.keys.recoveryWrap, typed);
    if (!dataKey) {
        console.err << "That is not the recovery key of this journal.\n";
        return 1;
    }
    const std::optional<QString> newPassword = readNewPassword(console);
    if (!newPassword)
        return 1;
    const QString recoveryKey = rotate(session, std::move(*dataKey), *newPassword, console);
    console.out << journal.name << " opens with the new password now.\n";
    showNewRecoveryKey(recoveryKey, console);
    return 0;
}

// Runs a command on one journal; failures of the file are said and refuse.
int onJournal(const QStringList& args, Console& console,
              const std::function<int(Session&)>& command)
{
    try {
        Session session;
        if (!begin(session, args.at(0), args.at(1), console))
            return 1;
        return command(session);
    } catch (const ProcedureFailure& failure) {
        console.err << failure.description() << "\nNothing was changed.\n";
        return 1;
    }
}

} // namespace

int changePassword(const QStringList& args, Console& console)
{
    QStringList rest = args;
    const bool remove = rest.removeAll(QStringLiteral("--remove")) > 0;
    if (rest.size() != 2)
        return usage(console.err);
    return onJournal(rest, console,
                     [&](Session& session) { return changeIn(session, remove, console); });
}

int recoverJournal(const QStringList& args, Console& console)
{
    if (args.size() != 2)
        return usage(console.err);
    return onJournal(args, console, [&](Session& session) { return recoverIn(session, console); });
}
