// The window's size and place, the shares of its room and the entry list's
// column widths, remembered per user between runs.

#include "gui/entries/entryview.h"
#include "gui/mainwindow/growinglayout.h"
#include "gui/mainwindow/mainwindow.h"

#include <QHeaderView>
#include <QSettings>
#include <QTreeView>

namespace {
// In the user's configuration folder, quillvane/window.ini.
#define WINDOW_SETTINGS(name)                                                                      \
    QSettings name(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("quillvane"),        \
                   QStringLiteral("window"))

// These keys form one "window" group; saveWindowState writes every key that restoreWindowState
// reads, so a new key has to be added to both.
const QString kGeometry = QStringLiteral("window/geometry");
const QString kMenuBar = QStringLiteral("window/menuBar");
const QString kListShare = QStringLiteral("window/listShare");
const QString kPanelWidth = QStringLiteral("window/panelWidth");
const QString kPanelWanted = QStringLiteral("window/panelWanted");
const QString kRenderedPane = QStringLiteral("window/renderedPane");
const QString kColumns = QStringLiteral("window/entryColumns");
} // namespace

void MainWindow::restoreWindowState()
{
    WINDOW_SETTINGS(settings);
    setMenuBarShown(settings.value(kMenuBar, false).toBool());
    // With no stored value, the layout's current share is read back as the default, so a first run
    // keeps the share the layout was built with.
    m_layout->setListShare(settings.value(kListShare, m_layout->listShare()).toDouble());
    m_layout->setPanelWidth(settings.value(kPanelWidth, m_layout->panelWidth()).toInt());
    m_layout->setPanelWanted(settings.value(kPanelWanted, true).toBool());
    m_entries->showRendered(settings.value(kRenderedPane, false).toBool());
    // An empty array means nothing was saved yet, so the header keeps the column widths it was
    // built with.
    const QByteArray columns = settings.value(kColumns).toByteArray();
    if (!columns.isEmpty())
        m_entryList->header()->restoreState(columns);
    // restoreGeometry gives the window its saved size and place, including a maximized state; with
    // nothing saved the window keeps its built size.
    const QByteArray geometry = settings.value(kGeometry).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

void MainWindow::saveWindowState() const
{
    WINDOW_SETTINGS(settings);
    // saveGeometry and the header's saveState give opaque byte arrays from Qt, meant to be read
    // back only by restoreGeometry and restoreState above.
    settings.setValue(kGeometry, saveGeometry());
    settings.setValue(kMenuBar, menuBarShown());
    settings.setValue(kListShare, m_layout->listShare());
    settings.setValue(kPanelWidth, m_layout->panelWidth());
    settings.setValue(kPanelWanted, m_layout->panelWanted());
    settings.setValue(kRenderedPane, m_entries->showsRendered());
    settings.setValue(kColumns, m_entryList->header()->saveState());
}
