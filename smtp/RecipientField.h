// The field a recipient was typed in. Every one goes into the envelope; To and Cc are shown in the
// header, Bcc in no header at all (RFC 5322 3.6.3).
#pragma once

enum class RecipientField {
    To,
    Cc,
    Bcc,
};
