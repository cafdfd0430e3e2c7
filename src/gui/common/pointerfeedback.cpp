#include "gui/common/pointerfeedback.h"

#include "gui/mainwindow/form1.h"
#include "gui/common/windowservices.h"
#include "gui/entries/form3.h"
#include "gui/journals/form2.h"

#include <initializer_list>
#include <QAbstractScrollArea>
#include <QEvent>
#include <QGroupBox>
#include <QHash>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeView>

namespace {

// Watches the mouse moves of a window's controls and applies each control's
// rule to the window's pointer.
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
    void arrow(std::initializer_list<QWidget*> controls)
    {
        for (QWidget* control : controls) {
            watch({control}, Rule::Arrow);
            if (auto* area = qobject_cast<QAbstractScrollArea*>(control))
                watch({area->viewport()}, Rule::Arrow);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove)
            apply(static_cast<QWidget*>(watched), static_cast<QMouseEvent*>(event));
        return false;
    }

private:
    enum class Rule { Hand, Arrow, Background };

    void watch(std::initializer_list<QWidget*> controls, Rule rule)
    {
        for (QWidget* control : controls) {
            m_rules.insert(control, rule);
            // Moves with no button held reach only widgets that track the mouse.
            control->setMouseTracking(true);
            control->installEventFilter(this);
        }
    }

    void apply(QWidget* control, const QMouseEvent* move)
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

    WindowPointer& m_pointer;
    QHash<const QWidget*, Rule> m_rules;
};

} // namespace

void installPointerFeedback(Form1& window)
{
    auto* feedback = new PointerFeedback(window, window.mousePointer());
    feedback->hand({window.PushButton1, window.PushButton2, window.PushButton3, window.PushButton4,
                    window.PushButton5, window.PushButton6, window.PushButton7, window.PushButton8,
                    window.PushButton9, window.PushButton10});
    feedback->background({&window, window.Frame1, window.Frame2, window.Frame3, window.Frame4});
    feedback->arrow({window.Text1, window.txtJournal, window.ListView1});
}

void installPointerFeedback(Form2& window)
{
    auto* feedback = new PointerFeedback(window, window.mousePointer());
    feedback->hand({window.PushButton1, window.PushButton2});
    feedback->background({&window});
    feedback->arrow({window.Text1, window.Text2});
}

void installPointerFeedback(Form3& window)
{
    auto* feedback = new PointerFeedback(window, window.mousePointer());
    feedback->hand({window.PushButton1, window.PushButton2});
    feedback->background({&window});
    feedback->arrow({window.Text1});
}
