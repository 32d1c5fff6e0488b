// A message source over a text held whole in memory.
#pragma once

#include "message/MessageSource.h"

class StringMessageSource : public MessageSource
{
public:
    explicit StringMessageSource(QString text);

    QString read(qsizetype maxChars) override;
    void rewind() override { m_pos = 0; }
    std::optional<double> shareRead() const override
    {
        return m_text.isEmpty() ? 1.0 : double(m_pos) / double(m_text.size());
    }

private:
    QString m_text;
    qsizetype m_pos = 0;
};
