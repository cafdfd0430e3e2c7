// quillvane-db export PATH JOURNAL FILE [--format F]
#include "commands.h"

#include "core/crypto/journalcrypto.h"
#include "core/export/printeddocuments.h"
#include "core/journals/passwords.h"
#include "core/store/backups.h"

#include <optional>

namespace {

struct ExportRequest {
    QString path;
    QString journal; // "*": every journal
    QString target;
    ExportFormat format = ExportFormat::None;
};

// Any "--format" followed by a value consumes that value; a trailing "--format" counts as a
// positional argument. Exactly three positionals are needed, else nullopt: ["a.mdb", "Diary",
// "out.pdf"] gives the format from the ".pdf" extension.
std::optional<ExportRequest> requestOf(const QStringList& args)
{
    QStringList positional;
    QString formatName;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args.at(i) == u"--format" && i + 1 < args.size())
            formatName = args.at(++i);
        else
            positional << args.at(i);
    }
    if (positional.size() != 3)
        return std::nullopt;
    ExportRequest request{positional.at(0), positional.at(1), positional.at(2)};
    // An explicit --format wins over the target's extension.
    request.format =
        formatName.isEmpty() ? exportFormatOf(request.target) : exportFormatNamed(formatName);
    return request;
}

// Opens a journal with a password with the password typed: its key held for
// the read, or, in a journal from an older file, its stored password checked.
void unlock(JournalStore& store, const JournalRow& journal, Console& console)
{
    // A journal without a password is read without asking.
    if (!journal.hasPassword())
        return;
    const QString typed = readSecret(console, u"Password of " + journal.name + u": ");
    // With keys, the typed password must unwrap the journal's key; without them, it is checked
    // against the stored password. Either failure ends in the same ProcedureFailure.
    if (journal.hasKeys()) {
        std::optional<JournalCrypto::SecretBytes> key =
            JournalCrypto::unwrapWithPassword(journal.keys.passwordWrap, typed);
        if (key) {
            store.holdKey(journal, std::move(*key));
            return;
        }
    } else if (Passwords::check(journal.password, typed) != Passwords::Check::Failed) {
        return;
    }
    throw ProcedureFailure(QStringLiteral("That is not the password of %1.").arg(journal.name));
}

// "*" takes every journal; a name matches only exactly. An empty result throws.
std::vector<JournalRow> journalsOf(JournalStore& store, const ExportRequest& request)
{
    std::vector<JournalRow> journals;
    store.forEachJournal([&](const JournalRow& row) {
        if (request.journal == u"*" || row.name == request.journal)
            journals.push_back(row);
        return true;
    });
    if (journals.empty())
        throw ProcedureFailure(QStringLiteral("There is no journal named %1 in %2.")
                                   .arg(request.journal, request.path));
    return journals;
}

int runExport(const ExportRequest& request, Console& console)
{
    JournalStore store;
    // Opened read-only and not upgraded, so exporting leaves the file as it was.
    store.open(request.path, JournalStore::Upgrade::No, JournalStore::Access::ReadOnly);
    // JSON keeps the stored order; every other format sorts entries by date and time.
    const ExportOrder order =
        request.format == ExportFormat::Json ? ExportOrder::AsStored : ExportOrder::ByDateAndTime;
    std::vector<ExportedJournal> read;
    qsizetype entries = 0;
    for (const JournalRow& journal : journalsOf(store, request)) {
        unlock(store, journal, console);
        read.push_back(readForExport(store, journal, order));
        // The key is dropped after each journal, so only the key of the journal being read is
        // held.
        store.forgetKey();
        entries += static_cast<qsizetype>(read.back().entries.size());
    }
    // Written only after every journal is read, so a wrong password on any journal throws before
    // the target file is written.
    saveExport(request.format, read, request.target);
    // One journal reads as "journal", more as "journals".
    console.out << "Exported " << entries << " entries of " << read.size()
                << (read.size() == 1 ? " journal" : " journals") << " to " << request.target
                << ".\n";
    return 0;
}

} // namespace

// Arguments that do not parse give false, so no GUI application is asked for.
bool exportLaysOutText(const QStringList& args)
{
    const std::optional<ExportRequest> request = requestOf(args);
    return request
        && (request->format == ExportFormat::Pdf || request->format == ExportFormat::OpenDocument);
}

int exportJournal(const QStringList& args, Console& console)
{
    const std::optional<ExportRequest> request = requestOf(args);
    if (!request)
        return usage(console.err);
    // Neither an extension nor --format named a known format; it ends like a usage error, with 2.
    if (request->format == ExportFormat::None) {
        console.err << "Name the format with --format ("
                    << exportFormatNames().join(QStringLiteral(", "))
                    << ") or give the file one of their extensions.\n";
        return 2;
    }
    // Every journal goes only into JSON; any other format with "*" is refused with 2.
    if (request->journal == u"*" && request->format != ExportFormat::Json) {
        console.err << "Every journal (*) goes only into a JSON export.\n";
        return 2;
    }
    try {
        return runExport(*request, console);
    } catch (const ProcedureFailure& failure) {
        console.err << failure.description() << "\nNothing was exported.\n";
        return 1;
    }
}
