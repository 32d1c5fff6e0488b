// A windowless text label drawn on its container, below every windowed control.
#pragma once

#include "platform/forms/control.h"

namespace forms {

class Label : public Control
{
    Q_OBJECT

public:
    enum AlignmentConstants { LeftJustify = 0, RightJustify = 1, Center = 2 };

    explicit Label(QWidget* parent);

    QString Caption() const { return m_caption; }
    void setCaption(const QString& caption);
    int Alignment() const { return m_alignment; }
    void setAlignment(int alignment);
    // With AutoSize on, the label's width and height follow its text and font.
    bool AutoSize() const { return m_autoSize; }
    void setAutoSize(bool on);
    // 0 transparent, 1 opaque.
    int BackStyle() const { return m_backStyle; }
    void setBackStyle(int style);
    std::uint32_t BackColor() const { return m_backColor; }
    void setBackColor(std::uint32_t colour);
    std::uint32_t ForeColor() const { return m_foreColor; }
    void setForeColor(std::uint32_t colour);
    // 0 none, 1 a single line.
    int BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(int style);
    // Where the caption's baseline lies, in pixels from the label's top, so that a label can read
    // on the same line as a field beside it without moving; -1 (the default) puts the text at the top.
    int TextBaseline() const { return m_textBaseline; }
    void setTextBaseline(int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitToText();

    QString m_caption;
    int m_alignment = LeftJustify;
    bool m_autoSize = false;
    int m_backStyle = 1;
    std::uint32_t m_backColor = kSysButtonFace;
    std::uint32_t m_foreColor = kSysButtonText;
    int m_borderStyle = 0;
    int m_textBaseline = -1;
};

} // namespace forms
