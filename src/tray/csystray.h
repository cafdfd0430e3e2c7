/*
 * Declares a QObject that holds a tray tip text, which defaults to "Telnet Server", and a flag for
 * whether the window is in the tray. It announces mouse releases through MouseUp with a button and
 * an id.
 */
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

// The tray icon of the main window.
class cSysTray : public QObject {
    Q_OBJECT

public:
    explicit cSysTray(QObject* parent = nullptr);
    ~cSysTray() override;

    void setTrayTip(const QString& tip);
    QString trayTip() const { return m_tip; }
    void setInTray(bool inTray);
    bool inTray() const { return m_inTray; }

signals:
    void MouseUp(int button, int id);

private:
    QString m_tip = QStringLiteral("Telnet Server");
    bool m_inTray = false;
};
