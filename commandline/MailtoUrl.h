// A mailto: URL (RFC 6068) read into the fields it names: the addresses of the path and of every
// "to" field, "cc", "bcc", "subject" and "body", percent-decoded as UTF-8. Other header fields are
// ignored: a link must not be able to set headers the person never sees.
#pragma once

#include "commandline/ComposeFields.h"

#include <QString>

struct MailtoResult
{
    ComposeFields fields;
    QString error; // empty when the URL was read; otherwise why not, for a person
};

MailtoResult parseMailtoUrl(const QString& url);

// Whether the text is meant as a mailto: URL (its scheme, in any case).
bool looksLikeMailtoUrl(const QString& text);
