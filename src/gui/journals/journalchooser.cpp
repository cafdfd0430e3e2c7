#include "gui/journals/journalchooser.h"

#include "core/crypto/journalcrypto.h"
#include "core/journals/passwords.h"
#include "gui/common/commandcontext.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>

namespace {
// Names reach the box in batches: one insertion per name would re-lay the
// box out a thousand times.
constexpr qint64 kBatchIntervalMs = 50;
} // namespace

JournalChooser::JournalChooser(const CommandContext& context, QComboBox& journalBox,
                               QLineEdit& passwordBox, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_journalBox(journalBox)
    , m_passwordBox(passwordBox)
{
}

ViewGeneration::Ticket JournalChooser::beginRefill()
{
    return m_refills.next();
}

void JournalChooser::clear()
{
    // No journal chosen: no key held.
    m_context.store.forgetKey();
    clearRows();
}

void JournalChooser::clearRows()
{
    m_journals.clear();
    m_journalBox.clear();
    m_nameCounts.clear();
}

// Journals of one name (made apart on two computers that sync) are told apart
// in the list: the second and later, in the file's order, get a number.
QString JournalChooser::listedName(const QString& name)
{
    const int count = ++m_nameCounts[name];
    return count == 1 ? name : QStringLiteral("%1 (%2)").arg(name).arg(count);
}

void JournalChooser::appendRows(std::vector<JournalRow>& rows, QStringList& names)
{
    const bool wasEmpty = m_journalBox.count() == 0;
    m_journalBox.addItems(names);
    m_journals.insert(m_journals.end(), std::make_move_iterator(rows.begin()),
                      std::make_move_iterator(rows.end()));
    if (wasEmpty)
        m_journalBox.setCurrentIndex(-1); // adding the first items selects one
    rows.clear();
    names.clear();
}

bool JournalChooser::fill(ViewGeneration::Ticket refill)
{
    std::vector<JournalRow> rows;
    QStringList names;
    QElapsedTimer sinceBatch;
    sinceBatch.start();
    RowLoop loop(refill);
    m_context.store.forEachJournal([&](const JournalRow& row) {
        rows.push_back(row);
        names.append(listedName(row.name));
        if (sinceBatch.elapsed() >= kBatchIntervalMs) {
            appendRows(rows, names);
            sinceBatch.restart();
        }
        return loop.next();
    });
    if (!loop.isCurrent())
        return false;
    appendRows(rows, names);
    return loop.finish();
}

void JournalChooser::chooseNone()
{
    m_journalBox.setCurrentIndex(-1);
}

std::optional<JournalRow> JournalChooser::choose(qint64 journalId)
{
    for (std::size_t index = 0; index < m_journals.size(); ++index) {
        if (m_journals[index].id == journalId) {
            m_journalBox.setCurrentIndex(static_cast<int>(index));
            return m_journals[index];
        }
    }
    return std::nullopt;
}

void JournalChooser::restoreTypedText(const QString& text)
{
    m_journalBox.setEditText(text);
}

int JournalChooser::chosenIndex() const
{
    const int index = m_journalBox.currentIndex();
    if (index < 0 || index >= static_cast<int>(m_journals.size())
        || m_journalBox.currentText() != m_journalBox.itemText(index))
        return -1;
    return index;
}

bool JournalChooser::hasChoice() const
{
    return chosenIndex() >= 0;
}

std::optional<JournalRow> JournalChooser::chosen() const
{
    const int index = chosenIndex();
    if (index < 0)
        return std::nullopt;
    return m_journals.at(static_cast<size_t>(index));
}

QString JournalChooser::chosenName() const
{
    return m_journalBox.currentText();
}

std::optional<JournalRow> JournalChooser::openChosen(ProcedureGuard& guard, int rowStep,
                                                     int checkStep,
                                                     const std::function<void()>& afterCheck)
{
    if (!hasChoice())
        return std::nullopt;
    std::optional<JournalRow> journal;
    guard.step(rowStep, [&] { journal = chosen(); });
    bool passed = false;
    guard.step(checkStep, [&] { passed = journal && checkPassword(*journal); });
    if (afterCheck)
        afterCheck();
    if (!passed)
        return std::nullopt;
    return journal;
}

bool JournalChooser::checkPassword(const JournalRow& journal)
{
    if (!journal.hasPassword())
        return true;
    const QString typed = m_passwordBox.text();
    if (journal.hasKeys())
        return unwrapKey(journal, typed);
    // A journal whose keys are gone from the file opens no more.
    const Passwords::Check result = journal.password == QString::fromUtf16(kCheckedByKeys)
        ? Passwords::Check::Failed
        : Passwords::check(journal.password, typed);
    if (result == Passwords::Check::Failed)
        return refuse();
    return giveKeys(journal, typed, result == Passwords::Check::PassedPlainText);
}

bool JournalChooser::unwrapKey(const JournalRow& journal, const QString& typed)
{
    std::optional<JournalCrypto::SecretBytes> dataKey =
        JournalCrypto::unwrapWithPassword(journal.keys.passwordWrap, typed);
    if (!dataKey && handsOverKeys(journal, typed))
        return false;
    if (!dataKey)
        return refuse();
    const QString finding = m_context.store.holdKey(journal, std::move(*dataKey));
    if (!finding.isEmpty())
        m_context.messageBox(finding, MessageStyle::Exclamation);
    return true;
}

// The password of a change that lost to one made at the same time on another
// computer: its keys go to the winning ones, and the user is told which
// password opens the journal now.
bool JournalChooser::handsOverKeys(const JournalRow& journal, const QString& typed)
{
    try {
        if (!m_context.store.handOverOutrankedKeys(journal, typed))
            return false;
    } catch (const ProcedureFailure&) {
        return false;
    }
    m_context.store.forgetKey();
    m_context.messageBox(
        QStringLiteral("The password of \"%1\" was changed on another computer at the same "
                       "time as on this one, and that change was kept. Type the password set "
                       "there to open the journal: the entries written here under the password "
                       "you typed are read with it too.")
            .arg(journal.name),
        MessageStyle::Exclamation);
    m_passwordBox.setFocus();
    return true;
}

bool JournalChooser::refuse()
{
    m_context.store.forgetKey();
    m_context.messageBox(QStringLiteral("Invalid Password."));
    m_passwordBox.setFocus();
    return false;
}

bool JournalChooser::giveKeys(const JournalRow& journal, const QString& typed, bool plainText)
{
    // A journal from an older file, its password just checked: from now on its
    // entries are kept encrypted. If the file cannot be written, the check
    // still passed; the next one tries again.
    JournalRow keyed = journal;
    try {
        const QString recoveryKey = m_context.store.encryptJournal(keyed, typed);
        replaceRow(keyed);
        m_context.prompts.showRecoveryKey(&m_context.window, recoveryKey);
        if (plainText
            && m_context.prompts.offerCommand(&m_context.window,
                                              passwordWasInTheClear(journal.name),
                                              QStringLiteral("Change Password…"), QString())
                == MessageAnswer::Yes) {
            emit passwordChangeWanted();
            // A changed password closed the journal: it opens with the new one.
            return m_context.store.holdsKeyOf(journal.id);
        }
        return true;
    } catch (const ProcedureFailure&) {
    }
    if (!plainText)
        return true;
    // At least the password kept in the clear goes.
    try {
        keyed.password = Passwords::storedValueFor(typed);
        m_context.store.setJournalPassword(journal.id, keyed.password);
        replaceRow(keyed);
    } catch (const ProcedureFailure&) {
    }
    return true;
}

QString JournalChooser::passwordWasInTheClear(const QString& journalName) const
{
    return QStringLiteral(
               "An older version of Quillvane kept the password of \"%1\" in the file without "
               "protection, so anyone who had a copy of the file may know it. Its entries are "
               "encrypted now; change the password so that the old one opens nothing new.")
        .arg(journalName);
}

void JournalChooser::replaceRow(const JournalRow& journal)
{
    for (JournalRow& row : m_journals)
        if (row.id == journal.id)
            row = journal;
}

QString JournalChooser::typedPassword() const
{
    return m_passwordBox.text();
}

void JournalChooser::clearPassword()
{
    m_passwordBox.setText(QStringLiteral(""));
}

void JournalChooser::setPasswordEditable(bool editable)
{
    m_passwordBox.setEnabled(editable);
}
