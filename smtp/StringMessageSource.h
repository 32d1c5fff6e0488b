// A message source over a text held whole in memory.
#pragma once

#include "smtp/MessageSource.h"

class StringMessageSource : public MessageSource
{
public:
    explicit StringMessageSource(QString text);

    QString read(qsizetype maxChars) override;
    void rewind() override { m_pos = 0; }

private:
    QString m_text;
    qsizetype m_pos = 0;
};
