#pragma once

#include "gui/common/windowpointer.h"

#include <QHash>
#include <QObject>
#include <QWidget>

#include <initializer_list>

class QMouseEvent;

// Pointer feedback of one window: watches the mouse moves of its controls and
// applies each control's rule to the window's pointer: the hand over push
// buttons, the arrow over the background, frames, text boxes and lists,
// neither while the window shows the hourglass. Other controls leave the
// pointer as it is. Owned by the window.
class PointerFeedback : public QObject {
public:
    PointerFeedback(QWidget& window, WindowPointer& pointer)
        : QObject(&window)
        , m_pointer(pointer)
    {
    }

    void hand(std::initializer_list<QWidget*> controls) { watch(controls, Rule::Hand); }
    // The window and its frames: only their own background counts, not the
    // controls on them.
    void background(std::initializer_list<QWidget*> areas) { watch(areas, Rule::Background); }
    // Text boxes and lists, with their scrolling viewport.
    void arrow(std::initializer_list<QWidget*> controls);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Rule { Hand, Arrow, Background };

    void watch(std::initializer_list<QWidget*> controls, Rule rule);
    void apply(QWidget* control, const QMouseEvent* move);

    WindowPointer& m_pointer;
    QHash<const QWidget*, Rule> m_rules;
};
