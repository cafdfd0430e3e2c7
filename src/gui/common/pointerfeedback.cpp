#include "gui/common/pointerfeedback.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

void PointerFeedback::arrow(std::initializer_list<QWidget*> controls)
{
    for (QWidget* control : controls) {
        watch({control}, Rule::Arrow);
        if (auto* area = qobject_cast<QAbstractScrollArea*>(control))
            watch({area->viewport()}, Rule::Arrow);
    }
}

bool PointerFeedback::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove)
        apply(static_cast<QWidget*>(watched), static_cast<QMouseEvent*>(event));
    return false;
}

void PointerFeedback::watch(std::initializer_list<QWidget*> controls, Rule rule)
{
    for (QWidget* control : controls) {
        m_rules.insert(control, rule);
        // Moves with no button held reach only widgets that track the mouse.
        control->setMouseTracking(true);
        control->installEventFilter(this);
    }
}

void PointerFeedback::apply(QWidget* control, const QMouseEvent* move)
{
    switch (m_rules.value(control, Rule::Arrow)) {
    case Rule::Hand:
        m_pointer.handRule();
        break;
    case Rule::Background:
        // A move over a child control that ignored it travels on to its
        // container: that is not a move over the container's background.
        if (!control->childAt(move->position().toPoint()))
            m_pointer.arrowRule();
        break;
    case Rule::Arrow:
        m_pointer.arrowRule();
        break;
    }
}
