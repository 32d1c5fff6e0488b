#include "signin/ProviderWords.h"

namespace {

// Room enough for a provider's own words about an error.
constexpr qsizetype kLongestDescription = 300;

} // namespace

QString limitedWords(QString text)
{
    text = text.simplified();
    if (text.size() > kLongestDescription) {
        text = text.left(kLongestDescription) + u'…';
    }
    return text;
}

// The provider's own words are scrubbed before they are cut to length: a cut first could split a
// secret and leave its first part where no scrubbing finds it.
QString providerWords(const QString& error, const QString& description, const Scrub& scrub)
{
    QString text = limitedWords(scrub(error));
    if (!description.trimmed().isEmpty()) {
        text += u": "_qs + limitedWords(scrub(description));
    }
    return text;
}
