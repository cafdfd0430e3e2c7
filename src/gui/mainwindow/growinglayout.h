#pragma once

#include <QHash>
#include <QObject>
#include <QRect>
#include <QWidget>

// A thin bar between two areas of the window that the user drags to share
// the room between them.
class DragHandle : public QWidget {
    Q_OBJECT

public:
    DragHandle(Qt::Orientation orientation, QWidget* parent);

signals:
    // How far the bar was dragged since the last report, in pixels along its
    // direction of movement.
    void dragged(int distance);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    Qt::Orientation m_orientation;
    int m_lastPosition = 0;
};

// The main window's controls, placed by their design rectangles. At the
// design size every control stands at its design place; a larger window gives
// its extra width to the entry column (and to the side panel beside it, while
// that shows) and its extra height to the entry list and the entry pane, in a
// share the user drags. The menu bar, while shown, sits above the design area.
class GrowingLayout : public QObject {
    Q_OBJECT

public:
    struct Controls {
        QWidget* journalFrame;
        QWidget* entriesFrame;
        QWidget* searchFrame;
        QWidget* paneFrame;
        QList<QWidget*> wideningWithColumn; // grow with the column's width
        QList<QWidget*> growingWithList; // grow with the list's height too
        QList<QWidget*> belowList; // move down as the list grows
        QList<QWidget*> rightOfSearch; // move right as the column widens
        QList<QWidget*> growingWithPane; // grow with the pane's height too
        QWidget* sidePanel;
    };

    // Takes the controls' present geometry as their design places.
    GrowingLayout(QWidget& window, Controls controls, QSize designSize);

    QSize designSize() const { return m_designSize; }
    // Room above the design area (the menu bar's height, or nothing).
    void setTopMargin(int margin);
    int topMargin() const { return m_top; }
    void arrange();

    // The share of the extra height the entry list gets, 0 to 1.
    double listShare() const { return m_listShare; }
    void setListShare(double share);
    int panelWidth() const { return m_panelWidth; }
    void setPanelWidth(int width);
    // Whether the side panel shows when there is room for it.
    bool panelWanted() const { return m_panelWanted; }
    void setPanelWanted(bool wanted);
    // The width the window needs for the side panel at its present width.
    int widthWithPanel() const;
    bool panelShown() const;

    static constexpr int kMinPanelWidth = 220;

private:
    void place(QWidget* control, int dx, int dy, int dw, int dh);
    void dragRow(int distance);
    void dragColumn(int distance);
    int extraWidth() const;
    int extraHeight() const;

    QWidget& m_window;
    Controls m_controls;
    QSize m_designSize;
    QHash<QWidget*, QRect> m_design;
    DragHandle* m_rowHandle;
    DragHandle* m_columnHandle;
    int m_top = 0;
    int m_margin; // between the frames and the window's edge
    double m_listShare = 0.5;
    int m_panelWidth = 280;
    bool m_panelWanted = true;
};
