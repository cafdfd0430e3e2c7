#include "gui/import/importcommand.h"

#include "core/crypto/journalcrypto.h"
#include "core/store/backups.h"
#include "core/store/journalstore.h"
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

QString listed(const QStringList& lines)
{
    QStringList shown = lines.mid(0, kNamedInBox);
    if (lines.size() > kNamedInBox)
        shown << QStringLiteral("and %1 more").arg(lines.size() - kNamedInBox);
    return shown.join(u'\n');
}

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

std::optional<ImportSource> ImportCommand::read(const QString& source)
{
    HourglassScope hourglass(m_context.pointer);
    try {
        return readSource(source, detectFormat(source), [this] {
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
QString ImportCommand::targetJournal(const ImportSource& source, const QString& path)
{
    const QStringList own = targetJournals(source, QString(), fallbackName(path));
    const QString offered = m_journals.hasChoice() ? m_journals.chosenName() : own.value(0);
    QString prompt = QStringLiteral("Import into which journal? A name that is new makes a new "
                                    "journal.");
    if (own.size() > 1)
        prompt += QStringLiteral(" Leave it as it is to keep the source's journals apart: ")
            + own.join(QStringLiteral(", ")) + u'.';
    const QString typed =
        m_context.prompts.inputBox(&m_context.window, prompt, QString::fromUtf16(kImportCaption),
                                   own.size() > 1 ? QStringLiteral("*") : offered);
    return typed.trimmed();
}

bool ImportCommand::agreed(const ImportSource& source, const QString& journal)
{
    QString text = source.entryCount() == 0
        ? QStringLiteral("The source holds no entries.")
        : QStringLiteral("%1 entries from %2 to %3 will be imported into %4.")
              .arg(source.entryCount())
              .arg(source.firstDate(), source.lastDate(), journal);
    if (!source.unreadable.isEmpty())
        text += QStringLiteral("\n\n%1 entries cannot be read and will be left out:\n")
                    .arg(source.unreadable.size())
            + listed(source.unreadable);
    if (!source.leftOut.isEmpty())
        text += u"\n\nNot imported: " + source.leftOut.join(QStringLiteral("; "));
    if (source.entryCount() == 0) {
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

void ImportCommand::report(const ImportOutcome& outcome, const ImportSource& source)
{
    QStringList lines;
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

void ImportCommand::importFrom(const QString& path)
{
    const std::optional<ImportSource> source = read(path);
    if (!source)
        return;
    QString journal = targetJournal(*source, path);
    if (journal.isEmpty())
        return;
    const QString into = journal == u"*" ? QString() : journal;
    if (!agreed(*source,
                into.isEmpty()
                    ? targetJournals(*source, {}, fallbackName(path)).join(QStringLiteral(", "))
                    : into))
        return;
    QProgressDialog progress(QStringLiteral("Importing…"), QStringLiteral("Cancel"), 0,
                             static_cast<int>(source->entryCount()), &m_context.window);
    progress.setWindowTitle(QString::fromUtf16(kImportCaption));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(1000);
    bool keyRefused = false;
    bool tookKey = false;
    try {
        const ImportOutcome outcome = importEntries(
            m_context.store, *source, into, fallbackName(path),
            [&progress](qsizetype done, qsizetype) {
                progress.setValue(static_cast<int>(done));
                QCoreApplication::processEvents();
                return !progress.wasCanceled();
            },
            [&](JournalStore& store, const JournalRow& row) {
                tookKey = true;
                keyRefused = !holdKeyOf(store, row);
            });
        progress.reset();
        // The store holds one journal's key: the one the window had open is
        // closed when another's was taken.
        if (tookKey) {
            m_context.store.forgetKey();
            m_journals.chooseNone();
        }
        emit imported();
        report(outcome, *source);
    } catch (const ProcedureFailure& failure) {
        progress.reset();
        if (tookKey) {
            m_context.store.forgetKey();
            m_journals.chooseNone();
        }
        const QString text = keyRefused
            ? QStringLiteral("That is not the password of the journal; nothing was imported.")
            : failure.description();
        m_context.prompts.messageBox(&m_context.window, text, MessageStyle::Exclamation,
                                     QString::fromUtf16(kImportCaption));
    }
}
