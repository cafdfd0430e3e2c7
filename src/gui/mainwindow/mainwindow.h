#pragma once

#include "core/common/programpaths.h"
#include "core/entries/entrylistmodel.h"
#include "core/store/journalstore.h"
#include "gui/common/commandcontext.h"
#include "gui/common/windowpointer.h"
#include "gui/sync/syncservice.h"

#include <QKeySequence>
#include <QLockFile>
#include <QTimer>
#include <QWidget>

#include <memory>

class BackupsCommand;
class CalendarPanel;
class QAction;
class EntryCommands;
class EntryView;
class GrowingLayout;
class ExportCommand;
class ImportCommand;
class JournalChooser;
class JournalCommands;
class JournalLock;
class MarkdownView;
class MultiLineTextBox;
class PasswordCommand;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QTabWidget;
class QTreeView;
class StatisticsCommand;
class SyncCommands;
class TagPanel;
class TrayCommands;
class cSysTray;

// The main window ("Form1"): the journal list, the password box, the entry
// list with its commands, the search and the entry pane. It builds and lays
// out the controls, owns the command objects and wires the controls to them.
// Every control keeps its design name as its object name.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    MainWindow(Prompts& prompts, ProgramPaths paths, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Start-up. False when the program must end at once (no database file,
    // another instance running); the window must not be shown then.
    bool load();
    // Closing: the tray icon goes (Form1.Form_QueryUnload), and the journal
    // file syncs a last time if it syncs.
    void queryUnload();

    // How often sync looks for work; before load(), which starts sync.
    void setSyncIntervals(const SyncService::Intervals& intervals) { m_syncIntervals = intervals; }
    // Sync of the journal file, from load() on.
    SyncService* syncService() const { return m_sync.get(); }
    // Opens the Sync dialog (Ctrl+Shift+S, or "Sync…" in the tray icon's menu).
    static constexpr QKeyCombination kSyncDialogKeys{Qt::CTRL | Qt::SHIFT | Qt::Key_S};
    static constexpr QKeyCombination kImportKeys{Qt::CTRL | Qt::SHIFT | Qt::Key_I};
    static constexpr QKeyCombination kOnThisDayKeys{Qt::CTRL | Qt::SHIFT | Qt::Key_D};

    // The menu bar, above the design area while shown; hidden until a tap of
    // the Alt key (or its own View entry) shows it, and remembered.
    void setMenuBarShown(bool shown);
    bool menuBarShown() const;

    WindowPointer& mousePointer() { return m_pointer; }
    // What the window's commands work with; the dialogs are built from it.
    const CommandContext& context() const { return m_context; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildControls();
    void buildButtons();
    void buildSidePanel();
    void buildLayout();
    void buildCommands();
    void wireControls();
    // The menu bar and its commands (mainmenu.cpp).
    void buildMenuBar();
    void buildJournalMenu();
    void buildEntryMenu();
    void buildViewMenu();
    void buildToolsMenu();
    void buildHelpMenu();
    QAction* addCommand(QMenu* menu, const char* name, const QString& text,
                        const QKeySequence& keys = {}, QPushButton* sameAs = nullptr);
    void showSidePanelPage(int page);
    void showAbout();
    // Window size, place and shares, per user (windowstate.cpp).
    void restoreWindowState();
    void saveWindowState() const;
    void refreshJournalViews();
    void installPointerFeedback();
    bool ensureSingleInstance();
    void applySkin(const QString& skinPath);
    void setEntryListColumns();
    void startSync();
    void showSyncedChanges();

    Prompts& m_prompts;
    ProgramPaths m_paths;
    WindowPointer m_pointer;
    JournalStore m_store;
    CommandContext m_context;
    EntryListModel* m_entryModel = nullptr;
    std::unique_ptr<QLockFile> m_instanceLock;
    bool m_unloaded = false;

    QGroupBox* m_entryPaneFrame = nullptr; // Frame1
    QGroupBox* m_journalFrame = nullptr; // Frame2
    QGroupBox* m_entriesFrame = nullptr; // Frame3
    QGroupBox* m_searchFrame = nullptr; // Frame4
    QLabel* m_journalLabel = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QComboBox* m_journalBox = nullptr;
    QLineEdit* m_passwordBox = nullptr;
    QLineEdit* m_searchBox = nullptr;
    QPushButton* m_newJournalButton = nullptr;
    QPushButton* m_deleteJournalButton = nullptr;
    QPushButton* m_addEntryButton = nullptr;
    QPushButton* m_deleteEntryButton = nullptr;
    QPushButton* m_editEntryButton = nullptr;
    QPushButton* m_exportButton = nullptr;
    QPushButton* m_openJournalButton = nullptr;
    QPushButton* m_renameJournalButton = nullptr;
    QPushButton* m_searchButton = nullptr;
    QPushButton* m_closeJournalButton = nullptr;
    QTreeView* m_entryList = nullptr;
    MultiLineTextBox* m_entryPane = nullptr;
    MarkdownView* m_renderedPane = nullptr;
    cSysTray* m_tray = nullptr;
    QMenuBar* m_menuBar = nullptr;
    QTabWidget* m_sidePanel = nullptr;
    CalendarPanel* m_calendar = nullptr;
    TagPanel* m_tags = nullptr;
    GrowingLayout* m_layout = nullptr;
    QTimer m_journalViewsLater;

    std::unique_ptr<JournalChooser> m_journals;
    std::unique_ptr<EntryView> m_entries;
    std::unique_ptr<EntryCommands> m_entryCommands;
    std::unique_ptr<JournalCommands> m_journalCommands;
    std::unique_ptr<ExportCommand> m_exportCommand;
    std::unique_ptr<ImportCommand> m_importCommand;
    std::unique_ptr<TrayCommands> m_trayCommands;
    std::unique_ptr<StatisticsCommand> m_statistics;
    std::unique_ptr<PasswordCommand> m_passwordCommand;
    std::unique_ptr<BackupsCommand> m_backupsCommand;
    std::unique_ptr<JournalLock> m_lock;

    SyncService::Intervals m_syncIntervals;
    // Tries again while a dialog is open or changes are being shown.
    QTimer m_syncedChangesLater;
    bool m_showingSyncedChanges = false;
    // Last: its thread stops before the store and the commands go.
    std::unique_ptr<SyncService> m_sync;
    std::unique_ptr<SyncCommands> m_syncCommands;
};
