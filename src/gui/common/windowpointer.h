#pragma once

#include <QCursor>

#include <optional>

class QWidget;

// The pointer of one window, by code: 0 the arrow, 11 the hourglass, 99 the
// window's custom image (the arrow when it has none).
class WindowPointer {
public:
    static constexpr int Default = 0;
    static constexpr int Hourglass = 11;
    static constexpr int Custom = 99;

    explicit WindowPointer(QWidget* window)
        : m_window(window)
    {
    }

    int code() const { return m_code; }
    void set(int code);
    void setCustomImage(const QCursor& cursor) { m_custom = cursor; }
    bool hasCustomImage() const { return m_custom.has_value(); }

    // The feedback rules: over a push button the hand, over plain areas the
    // arrow; neither while the window shows the hourglass.
    void handRule();
    void arrowRule();

private:
    QWidget* m_window;
    int m_code = Default;
    std::optional<QCursor> m_custom;
};

// Shows the hourglass for a scope and always puts the arrow back.
class HourglassScope {
public:
    explicit HourglassScope(WindowPointer& pointer)
        : m_pointer(pointer)
    {
        m_pointer.set(WindowPointer::Hourglass);
    }
    ~HourglassScope() { m_pointer.set(WindowPointer::Default); }
    HourglassScope(const HourglassScope&) = delete;
    HourglassScope& operator=(const HourglassScope&) = delete;

private:
    WindowPointer& m_pointer;
};
