/*
 * Places the main window's controls by offsets from their recorded design rectangles. arrange
 * turns the window's size beyond the design size into extra width, shared between the entry column
 * and the side panel, and extra height, split between the entry list and the entry pane. Each
 * setter stores its value and re-arranges at once, and the two drag handles feed their pixel
 * deltas back into those setters through dragRow and dragColumn. The constructor reads every
 * design rectangle once, so the controls must already stand at their design places by then.
 */
#include "gui/mainwindow/growinglayout.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

DragHandle::DragHandle(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent)
    , m_orientation(orientation)
{
    setCursor(orientation == Qt::Vertical ? Qt::SplitVCursor : Qt::SplitHCursor);
}

void DragHandle::mousePressEvent(QMouseEvent* event)
{
    // Global coordinates, because arrange moves the handle itself during a drag and local ones
    // would shift with it.
    const QPoint global = event->globalPosition().toPoint();
    m_lastPosition = m_orientation == Qt::Vertical ? global.y() : global.x();
}

void DragHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint global = event->globalPosition().toPoint();
    const int position = m_orientation == Qt::Vertical ? global.y() : global.x();
    // Each report is measured from the last one, so a drag of 5 pixels and then 3 more reports 5
    // and then 3. A move that changes only the other axis reports nothing.
    const int distance = position - m_lastPosition;
    m_lastPosition = position;
    if (distance != 0)
        emit dragged(distance);
}

// The journal frame's left offset serves as the margin: it is also the gap before the side panel
// and the width of the column handle.
GrowingLayout::GrowingLayout(QWidget& window, Controls controls, QSize designSize)
    : QObject(&window)
    , m_window(window)
    , m_controls(std::move(controls))
    , m_designSize(designSize)
    , m_rowHandle(new DragHandle(Qt::Vertical, &window))
    , m_columnHandle(new DragHandle(Qt::Horizontal, &window))
    , m_margin(m_controls.journalFrame->x())
{
    m_rowHandle->setObjectName(QStringLiteral("listPaneHandle"));
    m_columnHandle->setObjectName(QStringLiteral("sidePanelHandle"));
    const QList<QWidget*> lists[] = {
        {m_controls.journalFrame, m_controls.entriesFrame, m_controls.searchFrame,
         m_controls.paneFrame},
        m_controls.wideningWithColumn,
        m_controls.growingWithList,
        m_controls.belowList,
        m_controls.rightOfSearch,
        m_controls.growingWithPane,
    };
    for (const QList<QWidget*>& list : lists) {
        for (QWidget* control : list)
            m_design.insert(control, control->geometry());
    }
    connect(m_rowHandle, &DragHandle::dragged, this, &GrowingLayout::dragRow);
    connect(m_columnHandle, &DragHandle::dragged, this, &GrowingLayout::dragColumn);
}

void GrowingLayout::setTopMargin(int margin)
{
    m_top = margin;
    arrange();
}

void GrowingLayout::setListShare(double share)
{
    m_listShare = std::clamp(share, 0.0, 1.0);
    arrange();
}

void GrowingLayout::setPanelWidth(int width)
{
    m_panelWidth = std::max(width, kMinPanelWidth);
    arrange();
}

void GrowingLayout::setPanelWanted(bool wanted)
{
    m_panelWanted = wanted;
    arrange();
}

int GrowingLayout::extraWidth() const
{
    return std::max(0, m_window.width() - m_designSize.width());
}

int GrowingLayout::extraHeight() const
{
    return std::max(0, m_window.height() - m_top - m_designSize.height());
}

bool GrowingLayout::panelShown() const
{
    // The panel needs its minimum width of room beyond the margin. For example, 300 extra pixels
    // and an 8-pixel margin leave 292, so a wanted panel shows.
    return m_panelWanted && extraWidth() - m_margin >= kMinPanelWidth;
}

int GrowingLayout::widthWithPanel() const
{
    const int needed = m_designSize.width() + m_margin + m_panelWidth;
    return std::max(m_window.width(), needed);
}

void GrowingLayout::place(QWidget* control, int dx, int dy, int dw, int dh)
{
    const QRect design = m_design.value(control);
    control->setGeometry(design.x() + dx, design.y() + dy, design.width() + dw,
                         design.height() + dh);
}

void GrowingLayout::arrange()
{
    const int extraW = extraWidth();
    const int extraH = extraHeight();
    const bool withPanel = panelShown();
    // Example: with extraW 360, margin 8 and a wanted width of 280, the panel is 280 and the
    // column gets 360 − 280 − 8 = 72. At extraW 160 the panel hides and the column takes all 160.
    const int panel = withPanel ? std::clamp(m_panelWidth, kMinPanelWidth, extraW - m_margin) : 0;
    const int column = withPanel ? extraW - panel - m_margin : extraW;
    // Rounded once, with the pane taking the rest, so the two always add up to extraH: 101 at
    // share 0.5 gives 51 and 50.
    const int listExtra = static_cast<int>(std::lround(extraH * m_listShare));
    const int paneExtra = extraH - listExtra;

    place(m_controls.journalFrame, 0, m_top, column, 0);
    place(m_controls.entriesFrame, 0, m_top, column, listExtra);
    // The search frame is a child of the entries frame, and the entries frame's m_top move already
    // carries it, so it moves down only by the list's growth.
    place(m_controls.searchFrame, 0, listExtra, column, 0);
    place(m_controls.paneFrame, 0, m_top + listExtra, column, paneExtra);
    for (QWidget* control : std::as_const(m_controls.wideningWithColumn))
        place(control, 0, 0, column, 0);
    for (QWidget* control : std::as_const(m_controls.growingWithList))
        place(control, 0, 0, column, listExtra);
    for (QWidget* control : std::as_const(m_controls.belowList))
        place(control, 0, listExtra, 0, 0);
    for (QWidget* control : std::as_const(m_controls.rightOfSearch))
        place(control, column, 0, 0, 0);
    for (QWidget* control : std::as_const(m_controls.growingWithPane))
        place(control, 0, 0, column, paneExtra);

    const QRect entries = m_controls.entriesFrame->geometry();
    // QRect::bottom() is the last row inside the frame, hence the +1; the handle fills the gap
    // between the list frame and the pane frame.
    m_rowHandle->setGeometry(entries.x(), entries.bottom() + 1, entries.width(),
                             m_controls.paneFrame->y() - entries.bottom() - 1);
    m_rowHandle->setVisible(extraH > 0);
    const int panelLeft = m_controls.journalFrame->geometry().right() + 1 + m_margin;
    m_columnHandle->setGeometry(panelLeft - m_margin, m_top, m_margin, m_window.height() - m_top);
    m_columnHandle->setVisible(withPanel);
    m_controls.sidePanel->setGeometry(panelLeft, m_top + m_margin, panel,
                                      m_window.height() - m_top - 2 * m_margin);
    m_controls.sidePanel->setVisible(withPanel);
}

void GrowingLayout::dragRow(int distance)
{
    const int extraH = extraHeight();
    if (extraH == 0)
        return;
    // Converts the drag back into a share: extraH 200, share 0.5 and a 30-pixel drag down give 130
    // / 200 = 0.65. setListShare clamps any overshoot to 0..1.
    const double listExtra = m_listShare * extraH + distance;
    setListShare(listExtra / extraH);
}

void GrowingLayout::dragColumn(int distance)
{
    const int room = extraWidth() - m_margin;
    // The panel lies right of the handle, so a drag to the right narrows it. The width is capped
    // at the room there is, and setPanelWidth still lifts it to kMinPanelWidth.
    setPanelWidth(std::min(m_panelWidth - distance, room));
}
