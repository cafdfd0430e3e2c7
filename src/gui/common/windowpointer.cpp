#include "gui/common/windowpointer.h"

#include <QGuiApplication>
#include <QWidget>

WindowPointer::~WindowPointer()
{
    if (m_code == Hourglass)
        QGuiApplication::restoreOverrideCursor();
}

void WindowPointer::set(PointerShape code)
{
    // The hourglass shows over every control, text boxes with their own I-beam
    // included: one application override for the whole busy span.
    if (code == Hourglass && m_code != Hourglass)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else if (code != Hourglass && m_code == Hourglass)
        QGuiApplication::restoreOverrideCursor();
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
