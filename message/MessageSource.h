// The message text, read in parts: the parts joined are exactly the text the host's
// txtMessageText() gives (lines separated by CR LF). A large message can then be read over many
// turns of the event loop instead of in one go.
#pragma once

#include <QString>

#include <optional>

class MessageSource
{
public:
    virtual ~MessageSource() = default;

    // The next part, about maxChars characters long (maxChars > 0); empty once the text is all
    // read. A part may end anywhere but inside a surrogate pair.
    virtual QString read(qsizetype maxChars) = 0;
    // Back to the start, for a second pass over the same text.
    virtual void rewind() = 0;
    // Whether every line of the text is ASCII and at most 998 octets, where the source knows it
    // already (it keeps it current as the text changes); the encoder then names the transfer
    // encoding at once and sends the body as it reads it. Empty: the encoder scans for it.
    virtual std::optional<bool> fitsSevenBit() const { return std::nullopt; }
    // How much of the text the reads since the last rewind have covered, from 0 to 1, where the
    // source can say; it measures the progress of a send.
    virtual std::optional<double> shareRead() const { return std::nullopt; }
};
