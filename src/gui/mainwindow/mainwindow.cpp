/*
 * Builds the main window from a fixed design, whose positions placeInTwips and twipsToPixels turn
 * into pixels, and ties it to the command objects that do the work. The constructor runs its
 * stages in a required order. First come the controls, ending in the GrowingLayout that records
 * their design places. Then come the command objects, which share m_context and reference the
 * controls, then the menu bar that connects to those commands, and last the signal wiring. load
 * performs the start-up steps and starts sync, and closing runs queryUnload once. Changes applied
 * by sync reach the lists through showSyncedChanges, which waits while any modal dialog is open.
 */
#include "gui/mainwindow/mainwindow.h"

#include "core/common/appinfo.h"
#include "core/common/instancelock.h"
#include "core/store/backups.h"
#include "gui/backups/backupscommand.h"
#include "gui/calendar/calendarpanel.h"
#include "gui/common/pointerfeedback.h"
#include "gui/common/windowservices.h"
#include "gui/entries/entrycommands.h"
#include "gui/entries/entryview.h"
#include "gui/entries/markdownview.h"
#include "gui/export/exportcommand.h"
#include "gui/import/importcommand.h"
#include "gui/journals/journalchooser.h"
#include "gui/journals/journalcommands.h"
#include "gui/journals/passwordcommand.h"
#include "gui/lock/journallock.h"
#include "gui/mainwindow/growinglayout.h"
#include "gui/stats/statisticscommand.h"
#include "gui/sync/synccommands.h"
#include "gui/tags/tagpanel.h"
#include "gui/tray/csystray.h"
#include "gui/tray/traycommands.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The design client area, turned into pixels by buildControls; it becomes the window's minimum and
// starting size and GrowingLayout's design size.
constexpr int kClientWidthTwips = 8040;
constexpr int kClientHeightTwips = 9735;
// How often the lists look again whether a dialog still holds back changes
// that arrived.
constexpr int kSyncedChangesRetryMs = 200;

// The container becomes the control's Qt parent and deletes it along with itself.
template <typename Control> Control* makeControl(QWidget* container, const char* name)
{
    auto* control = new Control(container);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

} // namespace

