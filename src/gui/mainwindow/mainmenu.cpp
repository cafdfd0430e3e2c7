// The menu bar: every command of the window, reached through the same
// command objects as its buttons, with the usual keys.

#include "core/common/appinfo.h"
#include "gui/backups/backupscommand.h"
#include "gui/entries/entrycommands.h"
#include "gui/entries/entryview.h"
#include "gui/export/exportcommand.h"
#include "gui/import/importcommand.h"
#include "gui/journals/journalcommands.h"
#include "gui/journals/passwordcommand.h"
#include "gui/lock/journallock.h"
#include "gui/mainwindow/growinglayout.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/reminder/dailyreminder.h"
#include "gui/stats/statisticscommand.h"
#include "gui/sync/synccommands.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>

namespace {

// Keeps an action enabled exactly while its button is.
class EnabledLikeButton : public QObject {
public:
    // Parented to the action, so it is deleted with it. The action copies the button's present
    // state at once because the filter reports only later changes.
    EnabledLikeButton(QAction& action, QPushButton& button)
        : QObject(&action)
        , m_action(action)
    {
        button.installEventFilter(this);
        action.setEnabled(button.isEnabled());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange)
            m_action.setEnabled(static_cast<QWidget*>(watched)->isEnabled());
        // Never swallows the event: the button still gets its own EnabledChange.
        return false;
    }

private:
    QAction& m_action;
};

// A tap of the Alt key alone, in the window, shows the hidden menu bar.
class AltTapWatch : public QObject {
public:
    // Filters every event of the application and is parented to the window, so it is removed with
    // it.
    AltTapWatch(MainWindow& window)
        : QObject(&window)
        , m_window(window)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            // Any other key press disarms, so Alt pressed together with another key does not count
            // as a tap.
            m_armed = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt;
            break;
        case QEvent::KeyRelease:
            // The release shows the bar only in the active main window and only while the bar is
            // hidden; it never hides the bar.
            if (m_armed && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt
                && QApplication::activeWindow() == &m_window && !m_window.menuBarShown())
                m_window.setMenuBarShown(true);
            m_armed = false;
            break;
        // Alt held through a mouse click is not a tap either.
        case QEvent::MouseButtonPress:
            m_armed = false;
            break;
        default:
            break;
        }
        // Only watches; every event goes on to its receiver.
        return false;
    }

private:
    MainWindow& m_window;
    bool m_armed = false;
};

// Tab indices of the side panel, in the order buildSidePanel adds the calendar and the tags.
enum SidePanelPage { kCalendarPage = 0, kTagsPage = 1 };

} // namespace

// Must run after buildCommands, since the actions connect to command objects that must already
// exist. The bar starts hidden, and an Alt tap shows it.
void MainWindow::buildMenuBar()
{
    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("menuBar"));
    m_menuBar->hide();
    buildJournalMenu();
    buildEntryMenu();
    buildViewMenu();
    buildToolsMenu();
    buildHelpMenu();
    new AltTapWatch(*this);
}

// An empty key sequence leaves the command without keys. With sameAs, the action follows that
// button's enabled state; without it, the action has no button to follow.
QAction* MainWindow::addCommand(QMenu* menu, const char* name, const QString& text,
                                const QKeySequence& keys, QPushButton* sameAs)
{
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(keys);
    // The keys work while the menu bar is hidden too.
    addAction(action);
    if (sameAs)
        new EnabledLikeButton(*action, *sameAs);
    return action;
}

