#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

class QMenu;

// What the tray control needs from a notification area: one icon with its
// tooltip, a balloon at it, and the icon's clicks back as signals.
class TrayBackend : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether a notification area is there to hold the icon right now.
    virtual bool available() const = 0;
    virtual void add(const QIcon& icon, const QString& tip) = 0;
    virtual void setIcon(const QIcon& icon) = 0;
    virtual void setTip(const QString& tip) = 0;
    virtual void remove() = 0;
    // timeoutMs > 0.
    virtual void showBalloon(const QString& title, const QString& text, int timeoutMs) = 0;
    virtual void clearBalloon() = 0;
    // The menu a right click on the icon opens; null for none.
    virtual void setMenu(QMenu* menu) = 0;

signals:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void balloonClicked();
};

// The notification area as Qt offers it.
class QtTrayBackend : public TrayBackend {
    Q_OBJECT

public:
    explicit QtTrayBackend(QObject* parent = nullptr);

    bool available() const override;
    void add(const QIcon& icon, const QString& tip) override;
    void setIcon(const QIcon& icon) override;
    void setTip(const QString& tip) override;
    void remove() override;
    void showBalloon(const QString& title, const QString& text, int timeoutMs) override;
    void clearBalloon() override;
    void setMenu(QMenu* menu) override;

private:
    QSystemTrayIcon* m_icon;
};
