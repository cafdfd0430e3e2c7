/*
 * A TrayBackend that records each call by name in calls and keeps the last icon, tip, shown state
 * and menu, plus every balloon, in public fields for tests to read. isAvailable feeds available(),
 * so a test can make the tray appear or vanish between steps. clickBalloonSoon makes showBalloon
 * queue balloonClicked on the event loop; it fires only once control returns there, for instance
 * while the caller waits. click emits activated as a user's click on the icon would.
 */
#pragma once

#include "gui/tray/traybackend.h"

#include <QStringList>
#include <QTimer>

// A notification area that records every call as one line of text.
class FakeTrayBackend : public TrayBackend {
    Q_OBJECT

public:
    struct Balloon {
        QString title;
        QString text;
        int timeoutMs = 0;
    };

    bool isAvailable = true;
    // When set, a shown balloon reports a click on it from the event loop.
    bool clickBalloonSoon = false;

    QStringList calls;
    QList<Balloon> balloons;
    QIcon icon;
    QString tip;
    bool shown = false;
    QMenu* menu = nullptr;

    bool available() const override { return isAvailable; }
    void add(const QIcon& newIcon, const QString& newTip) override
    {
        calls << QStringLiteral("add");
        icon = newIcon;
        tip = newTip;
        shown = true;
    }
    void setIcon(const QIcon& newIcon) override
    {
        calls << QStringLiteral("icon");
        icon = newIcon;
    }
    void setTip(const QString& newTip) override
    {
        calls << QStringLiteral("tip");
        tip = newTip;
    }
    void remove() override
    {
        calls << QStringLiteral("remove");
        shown = false;
    }
    void showBalloon(const QString& title, const QString& text, int timeoutMs) override
    {
        calls << QStringLiteral("balloon");
        balloons.append({title, text, timeoutMs});
        if (clickBalloonSoon)
            QTimer::singleShot(0, this, &TrayBackend::balloonClicked);
    }
    void clearBalloon() override { calls << QStringLiteral("clear"); }
    // setMenu records no call, like available, so calls holds only icon, tip, add, remove and
    // balloon traffic.
    void setMenu(QMenu* newMenu) override { menu = newMenu; }

    void click(QSystemTrayIcon::ActivationReason reason) { emit activated(reason); }
};
