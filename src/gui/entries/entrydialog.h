#pragma once

#include "gui/common/windowpointer.h"

#include <QDialog>

class JournalStore;
class MultiLineTextBox;
class Prompts;
class QDate;
class QDateEdit;
class QLabel;
class QPushButton;
class QTime;
class QTimeEdit;
struct CommandContext;

// "Journal Entry": the date, time and text of one entry. In add mode it
// stores a new entry; in update mode ("Update Entry") it changes the time and
// text of the one entry being edited. After a save it emits saved(), for its
// caller to reload the entry list, and closes; a save that fails is reported
// and the dialog stays open with its text.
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

signals:
    void saved();

private:
    void buildControls();
    void load();
    void save();
    void cancel();

    Prompts& m_prompts;
    JournalStore& m_store;
    QString m_programFolder;
    Mode m_mode;
    WindowPointer m_pointer;
    qint64 m_journalId = 0;
    qint64 m_editedEntryId = 0;
    QString m_oldEntryTime;
    bool m_saving = false;

    QLabel* m_dateLabel = nullptr;
    QLabel* m_entryLabel = nullptr;
    QLabel* m_timeLabel = nullptr;
    QDateEdit* m_dateEdit = nullptr;
    QTimeEdit* m_timeEdit = nullptr;
    MultiLineTextBox* m_textBox = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};
