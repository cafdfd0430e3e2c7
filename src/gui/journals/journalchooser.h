#pragma once

#include "core/common/rowloop.h"
#include "core/store/journalstore.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <optional>
#include <vector>

class ProcedureGuard;
class QComboBox;
class QLineEdit;
struct CommandContext;

// The journal box and the password box. The box lists the journals' names;
// the chooser keeps each journal's row (id, name, stored password) beside
// them, and runs the one check every journal command starts with.
class JournalChooser : public QObject {
    Q_OBJECT

public:
    JournalChooser(const CommandContext& context, QComboBox& journalBox, QLineEdit& passwordBox,
                   QObject* parent = nullptr);

    // A refill: empty the box, fill it from the database with the event loop
    // running (a refill started meanwhile takes over), then choose nothing.
    ViewGeneration::Ticket beginRefill();
    void clear();
    // Empties the box as clear() does, but a key held stays held: the journal
    // stays open through a refill.
    void clearRows();
    // False when another refill took over.
    bool fill(ViewGeneration::Ticket refill);
    void chooseNone();
    // Chooses the listed journal of that id, as it is listed now; nothing when
    // it is not listed.
    std::optional<JournalRow> choose(qint64 journalId);
    // Puts back text typed in the box that chose no journal.
    void restoreTypedText(const QString& text);

    // Whether a journal is chosen: an item selected whose name is the box's
    // text (typing over a chosen name chooses nothing).
    bool hasChoice() const;
    // The chosen journal's row, nothing when none is chosen.
    std::optional<JournalRow> chosen() const;
    QString chosenName() const;

    // The open-journal check: a journal chosen, its row read as step
    // `rowStep`, its password checked as step `checkStep` (an empty stored
    // password passes; a plain-text one that matched is replaced by its
    // hash). A journal with keys is checked by unwrapping its data key, which
    // the store then holds; a journal with a password but no keys gets them
    // (its entries encrypted) and its recovery key is shown. On a wrong password "Invalid
    // Password." is shown and the password box gets the focus. `afterCheck` runs once the check is
    // done, passed or not. Nothing when no journal is chosen or the check failed.
    std::optional<JournalRow> openChosen(ProcedureGuard& guard, int rowStep, int checkStep,
                                         const std::function<void()>& afterCheck = {});

    QString typedPassword() const;
    void clearPassword();
    void setPasswordEditable(bool editable);

signals:
    // The user chose to change the password of the chosen journal, offered
    // after a check found it kept in the clear by an older version; the
    // change runs before the check returns (connect it directly).
    void passwordChangeWanted();

private:
    bool checkPassword(const JournalRow& journal);
    bool unwrapKey(const JournalRow& journal, const QString& typed);
    bool handsOverKeys(const JournalRow& journal, const QString& typed);
    QString listedName(const QString& name);
    bool refuse();
    // False when the user changed the password when offered: the journal
    // is closed then.
    bool giveKeys(const JournalRow& journal, const QString& typed, bool plainText);
    QString passwordWasInTheClear(const QString& journalName) const;
    void replaceRow(const JournalRow& journal);
    void appendRows(std::vector<JournalRow>& rows, QStringList& names);
    int chosenIndex() const;

    const CommandContext& m_context;
    QComboBox& m_journalBox;
    QLineEdit& m_passwordBox;
    std::vector<JournalRow> m_journals; // item i of the box is m_journals[i]
    QHash<QString, int> m_nameCounts; // how often each name was listed so far
    ViewGeneration m_refills;
};
