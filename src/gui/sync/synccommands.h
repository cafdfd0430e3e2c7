#pragma once

#include "gui/common/commandcontext.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class QAction;
class QMenu;
class SyncDialog;
class SyncService;
class cSysTray;

// Sync as the user reaches it: the status in the tray icon's tip and at the
// top of its menu, with "Sync Now" and "Sync…" below, and the Sync dialog.
// Conflicts are told until the menu or the dialog has shown them.
class SyncCommands : public QObject {
    Q_OBJECT

public:
    SyncCommands(const CommandContext& context, cSysTray& tray, SyncService& sync,
                 QString journalPath);
    ~SyncCommands() override;

    void openDialog();
    void syncNow();
    // The tray icon's menu ("syncMenu").
    QMenu* menu() const { return m_menu; }

private:
    void buildMenu();
    void showStatus();

    const CommandContext& m_context;
    cSysTray& m_tray;
    SyncService& m_sync;
    QString m_journalPath;
    QMenu* m_menu = nullptr; // owned by the window
    QAction* m_summary = nullptr;
    QAction* m_waiting = nullptr;
    QAction* m_conflicts = nullptr;
    QAction* m_syncNow = nullptr;
    QPointer<SyncDialog> m_dialog;
    // The status says how long ago the last sync was: read again each minute.
    QTimer m_statusAging;
};
