#include "gui/journals/journalchooser.h"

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
    m_journals.clear();
    m_journalBox.clear();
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
        names.append(row.name);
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
    if (journal.password.isEmpty())
        return true;
    const QString typed = m_passwordBox.text();
    const Passwords::Check result = Passwords::check(journal.password, typed);
    if (result == Passwords::Check::Failed) {
        m_context.messageBox(QStringLiteral("Invalid Password."));
        m_passwordBox.setFocus();
        return false;
    }
    if (result == Passwords::Check::PassedPlainText) {
        // A password kept in the clear by an older file: store its hash now. If
        // the file cannot be written, the check still passed; the next one
        // tries again.
        try {
            const QString hash = Passwords::storedValueFor(typed);
            m_context.store.setJournalPassword(journal.id, hash);
            for (JournalRow& row : m_journals)
                if (row.id == journal.id)
                    row.password = hash;
        } catch (const ProcedureFailure&) {
        }
    }
    return true;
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
