/*
 * Drives an import from a file or folder into one or more journals, in fixed order. read builds a
 * SourceReader and its summary, targetJournal asks where the entries go, and agreed shows the
 * summary and asks for consent. keysOfNewJournals collects passwords for targets that do not exist
 * yet, and write runs importEntries under a progress dialog. Any step can end the import with an
 * empty or false result, and nothing is written before write. A target of "*" keeps the source's
 * journals apart, while any other name sends everything into that one journal.
 */
#include "gui/import/importcommand.h"

#include "core/crypto/journalcrypto.h"
#include "core/store/backups.h"
#include "core/store/journalstore.h"
#include "core/store/schema.h"
#include "gui/common/commandcontext.h"
#include "gui/common/windowpointer.h"
#include "gui/journals/journalchooser.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>
#include <QProgressDialog>

namespace {

constexpr char16_t kImportCaption[] = u"Import";

const QString kSourceFilter =
    QStringLiteral("Journals (*.txt *.json *.zip *.md)|*.txt *.json *.zip *.md|All Files (*)|*|");

// At most this many unreadable entries are named in a box; the rest counted.
constexpr qsizetype kNamedInBox = 10;

// Shows at most kNamedInBox lines; for example, 13 lines show the first 10 followed by "and 3
// more".
QString listed(const QStringList& lines)
{
    QStringList shown = lines.mid(0, kNamedInBox);
    if (lines.size() > kNamedInBox)
        shown << QStringLiteral("and %1 more").arg(lines.size() - kNamedInBox);
    return shown.join(u'\n');
}

// A folder gives its own name, and a file its name up to the last dot, for example
// "work.backup.zip" gives "work.backup".
QString fallbackName(const QString& source)
{
    const QFileInfo info(source);
    return info.isDir() ? info.fileName() : info.completeBaseName();
}

} // namespace

