// A windowless rectangle drawn on its container, below every windowed control. It takes no mouse
// input: presses on it reach the container.
#pragma once

#include "platform/forms/control.h"

namespace forms {

class Shape : public Control
{
    Q_OBJECT

public:
    explicit Shape(QWidget* parent);

    std::uint32_t BorderColor() const { return m_borderColor; }
    void setBorderColor(std::uint32_t colour);
    // In pixels, drawn inside the shape's bounds.
    int BorderWidth() const { return m_borderWidth; }
    void setBorderWidth(int pixels);
    // 0 transparent (no outline), 1 solid, 2 dash, 3 dot, 4 dash-dot, 5 dash-dot-dot, 6 inside solid.
    int BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(int style);
    // 0 transparent, 1 opaque (filled with BackColor).
    int BackStyle() const { return m_backStyle; }
    void setBackStyle(int style);
    std::uint32_t BackColor() const { return m_backColor; }
    void setBackColor(std::uint32_t colour);
    // 0 solid fill in FillColor, 1 transparent.
    int FillStyle() const { return m_fillStyle; }
    void setFillStyle(int style);
    std::uint32_t FillColor() const { return m_fillColor; }
    void setFillColor(std::uint32_t colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::uint32_t m_borderColor = kSysWindowText;
    int m_borderWidth = 1;
    int m_borderStyle = 1;
    int m_backStyle = 0;
    std::uint32_t m_backColor = kSysWindow;
    int m_fillStyle = 1;
    std::uint32_t m_fillColor = 0x00000000u;
};

} // namespace forms
