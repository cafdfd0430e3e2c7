#pragma once

#include "core/common/procedureguard.h"
#include "core/common/programpaths.h"
#include "gui/common/windowpointer.h"
#include "core/journals/journalitem.h"

#include <QLockFile>
#include <QStringList>
#include <QWidget>

#include <memory>

class EntryListModel;
class JournalStore;
class MultiLineTextBox;
class Prompts;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;
class cSysTray;

// The main window: the journal list, the password box, the entry list with its
// commands, the search and the entry pane. Controls keep their design names.
// The handlers of each subsystem live in that subsystem's folder.
class Form1 : public QWidget {
    Q_OBJECT

public:
    Form1(Prompts& prompts, ProgramPaths paths, QWidget* parent = nullptr);
    ~Form1() override;

    // Start-up. False when the program must end at once (no database file,
    // another instance running); the window must not be shown then.
    bool Form_Load();
    void Form_QueryUnload();

    // Journal list and journal commands.
    void listJournals();
    void Combo1_Click();
    void Combo1_Change();
    void PushButton1_Click(); // New Journal
    void PushButton7_Click(); // Open Journal
    void PushButton10_Click(); // Close Journal
    void PushButton8_Click(); // Rename Journal
    void PushButton2_Click(); // Delete Journal

    // Entry list, pane and entry commands.
    void listJournalEntries();
    void ListView1_Click();
    void showDateEntries();
    void PushButton3_Click(); // Add New Entry
    void PushButton5_Click(); // Edit Selected Entry
    void PushButton4_Click(); // Delete Entry
    void PushButton9_Click(); // Search

    // Export.
    void PushButton6_Click();

    // Tray.
    void Form_Resize();
    void cSysTray1_MouseUp(int button, int id);

    // Shared by the commands.
    JournalStore& dbConnection() { return *m_dbConnection; }
    Prompts& prompts() { return m_prompts; }
    const QString& programFolder() const { return m_paths.programFolder; }
    WindowPointer& mousePointer() { return m_pointer; }
    EntryListModel& entryList() { return *m_entryModel; }
    ProcedureGuard guard(const QString& location);
    int messageBox(const QString& text, int style = 0, const QString& caption = QString());
    // The list index of Combo1, -1 when no journal is selected or the typed
    // text is not the selected journal's name.
    int journalListIndex() const;
    // Hidden data of the selected journal (list index + 1 of journalData).
    JournalItem::Parts selectedJournal() const;
    // The password check of every journal command: an empty stored value
    // passes; otherwise Text1 must match. On a mismatch "Invalid Password." is
    // shown and Text1 gets the focus. A plain-text stored value that matched is
    // replaced by its hash.
    bool checkJournalPassword();
    // The selected line of the entry list, -1 when none.
    int selectedEntryRow() const;
    // The pane's text, exactly as built.
    QString paneText() const;

    // Controls, by design name.
    QGroupBox* Frame1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QGroupBox* Frame3 = nullptr;
    QGroupBox* Frame4 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* Combo1 = nullptr;
    QLineEdit* Text1 = nullptr;
    QLineEdit* Text2 = nullptr;
    QPushButton* PushButton1 = nullptr;
    QPushButton* PushButton2 = nullptr;
    QPushButton* PushButton3 = nullptr;
    QPushButton* PushButton4 = nullptr;
    QPushButton* PushButton5 = nullptr;
    QPushButton* PushButton6 = nullptr;
    QPushButton* PushButton7 = nullptr;
    QPushButton* PushButton8 = nullptr;
    QPushButton* PushButton9 = nullptr;
    QPushButton* PushButton10 = nullptr;
    QTreeView* ListView1 = nullptr;
    MultiLineTextBox* txtJournal = nullptr;
    cSysTray* cSysTray1 = nullptr;

    // Hidden data of the journal list; item i of Combo1 is position i + 1,
    // which is index i here.
    QStringList journalData;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildControls();
    void wireControls();
    bool ensureSingleInstance();
    void applySkin(const QString& skinPath);

    Prompts& m_prompts;
    ProgramPaths m_paths;
    WindowPointer m_pointer;
    EntryListModel* m_entryModel = nullptr;
    std::unique_ptr<JournalStore> m_dbConnection;
    std::unique_ptr<QLockFile> m_instanceLock;
    quint64 m_journalListGeneration = 0;
    quint64 m_paneGeneration = 0;
    bool m_unloaded = false;
};
