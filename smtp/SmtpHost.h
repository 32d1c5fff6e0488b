// What the SMTP client needs of the compose window. The window implements it; tests implement it too.
#pragma once

#include "smtp/StringMessageSource.h"

#include <QString>

#include <memory>

class SmtpHost
{
public:
    virtual ~SmtpHost() = default;

    virtual QString txtFromText() const = 0;
    virtual QString txtToText() const = 0;
    virtual QString txtSubjectText() const = 0;
    // The whole message, lines separated by CR LF, untrimmed.
    virtual QString txtMessageText() const = 0;
    // The same text for reading in parts. This one reads txtMessageText() whole; a host that can
    // read its message a part at a time gives a source of its own.
    virtual std::unique_ptr<MessageSource> openMessage() const
    {
        return std::make_unique<StringMessageSource>(txtMessageText());
    }

    // Shows the text at once and keeps it until the next call.
    virtual void setStatusCaption(const QString& strCaption) = 0;

    // "Send Mail" while ready, "Stop" while a send is under way.
    virtual QString cmdSendCaption() const = 0;
    virtual void setCmdSendCaption(const QString& strCaption) = 0;

    // bolEnable is a 16-bit truth value: True (-1) unlocks the input fields, False (0) locks them.
    virtual void prcEnableControls(int bolEnable) = 0;

    // With any caption but "Send Mail" it acts as a Stop press.
    virtual void cmdSend_Click() = 0;
};
