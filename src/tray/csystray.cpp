/*
 * The setters only store the tip text and the in-tray flag.
 */
#include "tray/csystray.h"

cSysTray::cSysTray(QObject* parent)
    : QObject(parent)
{
}

cSysTray::~cSysTray() = default;

void cSysTray::setTrayTip(const QString& tip)
{
    m_tip = tip;
}

void cSysTray::setInTray(bool inTray)
{
    m_inTray = inTray;
}
