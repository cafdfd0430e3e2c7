// Minimize to tray: the main window hides into the tray icon and comes back
// with a click on it.
#include "app/form1.h"
#include "tray/msystray.h"

void Form1::Form_Resize()
{
}

void Form1::cSysTray1_MouseUp(int, int)
{
    show();
    mSysTray::MinimizedToTray = false;
}
