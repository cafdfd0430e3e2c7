/*
 * Connects the sync service to the tray icon: its tip, a menu of three disabled status lines above
 * Sync Now and Sync…, and at most one Sync dialog. Each state change of the service, and a timer
 * once a minute, runs showStatus, which refreshes the tip, the lines, Sync Now and any open
 * dialog. Closing the menu or the dialog tells the service its notices were seen.
 */
#include "gui/sync/synccommands.h"

#include "gui/sync/syncdialog.h"
#include "gui/sync/syncservice.h"
#include "gui/sync/syncstatus.h"
#include "gui/tray/csystray.h"

#include <QMenu>

namespace {

QAction* namedAction(QMenu* menu, const char* name, const QString& text = {})
{
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

// A menu stays narrow: a long line is cut there, and read whole in the
// icon's tip and in the Sync dialog.
constexpr int kMenuLineLength = 60;

void showLine(QAction* action, const QString& line)
{
    // A line over 60 characters keeps 59 and gains an ellipsis, so it is 60 long; an empty line
    // hides its action.
    action->setText(line.size() > kMenuLineLength ? line.left(kMenuLineLength - 1) + u'…' : line);
    action->setVisible(!line.isEmpty());
}

} // namespace

SyncCommands::SyncCommands(const CommandContext& context, cSysTray& tray, SyncService& sync,
                           QString journalPath)
    : m_context(context)
    , m_tray(tray)
    , m_sync(sync)
    , m_journalPath(std::move(journalPath))
{
    buildMenu();
    connect(&m_sync, &SyncService::stateChanged, this, &SyncCommands::showStatus);
    m_statusAging.setInterval(60 * 1000);
    connect(&m_statusAging, &QTimer::timeout, this, &SyncCommands::showStatus);
    m_statusAging.start();
    showStatus();
}

SyncCommands::~SyncCommands()
{
    m_tray.setMenu(nullptr);
    delete m_menu;
}

void SyncCommands::buildMenu()
{
    m_menu = new QMenu(&m_context.window);
    m_menu->setObjectName(QStringLiteral("syncMenu"));
    m_summary = namedAction(m_menu, "syncSummary");
    m_waiting = namedAction(m_menu, "syncWaiting");
    m_conflicts = namedAction(m_menu, "syncConflicts");
    // Status lines are for reading only, so they cannot be triggered.
    for (QAction* line : {m_summary, m_waiting, m_conflicts})
        line->setEnabled(false);
    m_menu->addSeparator();
    m_syncNow = namedAction(m_menu, "syncNow", QStringLiteral("Sync Now"));
    QAction* dialog = namedAction(m_menu, "syncDialog", QStringLiteral("Sync…"));
    connect(m_syncNow, &QAction::triggered, this, &SyncCommands::syncNow);
    connect(dialog, &QAction::triggered, this, &SyncCommands::openDialog);
    // Seen once the menu has been open.
    connect(m_menu, &QMenu::aboutToHide, &m_sync, &SyncService::noticesShown);
    m_tray.setMenu(m_menu);
}

void SyncCommands::showStatus()
{
    const SyncService::State& state = m_sync.state();
    const bool active = m_sync.isActive();
    m_tray.setTrayTip(SyncStatus::trayTip(state, active));
    // Without an active sync, the summary is shown only when the last run had problems; otherwise
    // the menu says plainly that the file does not sync.
    showLine(m_summary,
             active || !state.last.problems.isEmpty() ? SyncStatus::summary(state)
                                                      : QStringLiteral("This file does not sync"));
    showLine(m_waiting, SyncStatus::waitingLine(state));
    showLine(m_conflicts, SyncStatus::conflictLine(state));
    // While a sync runs, a further request would only queue another sync behind it.
    m_syncNow->setEnabled(active && !state.syncing);
    if (m_dialog)
        m_dialog->showState(state);
}

void SyncCommands::syncNow()
{
    m_sync.requestSync();
}

void SyncCommands::openDialog()
{
    // The QPointer turns null once the dialog, deleted on close, is gone, so the next call builds
    // a fresh one.
    if (!m_dialog) {
        m_dialog = new SyncDialog(m_context.prompts, m_journalPath, &m_context.window);
        m_dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The typed password is handed to the service, and a restart makes it read the new
        // settings and start its worker.
        connect(m_dialog, &SyncDialog::syncStarted, this, [this](const QString& password) {
            m_sync.setServerPassword(password);
            m_sync.restart();
        });
        connect(m_dialog, &SyncDialog::syncNowClicked, this, &SyncCommands::syncNow);
        connect(m_dialog, &QDialog::finished, &m_sync, &SyncService::noticesShown);
        m_dialog->showState(m_sync.state());
    }
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}
