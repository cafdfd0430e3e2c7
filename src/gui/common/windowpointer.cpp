#include "gui/common/windowpointer.h"

#include <QWidget>

void WindowPointer::set(PointerShape code)
{
    m_code = code;
    if (!m_window)
        return;
    switch (code) {
    case Hourglass:
        m_window->setCursor(Qt::WaitCursor);
        break;
    case Custom:
        if (m_custom)
            m_window->setCursor(*m_custom);
        else
            m_window->unsetCursor();
        break;
    default:
        m_window->unsetCursor();
        break;
    }
}

void WindowPointer::handRule()
{
    if (m_code != Hourglass)
        set(Custom);
}

void WindowPointer::arrowRule()
{
    if (m_code != Hourglass)
        set(Default);
}
