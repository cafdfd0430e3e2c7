#pragma once

#include "gui/common/windowpointer.h"

#include <QDialog>
#include <QTimer>

class JournalStore;
class MultiLineTextBox;
class Prompts;
class QDate;
class QDateEdit;
class QLabel;
class QPushButton;
class QTime;
class QTimeEdit;
class Spelling;
struct CommandContext;

// "Journal Entry": the date, time and text of one entry. In add mode it
// stores a new entry; in update mode ("Update Entry") it changes the time and
// text of the one entry being edited. After a save it emits saved(), for its
// caller to reload the entry list, and closes; a save that fails is reported
// and the dialog stays open with its text. While it is open, what is typed is
// kept as a draft in the journal file, at most a few seconds after the last
// keystroke; a save or a cancel removes the draft, a crash leaves it.
class EntryDialog : public QDialog {
    Q_OBJECT

public:
    enum class Mode { Add, Update };

    // context: the main window's; the dialog's boxes belong to the dialog.
    EntryDialog(const CommandContext& context, Mode mode);
    ~EntryDialog() override;

    void setDate(const QDate& date);
    // The date of an edited entry cannot change.
    void lockDate();
    void setTime(const QTime& time);
    void setText(const QString& text);
    void setJournal(qint64 journalId);
    // Which entry an update changes, and the Time text of its line.
    void setEditedEntry(qint64 entryId, const QString& oldTimeText);
    QString oldEntryTime() const { return m_oldEntryTime; }

    WindowPointer& mousePointer() { return m_pointer; }

    // The draft the dialog goes on with (one an earlier run left); without
    // one, the first keystroke kept makes a new draft.
    void setDraft(qint64 draftId) { m_draftId = draftId; }
    qint64 draftId() const { return m_draftId; }
    // Keeps the text as a draft at once and closes, leaving the draft for
    // later: the journal is being locked. The draft's id, 0 when none.
    qint64 closeKeepingDraft();
    // A draft is kept once typing has paused this long, and at the latest
    // this long after the first keystroke not yet kept.
    static constexpr int kDraftPauseMs = 1000;
    static constexpr int kDraftLatestMs = 1500;

    // Misspelled words underlined, suggestions on a right-click; said once
    // in the status line when there is no dictionary.
    void setSpelling(Spelling& spelling);

signals:
    void saved();

protected:
    // Closing by Cancel, Escape or the close button is on purpose: the draft
    // goes.
    void reject() override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildControls();
    void load();
    void save();
    void cancel();
    void buildEditorKeys();
    // Ctrl+B, Ctrl+I: the selection (or nothing, the cursor between) put in
    // Markdown emphasis marks.
    void emphasize(const QString& marks);
    // Ctrl+1 to Ctrl+3: the cursor's line made a heading of that level.
    void makeHeading(int level);
    void showCounts();
    void draftChanged();
    void keepDraft();
    void removeDraft();

    Prompts& m_prompts;
    JournalStore& m_store;
    QString m_programFolder;
    Mode m_mode;
    WindowPointer m_pointer;
    qint64 m_journalId = 0;
    qint64 m_editedEntryId = 0;
    QString m_oldEntryTime;
    bool m_saving = false;
    qint64 m_draftId = 0;
    bool m_filling = false;
    bool m_keepDraftOnClose = false;
    QTimer m_draftPause;
    QTimer m_draftLatest;

    QLabel* m_dateLabel = nullptr;
    QLabel* m_entryLabel = nullptr;
    QLabel* m_timeLabel = nullptr;
    QDateEdit* m_dateEdit = nullptr;
    QTimeEdit* m_timeEdit = nullptr;
    MultiLineTextBox* m_textBox = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QLabel* m_statusLine = nullptr;
    QSize m_designSize;
};