ImportCommand::ImportCommand(const CommandContext& context, JournalChooser& journals,
                             QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_journals(journals)
{
}

void ImportCommand::addTo(QMenu& menu)
{
    QAction* file = menu.addAction(QStringLiteral("Import…"));
    file->setObjectName(QStringLiteral("importFile"));
    connect(file, &QAction::triggered, this, &ImportCommand::importFile);
    QAction* folder = menu.addAction(QStringLiteral("Import Folder…"));
    folder->setObjectName(QStringLiteral("importFolder"));
    connect(folder, &QAction::triggered, this, &ImportCommand::importFolder);
}

void ImportCommand::importFile()
{
    const QString source = m_context.prompts.openFileName(
        &m_context.window, QStringLiteral("Import a journal"), kSourceFilter);
    if (!source.isEmpty())
        importFrom(source);
}

void ImportCommand::importFolder()
{
    const QString source = m_context.prompts.folderName(
        &m_context.window, QStringLiteral("Import a journal folder"), QString());
    if (!source.isEmpty())
        importFrom(source);
}

std::optional<SourceReader> ImportCommand::read(const QString& source)
{
    // The busy pointer lasts while the source is opened and summarised, until this function
    // returns.
    HourglassScope hourglass(m_context.pointer);
    try {
        // SourceReader calls this when an encrypted jrnl source needs its password; a null string
        // from the prompt becomes nullopt, kept apart from an empty typed password.
        return SourceReader(source, detectFormat(source), [this] {
            const QString typed = m_context.prompts.secretInput(
                &m_context.window, QStringLiteral("This jrnl journal is encrypted. Its password:"),
                QString::fromUtf16(kImportCaption));
            return typed.isNull() ? std::nullopt : std::optional<QString>(typed);
        });
    } catch (const ImportError& refused) {
        m_context.prompts.messageBox(&m_context.window, refused.description(),
                                     MessageStyle::Exclamation, QString::fromUtf16(kImportCaption));
        return std::nullopt;
    }
}

// The journal named by the user: the chosen one is offered, else the
// source's own name. An empty answer cancels.
QString ImportCommand::targetJournal(const SourceSummary& source, const QString& path)
{
    // These are the journals the source would land in with no name given, with the file or folder
    // name as fallback.
    const QStringList own = targetJournals(source.journals, QString(), fallbackName(path));
    const QString offered = m_journals.hasChoice() ? m_journals.chosenName() : own.value(0);
    QString prompt = QStringLiteral("Import into which journal? A name that is new makes a new "
                                    "journal.");
    if (own.size() > 1)
        prompt += QStringLiteral(" Leave it as it is to keep the source's journals apart: ")
            + own.join(QStringLiteral(", ")) + u'.';
    const QString typed =
        m_context.prompts.inputBox(&m_context.window, prompt, QString::fromUtf16(kImportCaption),
                                   own.size() > 1 ? QStringLiteral("*") : offered);
    // Trimmed, so an answer of only spaces also counts as empty and cancels.
    return typed.trimmed();
}

bool ImportCommand::agreed(const SourceSummary& source, const QString& journal)
{
    QString text = source.entryCount == 0
        ? QStringLiteral("The source holds no entries.")
        : QStringLiteral("%1 entries from %2 to %3 will be imported into %4.")
              .arg(source.entryCount)
              .arg(source.firstDate, source.lastDate, journal);
    if (!source.unreadable.isEmpty())
        text += QStringLiteral("\n\n%1 entries cannot be read and will be left out:\n")
                    .arg(source.unreadable.size())
            + listed(source.unreadable);
    if (!source.leftOut.isEmpty())
        text += u"\n\nNot imported: " + source.leftOut.join(QStringLiteral("; "));
    // An empty source is only reported with an OK box and the answer is always no, so nothing
    // further is asked.
    if (source.entryCount == 0) {
        m_context.prompts.messageBox(&m_context.window, text, MessageStyle::OkOnly,
                                     QString::fromUtf16(kImportCaption));
        return false;
    }
    return m_context.prompts.messageBox(&m_context.window, text + u"\n\nImport them?",
                                        MessageStyle::YesNo, QString::fromUtf16(kImportCaption))
        == MessageAnswer::Yes;
}

// A journal with a password gets its key from its password, asked here.
bool ImportCommand::holdKeyOf(JournalStore& store, const JournalRow& journal)
{
    // importEntries calls this, through the callback in write, for a target journal that has a
    // password. A null answer or a password that cannot unwrap the key returns false, and write
    // then words any failure that follows as a wrong password.
    const QString typed = m_context.prompts.secretInput(
        &m_context.window, QStringLiteral("The password of %1:").arg(journal.name),
        QString::fromUtf16(kImportCaption));
    if (typed.isNull())
        return false;
    std::optional<JournalCrypto::SecretBytes> key =
        JournalCrypto::unwrapWithPassword(journal.keys.passwordWrap, typed);
    if (!key)
        return false;
    store.holdKey(journal, std::move(*key));
    return true;
}

void ImportCommand::report(const ImportOutcome& outcome, const SourceSummary& source)
{
    QStringList lines;
    // Each target gives one line, such as "Imported 5 entries into Work (a new journal); 2 were
    // already there."
    for (const ImportOutcome::Journal& journal : outcome.journals) {
        QString line =
            QStringLiteral("Imported %1 entries into %2").arg(journal.added).arg(journal.name);
        if (journal.created)
            line += QStringLiteral(" (a new journal)");
        if (journal.alreadyThere > 0)
            line += QStringLiteral("; %1 were already there").arg(journal.alreadyThere);
        lines << line + u'.';
    }
    if (!source.unreadable.isEmpty())
        lines << QStringLiteral("Left out, unreadable: %1 entries.").arg(source.unreadable.size());
    if (!source.leftOut.isEmpty())
        lines << u"Not imported: " + source.leftOut.join(QStringLiteral("; "));
    m_context.prompts.messageBox(&m_context.window, lines.join(u'\n'), MessageStyle::OkOnly,
                                 QString::fromUtf16(kImportCaption));
}

// A password for each journal the import makes, typed twice; nothing when the
// user gives up. The recovery keys are shown once the journals are made.
std::optional<NewJournalKeys> ImportCommand::keysOfNewJournals(const QStringList& journals,
                                                               QStringList& recoveryKeys)
{
    const auto say = [this](const QString& text) {
        m_context.prompts.messageBox(&m_context.window, text, MessageStyle::OkOnly,
                                     QString::fromUtf16(kImportCaption));
    };
    NewJournalKeys keys;
    for (const QString& name : journals) {
        // Existing journals keep their own keys and are skipped; only names new to the store are
        // asked about.
        if (m_context.store.journalNameExists(name))
            continue;
        // A store older than kHistoryVersion keeps no keys, so the new journal is made without a
        // password after a notice.
        if (m_context.store.formatVersion() < JournalSchema::kHistoryVersion) {
            say(QStringLiteral("%1 will be a new journal without a password: this journal file "
                               "is of an older format, which keeps no keys.")
                    .arg(name));
            continue;
        }
        const QString typed = m_context.prompts.secretInput(
            &m_context.window,
            QStringLiteral("%1 will be a new journal. Its password (none: leave it empty):")
                .arg(name),
            QString::fromUtf16(kImportCaption));
        // A null answer means the user gave up, and the whole import stops.
        if (typed.isNull())
            return std::nullopt;
        // An empty password leaves this journal without one, and it gets no entry in keys.
        if (typed.isEmpty())
            continue;
        // The repeat prompt appears only if the first password can be stored; otherwise the
        // problem is reported in its place.
        const QString problem = JournalStore::unstorableText(typed, QStringLiteral("The password"));
        const QString again = problem.isEmpty()
            ? m_context.prompts.secretInput(&m_context.window,
                                            QStringLiteral("The password of %1 again:").arg(name),
                                            QString::fromUtf16(kImportCaption))
            : QString();
        // A mismatch or an unstorable password drops every key gathered so far in this loop and
        // ends the import.
        if (!problem.isEmpty() || again != typed) {
            say((problem.isEmpty() ? QStringLiteral("The two passwords differ.") : problem)
                + QStringLiteral(" Nothing was imported."));
            return std::nullopt;
        }
        // The stored key material is kept under the journal's name, and the recovery key is
        // collected for showing once the write succeeds.
        JournalCrypto::NewKeys made = JournalCrypto::createKeys(typed);
        keys.emplace(name, made.stored);
        recoveryKeys << made.recoveryKey;
    }
    return keys;
}

void ImportCommand::importFrom(const QString& path)
{
    const std::optional<SourceReader> source = read(path);
    if (!source)
        return;
    const SourceSummary& summary = source->summary();
    QString journal = targetJournal(summary, path);
    if (journal.isEmpty())
        return;
    // For "*" into is empty, and the targets are the source's own journals; otherwise they are
    // just the one typed name.
    const QString into = journal == u"*" ? QString() : journal;
    const QStringList journals = into.isEmpty()
        ? targetJournals(summary.journals, {}, fallbackName(path))
        : QStringList{into};
    if (!agreed(summary, journals.join(QStringLiteral(", "))))
        return;
    QStringList recoveryKeys;
    const std::optional<NewJournalKeys> newKeys = keysOfNewJournals(journals, recoveryKeys);
    if (!newKeys)
        return;
    // Recovery keys are shown only when write returns true, never after a failure or a cancel.
    if (write(*source, into, *newKeys))
        for (const QString& recoveryKey : recoveryKeys)
            m_context.prompts.showRecoveryKey(&m_context.window, recoveryKey);
}

bool ImportCommand::write(const SourceReader& source, const QString& into,
                          const NewJournalKeys& newKeys)
{
    QProgressDialog progress(QStringLiteral("Importing…"), QStringLiteral("Cancel"), 0,
                             static_cast<int>(source.summary().entryCount), &m_context.window);
    progress.setWindowTitle(QString::fromUtf16(kImportCaption));
    progress.setWindowModality(Qt::WindowModal);
    // The bar runs from 0 to entryCount and appears only if the import lasts longer than 1000 ms.
    progress.setMinimumDuration(1000);
    bool keyRefused = false;
    // The store holds one journal's key: the key of the journal the window
    // has open is set aside while another's is held, and held again after.
    std::optional<JournalStore::KeyAside> openJournalsKey;
    try {
        const ImportOutcome outcome = importEntries(
            m_context.store, source, into, fallbackName(source.path()),
            [&progress](qsizetype done, qsizetype) {
                progress.setValue(static_cast<int>(done));
                QCoreApplication::processEvents();
                return !progress.wasCanceled();
            },
            [&](JournalStore& store, const JournalRow& row) {
                openJournalsKey.emplace(store);
                keyRefused = !holdKeyOf(store, row);
            },
            newKeys);
        progress.reset();
        // Ending the KeyAside gives the open journal's key back; both the success and the failure
        // paths do this before any box is shown.
        openJournalsKey.reset();
        emit imported();
        report(outcome, source.summary());
        return true;
    } catch (const ProcedureFailure& failure) {
        progress.reset();
        openJournalsKey.reset();
        // After a refused key, the wrong-password text replaces the failure's own description.
        const QString text = keyRefused
            ? QStringLiteral("That is not the password of the journal; nothing was imported.")
            : failure.description();
        m_context.prompts.messageBox(&m_context.window, text, MessageStyle::Exclamation,
                                     QString::fromUtf16(kImportCaption));
        return false;
    }
}
