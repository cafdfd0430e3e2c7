#pragma once

#include <QCursor>

#include <optional>

class QWidget;

// The pointer of one window. The codes are those the program's design names:
// 0 the arrow, 11 the hourglass, 99 the window's custom image (the arrow when it
// has none).
enum class PointerShape {
    Default = 0,
    Hourglass = 11,
    Custom = 99,
};

class WindowPointer {
public:
    static constexpr PointerShape Default = PointerShape::Default;
    static constexpr PointerShape Hourglass = PointerShape::Hourglass;
    static constexpr PointerShape Custom = PointerShape::Custom;

    explicit WindowPointer(QWidget* window)
        : m_window(window)
    {
    }
    ~WindowPointer();
    WindowPointer(const WindowPointer&) = delete;
    WindowPointer& operator=(const WindowPointer&) = delete;

    PointerShape code() const { return m_code; }
    void set(PointerShape code);
    void setCustomImage(const QCursor& cursor) { m_custom = cursor; }
    bool hasCustomImage() const { return m_custom.has_value(); }

    // The feedback rules: over a push button the hand, over plain areas the
    // arrow; neither while the window shows the hourglass.
    void handRule();
    void arrowRule();

private:
    QWidget* m_window;
    PointerShape m_code = Default;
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
