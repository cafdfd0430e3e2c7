#pragma once

#include <memory>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

class TrayBackend;

// The tray icon of the main window: one icon with a tooltip in the
// notification area, a balloon message at it, and the icon's clicks as the
// events MouseDown, MouseUp and MouseDblClick (button 1 left, 2 right, id 0).
class cSysTray : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool InTray READ inTray WRITE setInTray NOTIFY inTrayChanged)
    Q_PROPERTY(QString TrayTip READ trayTip WRITE setTrayTip NOTIFY trayTipChanged)
    Q_PROPERTY(QIcon TrayIcon READ trayIcon WRITE setTrayIcon NOTIFY trayIconChanged)

public:
    // Longest texts the notification area takes.
    static constexpr int MaxTipLength = 127;
    static constexpr int MaxBalloonTitleLength = 63;
    static constexpr int MaxBalloonTextLength = 255;
    // The balloon's time-out when the caller gives none.
    static constexpr int DefaultBalloonTimeoutMs = 10000;

    explicit cSysTray(QObject* parent = nullptr);
    ~cSysTray() override;

    // Moves the icon to another notification area (tests use a fake one). An
    // icon in the tray is taken out of the old one and put into the new one.
    void setBackend(std::unique_ptr<TrayBackend> backend);
    // Whether a notification area is there to show the icon.
    bool trayAvailable() const;

    // The menu a right click on the icon opens, kept across backends; the
    // caller owns it.
    void setMenu(QMenu* menu);
    QMenu* menu() const { return m_menu; }

    // A null icon, or one that gives no picture, keeps the current icon.
    void setTrayIcon(const QIcon& icon);
    QIcon trayIcon() const { return m_icon; }
    void setTrayTip(const QString& tip);
    QString trayTip() const { return m_tip; }
    void setInTray(bool inTray);
    bool inTray() const { return m_inTray; }

    // Shows a balloon at the icon. showTimer > 0: waits up to that many
    // seconds, running the event loop, until the balloon is clicked, and clears
    // it if it is still up then. showOnce: at most one such balloon per control.
    void ShowBalloon(const QString& tip, const QString& title, int showTimer = 0,
                     bool showOnce = false);
    bool balloonShowing() const { return m_balloonShowing; }

signals:
    // Never raised: Qt reports no pointer movement over a tray icon.
    void MouseMove(int id);
    void MouseDown(int button, int id);
    void MouseUp(int button, int id);
    void MouseDblClick(int button, int id);

    void inTrayChanged(bool inTray);
    void trayTipChanged(const QString& tip);
    void trayIconChanged(const QIcon& icon);
    void balloonClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectBackend();
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    // MouseUp is raised when that button is released.
    void awaitRelease(Qt::MouseButton button);
    void onBalloonClicked();
    void waitForBalloon(int seconds);

    static constexpr int m_iconId = 0;
    bool m_inTray = false;
    bool m_added = false;
    bool m_balloonShowing = false;
    int m_onceCount = 0;
    Qt::MouseButton m_awaitedRelease = Qt::NoButton;
    QString m_tip = QStringLiteral("Telnet Server");
    QIcon m_icon;
    QPointer<QMenu> m_menu;
    std::unique_ptr<TrayBackend> m_backend;
};