// Only the title, system menu, minimize and close hints are given, so the window has no maximize
// button. The entry model gets a lambda that reads an entry's text from the store by journal id
// and entry id.
MainWindow::MainWindow(Prompts& prompts, ProgramPaths paths, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_prompts(prompts)
    , m_paths(std::move(paths))
    , m_pointer(this)
    , m_context{m_store, m_prompts, *this, m_pointer, m_paths.programFolder}
{
    setObjectName(QStringLiteral("Form1"));
    m_entryModel = new EntryListModel(
        [this](qint64 journalId, qint64 entryId) { return m_store.entryText(journalId, entryId); },
        this);
    m_tray = new cSysTray(this);
    m_tray->setObjectName(QStringLiteral("cSysTray1"));
    // Each stage uses the ones before it: the commands take the controls, the menu connects to the
    // commands, and the wiring needs all of them.
    buildControls();
    buildCommands();
    buildMenuBar();
    wireControls();
    installPointerFeedback();
}

MainWindow::~MainWindow()
{
    // The list reads its texts from the store, which goes before the child
    // widgets do: a paint while the window closes finds an empty list.
    m_entryModel->clear();
}

void MainWindow::buildControls()
{
    // Set first, so the controls built here inherit it unless they set their own.
    setFont(designFont(9));
    const QSize designSize(twipsToPixels(kClientWidthTwips, this),
                           twipsToPixels(kClientHeightTwips, this));
    setMinimumSize(designSize);
    // The window has this size by the time buildLayout reads size() as the design size.
    resize(designSize);

    m_journalFrame = makeControl<QGroupBox>(this, "Frame2");
    m_journalFrame->setTitle(QStringLiteral("Journal Management"));
    placeInTwips(m_journalFrame, 120, 120, 7800, 2835);
    m_journalLabel = makeControl<QLabel>(m_journalFrame, "Label1");
    m_journalLabel->setText(QStringLiteral("Journal:"));
    // Positions are inside the parent frame, not the window.
    placeInTwips(m_journalLabel, 240, 345, 690, 225);
    m_journalBox = makeControl<QComboBox>(m_journalFrame, "Combo1");
    m_journalBox->setEditable(true);
    // Typed text stays in the edit line and is never added as an item; wireControls treats typing
    // like choosing.
    m_journalBox->setInsertPolicy(QComboBox::NoInsert);
    allowAnyLength(m_journalBox->lineEdit());
    m_journalBox->setMaxVisibleItems(20);
    // The box has its design size; measuring a thousand names for a size hint
    // would only slow the start.
    m_journalBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    placeInTwips(m_journalBox, 1320, 300, 6105, 345);
    m_passwordLabel = makeControl<QLabel>(m_journalFrame, "Label2");
    m_passwordLabel->setText(QStringLiteral("Password:"));
    placeInTwips(m_passwordLabel, 240, 795, 915, 225);
    m_passwordBox = makeControl<QLineEdit>(m_journalFrame, "Text1");
    showAsPassword(m_passwordBox);
    allowAnyLength(m_passwordBox);
    placeInTwips(m_passwordBox, 1320, 750, 6105, 375);

    m_entriesFrame = makeControl<QGroupBox>(this, "Frame3");
    m_entriesFrame->setTitle(QStringLiteral("Entries"));
    placeInTwips(m_entriesFrame, 120, 3030, 7800, 3495);
    m_entryList = makeControl<QTreeView>(m_entriesFrame, "ListView1");
    m_entryList->setModel(m_entryModel);
    m_entryList->setRootIsDecorated(false);
    m_entryList->setUniformRowHeights(true);
    m_entryList->setItemsExpandable(false);
    m_entryList->setAllColumnsShowFocus(true);
    m_entryList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_entryList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_entryList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_entryList->setTextElideMode(Qt::ElideRight);
    m_entryList->header()->setStretchLastSection(false);
    m_entryList->header()->setSectionsMovable(false);
    m_entryList->setToolTip(
        QStringLiteral("Move | line to right and out of window to reveal full names."));
    placeInTwips(m_entryList, 240, 300, 7290, 1695);

    m_searchFrame = makeControl<QGroupBox>(m_entriesFrame, "Frame4");
    m_searchFrame->setTitle(QStringLiteral("Search Entries"));
    placeInTwips(m_searchFrame, 240, 2565, 7290, 765);
    m_searchBox = makeControl<QLineEdit>(m_searchFrame, "Text2");
    allowAnyLength(m_searchBox);
    placeInTwips(m_searchBox, 240, 270, 5055, 345);

    m_entryPaneFrame = makeControl<QGroupBox>(this, "Frame1");
    m_entryPaneFrame->setTitle(QStringLiteral("Selected Entry Text"));
    placeInTwips(m_entryPaneFrame, 120, 6600, 7800, 3015);
    m_entryPane = makeControl<MultiLineTextBox>(m_entryPaneFrame, "txtJournal");
    m_entryPane->setReadOnly(true);
    m_entryPane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    placeInTwips(m_entryPane, 240, 300, 7335, 2535);
    m_renderedPane = makeControl<MarkdownView>(m_entryPaneFrame, "entryRendered");
    // Both panes sit on one rectangle, and the rendered one starts hidden.
    placeInTwips(m_renderedPane, 240, 300, 7335, 2535);
    m_renderedPane->hide();

    buildButtons();
    buildSidePanel();
    // The buttons and the side panel come before the layout, because GrowingLayout records the
    // geometry of every control it is given when it is built.
    buildLayout();

    m_journalLabel->setBuddy(m_journalBox);
    m_passwordLabel->setBuddy(m_passwordBox);
    // The accessible names repeat the visible captions of the label or frame beside each control.
    m_journalBox->setAccessibleName(m_journalLabel->text());
    m_passwordBox->setAccessibleName(m_passwordLabel->text());
    m_searchBox->setAccessibleName(m_searchFrame->title());
    m_entryPane->setAccessibleName(m_entryPaneFrame->title());
    m_entryList->setAccessibleName(m_entriesFrame->title());

    setTabOrder(m_journalBox, m_passwordBox);
    applyWhiteBackground(this);
}

void MainWindow::buildButtons()
{
    struct ButtonDesign {
        QPushButton** member;
        QWidget* container;
        const char* name;
        const char16_t* caption;
        int left, top, width, height;
    };

    const ButtonDesign buttons[] = {
        {&m_newJournalButton, m_journalFrame, "PushButton1", u"New Journal", 1320, 1245, 3015, 405},
        {&m_openJournalButton, m_journalFrame, "PushButton7", u"Open Journal", 4440, 1245, 3015,
         405},
        {&m_closeJournalButton, m_journalFrame, "PushButton10", u"Close Journal", 1320, 1725, 3015,
         405},
        {&m_renameJournalButton, m_journalFrame, "PushButton8", u"Rename Journal", 4440, 1710, 3015,
         405},
        {&m_deleteJournalButton, m_journalFrame, "PushButton2", u"Delete Journal", 1320, 2220, 3015,
         405},
        {&m_exportButton, m_journalFrame, "PushButton6", u"Export Journal", 4440, 2220, 3015, 405},
        {&m_addEntryButton, m_entriesFrame, "PushButton3", u"Add New Entry", 240, 2085, 2415, 405},
        {&m_deleteEntryButton, m_entriesFrame, "PushButton4", u"Delete Entry", 2760, 2085, 2265,
         405},
        {&m_editEntryButton, m_entriesFrame, "PushButton5", u"Edit Selected Entry", 5160, 2085,
         2370, 405},
        {&m_searchButton, m_searchFrame, "PushButton9", u"Search", 5400, 270, 1650, 345},
    };
    // Each row fills its member pointer, so every button is reachable by name once the loop ends.
    for (const ButtonDesign& design : buttons) {
        auto* button = makeControl<QPushButton>(design.container, design.name);
        button->setText(QString::fromUtf16(design.caption));
        button->setFont(designFont(11.25));
        button->setAutoDefault(false);
        placeInTwips(button, design.left, design.top, design.width, design.height);
        *design.member = button;
    }
}

void MainWindow::buildSidePanel()
{
    m_sidePanel = makeControl<QTabWidget>(this, "sidePanel");
    // Plain type, so that the days with entries stand out in bold.
    QFont plain = designFont(9);
    plain.setBold(false);
    m_sidePanel->setFont(plain);
    auto* calendarPage = new QWidget(m_sidePanel);
    m_calendar = new CalendarPanel(m_store, calendarPage);
    m_calendar->setObjectName(QStringLiteral("calendar"));
    auto* calendarLayout = new QVBoxLayout(calendarPage);
    calendarLayout->addWidget(m_calendar);
    // The stretch keeps the calendar at its natural height at the top of the page.
    calendarLayout->addStretch();
    m_sidePanel->addTab(calendarPage, QStringLiteral("Calendar"));
    m_tags = new TagPanel(m_store, m_sidePanel);
    m_tags->setObjectName(QStringLiteral("tagList"));
    m_sidePanel->addTab(m_tags, QStringLiteral("Tags"));
    // Stays hidden until GrowingLayout::arrange finds room and the panel is wanted.
    m_sidePanel->hide();
}

void MainWindow::buildLayout()
{
    // The lists decide how each control moves. The three boxes widen with the column, and the
    // entry list grows in both directions. The entry buttons move down with the list, the search
    // button moves right, and both panes grow with the pane frame.
    GrowingLayout::Controls controls{
        m_journalFrame,
        m_entriesFrame,
        m_searchFrame,
        m_entryPaneFrame,
        {m_journalBox, m_passwordBox, m_searchBox},
        {m_entryList},
        {m_addEntryButton, m_deleteEntryButton, m_editEntryButton},
        {m_searchButton},
        {m_entryPane, m_renderedPane},
        m_sidePanel,
    };
    m_layout = new GrowingLayout(*this, std::move(controls), size());
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The null check covers the time before buildMenuBar has run. While shown, the bar's height is
    // the layout's top margin.
    if (m_menuBar && m_menuBar->isVisible())
        m_menuBar->setGeometry(0, 0, width(), m_layout->topMargin());
    m_layout->arrange();
}

// The order follows the references: each object takes the ones built before it.
void MainWindow::buildCommands()
{
    m_journals = std::make_unique<JournalChooser>(m_context, *m_journalBox, *m_passwordBox);
    m_entries =
        std::make_unique<EntryView>(*m_entryList, *m_entryModel, *m_entryPane, *m_renderedPane);
    m_entryCommands =
        std::make_unique<EntryCommands>(m_context, *m_journals, *m_entries, *m_searchBox);
    m_journalCommands =
        std::make_unique<JournalCommands>(m_context, *m_journals, *m_entries, *m_entryCommands);
    m_exportCommand = std::make_unique<ExportCommand>(m_context, *m_journals);
    m_importCommand = std::make_unique<ImportCommand>(m_context, *m_journals);
    // Import and a password change both reload the journal the same way sync does.
    connect(m_importCommand.get(), &ImportCommand::imported, m_journalCommands.get(),
            &JournalCommands::reloadAfterSync);
    m_trayCommands = std::make_unique<TrayCommands>(*this, *m_tray);
    m_statistics = std::make_unique<StatisticsCommand>(m_context, *m_journals, *m_entries);
    m_passwordCommand = std::make_unique<PasswordCommand>(m_context, *m_journals);
    connect(m_passwordCommand.get(), &PasswordCommand::passwordChanged, m_journalCommands.get(),
            &JournalCommands::reloadAfterSync);
    // When the password rewrite begins, the open journal is closed.
    connect(m_passwordCommand.get(), &PasswordCommand::rewriteStarting, m_journalCommands.get(),
            &JournalCommands::closeJournal);
    // Offered during a password check, before the command goes on.
    connect(m_journals.get(), &JournalChooser::passwordChangeWanted, m_passwordCommand.get(),
            &PasswordCommand::changePassword);
    m_backupsCommand = std::make_unique<BackupsCommand>(m_context);
    // After a restore, the journal is closed and the list is read anew. m_sync stays null until
    // startSync has run.
    connect(m_backupsCommand.get(), &BackupsCommand::restored, this, [this] {
        m_journalCommands->closeJournal();
        m_journalCommands->listJournals();
        // Sync opens the file anew too.
        if (m_sync)
            m_sync->restart();
    });
    // The lock gets two actions: park an open entry dialog, and close the journal.
    m_lock = std::make_unique<JournalLock>(
        m_context, *m_journals, *m_entries, *m_tray,
        JournalLock::Actions{[this] { m_entryCommands->parkOpenDialog(); },
                             [this] { m_journalCommands->closeJournal(); }});
}

void MainWindow::wireControls()
{
    JournalCommands* journals = m_journalCommands.get();
    EntryCommands* entries = m_entryCommands.get();
    connect(m_journalBox, &QComboBox::activated, journals, &JournalCommands::chooseJournal);
    // Typing in the box does what choosing an item does.
    connect(m_journalBox->lineEdit(), &QLineEdit::textEdited, journals,
            &JournalCommands::chooseJournal);
    // A click anywhere on the list, on a line or on its empty area, shows the
    // selected date's entries or empties the pane: `clicked` would come only
    // for a line.
    m_entryList->viewport()->installEventFilter(this);
    connect(m_newJournalButton, &QPushButton::clicked, journals, &JournalCommands::newJournal);
    connect(m_openJournalButton, &QPushButton::clicked, journals, &JournalCommands::openJournal);
    connect(m_closeJournalButton, &QPushButton::clicked, journals, &JournalCommands::closeJournal);
    connect(m_renameJournalButton, &QPushButton::clicked, journals,
            &JournalCommands::renameJournal);
    connect(m_deleteJournalButton, &QPushButton::clicked, journals,
            &JournalCommands::deleteJournal);
    connect(m_addEntryButton, &QPushButton::clicked, entries, &EntryCommands::addEntry);
    connect(m_editEntryButton, &QPushButton::clicked, entries, &EntryCommands::editSelectedEntry);
    connect(m_deleteEntryButton, &QPushButton::clicked, entries,
            &EntryCommands::deleteEntriesOfSelectedDate);
    connect(m_searchButton, &QPushButton::clicked, entries, &EntryCommands::search);
    connect(m_exportButton, &QPushButton::clicked, this,
            [this] { m_exportCommand->exportJournal(); });
    connect(m_tray, &cSysTray::MouseUp, this, [this] { m_trayCommands->iconClicked(); });
    connect(m_calendar, &CalendarPanel::dayChosen, entries, &EntryCommands::showEntriesOfDate);
    connect(m_tags, &TagPanel::tagChosen, entries, [this](const QString& tag) {
        // Choosing a tag writes it into the search box and runs an ordinary search for it.
        m_searchBox->setText(tag);
        m_entryCommands->search();
    });
    // The calendar, the tags and the caption follow the entry list, once the
    // command that filled or emptied it is done.
    m_journalViewsLater.setSingleShot(true);
    connect(&m_journalViewsLater, &QTimer::timeout, this, &MainWindow::refreshJournalViews);
    m_entries->onListingChanged([this] { m_journalViewsLater.start(0); });
    m_syncedChangesLater.setSingleShot(true);
    // Retried at this interval while showSyncedChanges finds a modal dialog open.
    m_syncedChangesLater.setInterval(kSyncedChangesRetryMs);
    connect(&m_syncedChangesLater, &QTimer::timeout, this, &MainWindow::showSyncedChanges);
}

void MainWindow::refreshJournalViews()
{
    const std::optional<EntryView::Listing>& listing = m_entries->listing();
    const std::optional<qint64> journalId =
        listing ? std::optional<qint64>(listing->journalId) : std::nullopt;
    m_calendar->showJournal(journalId);
    m_tags->showJournal(journalId);
    // A search says in the caption how many entries it found.
    const QString product = QString::fromUtf16(kProductName);
    if (!listing || listing->search.isEmpty()) {
        setWindowTitle(product);
        return;
    }
    // Example: a search that fills three lines titles the window with the product name and "— 3
    // entries found"; a single line takes the singular.
    const int found = m_entryModel->lineCount();
    setWindowTitle(found == 1 ? product + u" — 1 entry found"
                              : QStringLiteral("%1 — %2 entries found").arg(product).arg(found));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_entryList->viewport() && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        m_entryCommands->showDateEntries();
    // The base filter's result lets the event go on, so the view still handles the click itself.
    return QWidget::eventFilter(watched, event);
}

void MainWindow::installPointerFeedback()
{
    auto* feedback = new PointerFeedback(*this, m_pointer);
    feedback->hand({m_newJournalButton, m_deleteJournalButton, m_addEntryButton,
                    m_deleteEntryButton, m_editEntryButton, m_exportButton, m_openJournalButton,
                    m_renameJournalButton, m_searchButton, m_closeJournalButton});
    feedback->background({this, m_entryPaneFrame, m_journalFrame, m_entriesFrame, m_searchFrame});
    feedback->arrow({m_passwordBox, m_entryPane, m_entryList});
}

void MainWindow::setEntryListColumns()
{
    m_entryModel->setHeaders(
        {QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Entry")});
    // Widths of the Date, Time and Entry columns, converted like the rest of the design.
    m_entryList->header()->resizeSection(0, twipsToPixels(1200, this));
    m_entryList->header()->resizeSection(1, twipsToPixels(1400, this));
    m_entryList->header()->resizeSection(2, twipsToPixels(4400, this));
}

bool MainWindow::load()
{
    ProcedureGuard g = m_context.guard(QStringLiteral("Form1.Form_Load"));
    const QString databasePath = m_paths.databasePath;
    // endNow carries a step's verdict out of its lambda, so load can return before the store is
    // opened.
    bool endNow = false;
    g.step(100, [&] {
        // A missing database ends start-up with a message before anything is opened.
        if (!QFileInfo::exists(databasePath)) {
            m_context.messageBox(databasePath + u" not found.");
            endNow = true;
        }
    });
    // False means start-up stopped: the database is missing, or another instance is running.
    if (endNow)
        return false;
    g.step(102, [&] {
        if (!ensureSingleInstance()) {
            m_context.messageBox(QStringLiteral("Application is already running."));
            endNow = true;
        }
    });
    if (endNow)
        return false;
    g.step(104, [&] { m_store.close(); });
    g.step(106, [&] { Backups::openStore(m_store, databasePath); });
    g.step(108, [&] {
        const QString skin = programFile(m_paths.programFolder, QStringLiteral("x/o.cjs"));
        // The skin is optional, but a file that is there and unusable makes applySkin throw.
        if (QFileInfo::exists(skin))
            applySkin(skin);
    });
    g.step(110, [&] { setWindowTitle(QString::fromUtf16(kProductName)); });
    g.step(112, [&] { setWindowIcon(applicationIcon()); });
    g.step(114, [&] { setApplicationTitle(appTitleFrom(QString::fromUtf16(kProductName))); });
    g.step(116, [&] { loadHandPointer(m_pointer, m_paths.programFolder); });
    g.step(118, [&] { setEntryListColumns(); });
    g.step(120, [&] { m_journalCommands->listJournals(); });
    g.step(122, [&] { m_tray->setTrayTip(QString::fromUtf16(kProductName)); });
    g.step(124, [&] { setWindowIcon(applicationIcon()); });
    g.step(126, [&] { m_tray->setInTray(true); });
    restoreWindowState();
    // Sync starts only after the store is open and the journals are listed.
    startSync();
    // Drafts a crash left come first, once the window shows.
    QTimer::singleShot(0, m_entryCommands.get(), &EntryCommands::offerDrafts);
    return true;
}

void MainWindow::startSync()
{
    // Takes the present visibility, because showEvent and hideEvent report only later changes.
    m_sync = std::make_unique<SyncService>(m_paths.databasePath, m_syncIntervals);
    m_sync->setWindowShown(isVisible());
    connect(m_sync.get(), &SyncService::changesApplied, this, &MainWindow::showSyncedChanges);
    // SyncCommands uses the service just made; the Sync menu item does nothing until this pointer
    // is set.
    m_syncCommands =
        std::make_unique<SyncCommands>(m_context, *m_tray, *m_sync, m_paths.databasePath);
    // Import, beside Sync in the tray icon's menu; the menu bar has both, on
    // their keys.
    if (m_tray->menu()) {
        m_tray->menu()->addSeparator();
        m_importCommand->addTo(*m_tray->menu());
    }
}

void MainWindow::showSyncedChanges()
{
    // A dialog or a box stays as the user left it: the lists are read again
    // once it is closed.
    if (QApplication::activeModalWidget() || m_showingSyncedChanges) {
        // Single shot at kSyncedChangesRetryMs, so it retries until no modal widget is open; a
        // restart while one is pending only postpones it.
        m_syncedChangesLater.start();
        return;
    }
    // The flag defers a call that arrives while a reload is in progress, instead of nesting it.
    m_showingSyncedChanges = true;
    m_journalCommands->reloadAfterSync();
    m_showingSyncedChanges = false;
}

bool MainWindow::ensureSingleInstance()
{
    const QString lockPath = instanceLockPath();
    // The lock moves into m_instanceLock only on success; on failure it is dropped on return.
    auto lock = std::make_unique<QLockFile>(lockPath);
    // Held for the whole run: never stale by age, only when its process is gone.
    lock->setStaleLockTime(0);
    // tryLock(0) does not wait. LockFailedError means another process holds the lock, so the
    // answer is false. Any other error, such as missing permission in the folder, throws instead.
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError)
            throw ProcedureFailure(QStringLiteral("Cannot create the instance lock in %1.")
                                       .arg(QFileInfo(lockPath).absolutePath()));
        return false;
    }
    // Kept for the window's life; QLockFile releases the lock when it is destroyed.
    m_instanceLock = std::move(lock);
    return true;
}

void MainWindow::applySkin(const QString& skinPath)
{
    // System colours are applied even when the skin then fails.
    applySystemColors(this);
    // Opening a named pipe would wait for a writer for ever.
    if (!QFileInfo(skinPath).isFile())
        throw ProcedureFailure(
            QStringLiteral("Cannot read the skin %1: it is not a file.").arg(skinPath));
    QFile file(skinPath);
    if (!file.open(QIODevice::ReadOnly))
        throw ProcedureFailure(
            QStringLiteral("Cannot read the skin %1: %2").arg(skinPath, file.errorString()));
    // At most 1 MiB is read; a longer file is cut at that size.
    const QByteArray bytes = file.read(1024 * 1024);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString styleSheet = decoder.decode(bytes);
    // A decoding error or a NUL character rejects the file, so binary data never becomes the style
    // sheet.
    if (decoder.hasError() || styleSheet.contains(QChar(0)))
        throw ProcedureFailure(
            QStringLiteral("The skin %1 is not a style sheet (not UTF-8 text).").arg(skinPath));
    setStyleSheet(styleSheet);
}

void MainWindow::queryUnload()
{
    // Runs once, however often the window is closed.
    if (m_unloaded)
        return;
    m_unloaded = true;
    // The window state is saved before the tray icon goes and sync finishes.
    saveWindowState();
    ProcedureGuard g = m_context.guard(QStringLiteral("Form1.Form_QueryUnload"));
    g.step(100, [&] { m_tray->setInTray(false); });
    g.step(102, [&] {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    });
    if (m_sync)
        m_sync->finish();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    queryUnload();
    // The close is always accepted.
    event->accept();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Sync is told whether the window is showing; before startSync there is no service to tell.
    if (m_sync)
        m_sync->setWindowShown(true);
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_sync)
        m_sync->setWindowShown(false);
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Minimising or restoring the window goes to the tray commands.
    if (event->type() == QEvent::WindowStateChange)
        m_trayCommands->windowStateChanged();
}