void MainWindow::buildJournalMenu()
{
    JournalCommands* journals = m_journalCommands.get();
    QMenu* menu = m_menuBar->addMenu(QStringLiteral("&Journal"));
    menu->setObjectName(QStringLiteral("journalMenu"));
    // The items with a button share that button's enabled state. Lock, Lock After and Password are
    // given none.
    connect(addCommand(menu, "actionNewJournal", QStringLiteral("&New Journal…"), {},
                       m_newJournalButton),
            &QAction::triggered, journals, &JournalCommands::newJournal);
    connect(addCommand(menu, "actionOpenJournal", QStringLiteral("&Open Journal"),
                       QKeySequence(Qt::CTRL | Qt::Key_O), m_openJournalButton),
            &QAction::triggered, journals, &JournalCommands::openJournal);
    connect(addCommand(menu, "actionCloseJournal", QStringLiteral("&Close Journal"),
                       QKeySequence(Qt::CTRL | Qt::Key_W), m_closeJournalButton),
            &QAction::triggered, journals, &JournalCommands::closeJournal);
    connect(addCommand(menu, "actionLockJournal", QStringLiteral("&Lock Journal"),
                       JournalLock::kLockKeys),
            &QAction::triggered, m_lock.get(), &JournalLock::lockNow);
    connect(addCommand(menu, "actionLockAfter", QStringLiteral("Lock &After…")),
            &QAction::triggered, m_lock.get(), &JournalLock::chooseIdleTime);
    connect(addCommand(menu, "actionRenameJournal", QStringLiteral("&Rename Journal…"), {},
                       m_renameJournalButton),
            &QAction::triggered, journals, &JournalCommands::renameJournal);
    connect(addCommand(menu, "actionDeleteJournal", QStringLiteral("&Delete Journal…"), {},
                       m_deleteJournalButton),
            &QAction::triggered, journals, &JournalCommands::deleteJournal);
    connect(addCommand(menu, "actionPassword", QStringLiteral("&Password…")), &QAction::triggered,
            m_passwordCommand.get(), &PasswordCommand::changePassword);
    menu->addSeparator();
    connect(addCommand(menu, "actionImport", QStringLiteral("&Import…"), kImportKeys),
            &QAction::triggered, m_importCommand.get(), &ImportCommand::importFile);
    connect(addCommand(menu, "actionImportFolder", QStringLiteral("Import &Folder…")),
            &QAction::triggered, m_importCommand.get(), &ImportCommand::importFolder);
    connect(
        addCommand(menu, "actionExport", QStringLiteral("&Export Journal…"), {}, m_exportButton),
        &QAction::triggered, this, [this] { m_exportCommand->exportJournal(); });
    menu->addSeparator();
    // Closing runs closeEvent and, through it, queryUnload.
    connect(
        addCommand(menu, "actionQuit", QStringLiteral("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q)),
        &QAction::triggered, this, &QWidget::close);
}

void MainWindow::buildEntryMenu()
{
    EntryCommands* entries = m_entryCommands.get();
    QMenu* menu = m_menuBar->addMenu(QStringLiteral("&Entry"));
    menu->setObjectName(QStringLiteral("entryMenu"));
    connect(addCommand(menu, "actionAddEntry", QStringLiteral("&Add New Entry…"),
                       QKeySequence(Qt::CTRL | Qt::Key_N), m_addEntryButton),
            &QAction::triggered, entries, &EntryCommands::addEntry);
    connect(addCommand(menu, "actionEditEntry", QStringLiteral("&Edit Selected Entry…"),
                       QKeySequence(Qt::CTRL | Qt::Key_E), m_editEntryButton),
            &QAction::triggered, entries, &EntryCommands::editSelectedEntry);
    connect(addCommand(menu, "actionDeleteEntry", QStringLiteral("&Delete Entry"),
                       QKeySequence(Qt::Key_Delete), m_deleteEntryButton),
            &QAction::triggered, entries, &EntryCommands::deleteEntriesOfSelectedDate);
    connect(addCommand(menu, "actionEntryTemplate", QStringLiteral("Entry &Template…")),
            &QAction::triggered, entries, &EntryCommands::editTemplate);
    menu->addSeparator();
    connect(
        addCommand(menu, "actionFind", QStringLiteral("&Find"), QKeySequence(Qt::CTRL | Qt::Key_F)),
        &QAction::triggered, this, [this] {
            // Selecting the present text lets a new search be typed straight over it.
            m_searchBox->setFocus(Qt::ShortcutFocusReason);
            m_searchBox->selectAll();
        });
    connect(addCommand(menu, "actionSearch", QStringLiteral("&Search"), {}, m_searchButton),
            &QAction::triggered, entries, &EntryCommands::search);
}

void MainWindow::buildViewMenu()
{
    QMenu* menu = m_menuBar->addMenu(QStringLiteral("&View"));
    menu->setObjectName(QStringLiteral("viewMenu"));
    connect(addCommand(menu, "actionCalendar", QStringLiteral("&Calendar")), &QAction::triggered,
            this, [this] { showSidePanelPage(kCalendarPage); });
    connect(addCommand(menu, "actionTags", QStringLiteral("Ta&gs")), &QAction::triggered, this,
            [this] { showSidePanelPage(kTagsPage); });
    QAction* panel = addCommand(menu, "actionSidePanel", QStringLiteral("Side &Panel"));
    panel->setCheckable(true);
    // Checked before the connect, so building the menu sends no toggle to the layout.
    panel->setChecked(m_layout->panelWanted());
    connect(panel, &QAction::toggled, m_layout, &GrowingLayout::setPanelWanted);
    // The date is read on each trigger, so a window left open past midnight uses the new day.
    connect(addCommand(menu, "actionOnThisDay", QStringLiteral("On &This Day"), kOnThisDayKeys),
            &QAction::triggered, m_entryCommands.get(),
            [this] { m_entryCommands->showOnThisDay(QDate::currentDate()); });
    connect(addCommand(menu, "actionStatistics", QStringLiteral("&Statistics…")),
            &QAction::triggered, this, [this] { m_statistics->showStatistics(); });
    QAction* rendered = addCommand(menu, "actionRenderedPane", QStringLiteral("&Rendered Markdown"),
                                   QKeySequence(Qt::CTRL | Qt::Key_M));
    rendered->setCheckable(true);
    // Starts unchecked; the aboutToShow resync below gives it the view's real state.
    connect(rendered, &QAction::toggled, this, [this](bool on) { m_entries->showRendered(on); });
    menu->addSeparator();
    QAction* menuBar = addCommand(menu, "actionMenuBar", QStringLiteral("&Menu Bar"));
    menuBar->setCheckable(true);
    connect(menuBar, &QAction::toggled, this, &MainWindow::setMenuBarShown);
    // Other paths change these states: an Alt tap shows the bar, and the Calendar and Tags items
    // set the panel wanted. So the checks are read again each time the menu opens. setChecked
    // emits toggled only on a change, and that change only restates what is already in force.
    connect(menu, &QMenu::aboutToShow, menuBar, [this, menuBar, panel, rendered] {
        menuBar->setChecked(menuBarShown());
        panel->setChecked(m_layout->panelWanted());
        rendered->setChecked(m_entries->showsRendered());
    });
}

void MainWindow::buildToolsMenu()
{
    QMenu* menu = m_menuBar->addMenu(QStringLiteral("&Tools"));
    menu->setObjectName(QStringLiteral("toolsMenu"));
    // Sync starts with the window's start-up.
    connect(addCommand(menu, "actionSync", QStringLiteral("&Sync…"), kSyncDialogKeys),
            &QAction::triggered, this, [this] {
                // m_syncCommands exists only once load has run startSync; before that the item
                // does nothing.
                if (m_syncCommands)
                    m_syncCommands->openDialog();
            });
    connect(addCommand(menu, "actionBackups", QStringLiteral("&Backups…")), &QAction::triggered,
            m_backupsCommand.get(), &BackupsCommand::showBackups);
    // The reminder needs nothing else of the window: it lives with its entry.
    auto* reminder = new DailyReminder(m_context, *m_tray, this);
    connect(addCommand(menu, "actionDailyReminder", QStringLiteral("Daily &Reminder…")),
            &QAction::triggered, reminder, &DailyReminder::chooseTime);
}

void MainWindow::buildHelpMenu()
{
    QMenu* menu = m_menuBar->addMenu(QStringLiteral("&Help"));
    menu->setObjectName(QStringLiteral("helpMenu"));
    connect(addCommand(menu, "actionAbout", QStringLiteral("&About Quillvane"),
                       QKeySequence(Qt::Key_F1)),
            &QAction::triggered, this, &MainWindow::showAbout);
}

void MainWindow::showAbout()
{
    // With no journal file open, the about text names the configured database path and reports the
    // version as not open.
    const QString file = m_store.isOpen() ? m_store.path() : m_paths.databasePath;
    const QString version =
        m_store.isOpen() ? QString::number(m_store.formatVersion()) : QStringLiteral("(not open)");
    m_context.messageBox(QStringLiteral("%1 %2\nKeeps private journals.\n\nJournal file: %3\n"
                                        "File format version: %4")
                             .arg(QString::fromUtf16(kProductName),
                                  QCoreApplication::applicationVersion(), file, version));
}

void MainWindow::showSidePanelPage(int page)
{
    // Setting the wanted flag re-arranges at once. If the window is still too narrow, it widens to
    // widthWithPanel, and the resize event arranges again, this time with the panel.
    m_layout->setPanelWanted(true);
    if (!m_layout->panelShown())
        resize(m_layout->widthWithPanel(), height());
    m_sidePanel->setCurrentIndex(page);
}

bool MainWindow::menuBarShown() const
{
    // isHidden, not isVisible: isVisible is false whenever the window itself is hidden, while
    // isHidden keeps the bar's own state.
    return !m_menuBar->isHidden();
}

void MainWindow::setMenuBarShown(bool shown)
{
    // An unchanged state returns at once, which keeps the View menu's resync from resizing the
    // window.
    if (shown == menuBarShown())
        return;
    // The design area keeps its size: the window grows by the menu bar.
    const int barHeight = shown ? m_menuBar->sizeHint().height() : 0;
    // The window grows by the new bar and loses the old margin. A height of 700 with no bar and a
    // 24-pixel bar gives 724; hiding the bar again gives 724 + 0 − 24 = 700.
    const int newHeight = height() + barHeight - m_layout->topMargin();
    m_menuBar->setVisible(shown);
    // The margin and the minimum change before the resize. That way the resize event arranges with
    // the new margin, and a shrinking window is not held back by the old minimum.
    m_layout->setTopMargin(barHeight);
    setMinimumSize(m_layout->designSize() + QSize(0, barHeight));
    resize(width(), newHeight);
    // Placed here as well as in resizeEvent, so the bar gets the final width and its new height
    // whether or not a resize event follows.
    m_menuBar->setGeometry(0, 0, width(), barHeight);
}
