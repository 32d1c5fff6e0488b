#include "commandline/MailtoUrl.h"

#include <QStringDecoder>

#include <optional>

namespace {

const QString kScheme = QStringLiteral("mailto:");

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9') {
        return c.unicode() - u'0';
    }
    const QChar lower = c.toLower();
    if (lower >= u'a' && lower <= u'f') {
        return lower.unicode() - u'a' + 10;
    }
    return -1;
}

// Percent-decodes one part of the URL as UTF-8; nullopt (with `error` set) for a "%" not followed by
// two hex digits or bytes that are not UTF-8. A "+" stays a plus sign: mailto: is not a form.
std::optional<QString> decoded(QStringView part, QString* error)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < part.size(); ++i) {
        const QChar c = part[i];
        if (c != u'%') {
            bytes += QString(c).toUtf8();
            continue;
        }
        const int high = i + 2 < part.size() ? hexValue(part[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(part[i + 2]) : -1;
        if (low < 0) {
            *error = QStringLiteral("\"%1\" is not a percent escape (a % needs two hex digits after it)")
                         .arg(part.mid(i, 3).toString());
            return std::nullopt;
        }
        bytes += char(high * 16 + low);
        i += 2;
    }
    QStringDecoder toUtf16(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = toUtf16(bytes);
    if (toUtf16.hasError()) {
        *error = QStringLiteral("\"%1\" does not decode as UTF-8").arg(part.toString());
        return std::nullopt;
    }
    return text;
}

// Splits an address list at its literal commas (a comma inside an address arrives as %2C), then
// decodes each address.
bool appendAddresses(QStringView list, QStringList& out, QString* error)
{
    for (QStringView raw : list.split(u',')) {
        const std::optional<QString> address = decoded(raw, error);
        if (!address) {
            return false;
        }
        const QString trimmed = address->trimmed();
        if (!trimmed.isEmpty()) {
            out.append(trimmed);
        }
    }
    return true;
}

// RFC 6068 ends lines with %0D%0A; the message box writes "\n".
QString withLineFeeds(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

bool looksLikeMailtoUrl(const QString& text)
{
    return text.startsWith(kScheme, Qt::CaseInsensitive);
}

MailtoResult parseMailtoUrl(const QString& url)
{
    MailtoResult result;
    const auto fail = [&](const QString& why) {
        result.fields = {};
        result.error = QStringLiteral("The mailto: link \"%1\" cannot be read: %2.").arg(url, why);
        return result;
    };
    if (!looksLikeMailtoUrl(url)) {
        return fail(QStringLiteral("it does not start with mailto:"));
    }
    if (url.contains(u'#')) {
        return fail(QStringLiteral("a mailto: link has no fragment (\"#\" must be written %23)"));
    }
    for (QChar c : url) {
        if (c.unicode() < 0x20 || c.isSpace()) {
            return fail(QStringLiteral("it holds a space or control character (write them as %20, %0A)"));
        }
    }
    const QStringView rest = QStringView(url).mid(kScheme.size());
    const qsizetype question = rest.indexOf(u'?');
    const QStringView path = question < 0 ? rest : rest.left(question);
    QString why;
    if (!appendAddresses(path, result.fields.to, &why)) {
        return fail(why);
    }
    if (question < 0) {
        return result;
    }
    for (QStringView field : rest.mid(question + 1).split(u'&')) {
        if (field.isEmpty()) {
            continue; // "?&subject=x" and a trailing "&" do no harm
        }
        const qsizetype equals = field.indexOf(u'=');
        if (equals <= 0) {
            return fail(QStringLiteral("\"%1\" is not a name=value field").arg(field.toString()));
        }
        const std::optional<QString> name = decoded(field.left(equals), &why);
        if (!name) {
            return fail(why);
        }
        const QStringView value = field.mid(equals + 1);
        const QString key = name->toLower();
        if (key == u"to" || key == u"cc" || key == u"bcc") {
            QStringList& list = key == u"to" ? result.fields.to
                                : key == u"cc" ? result.fields.cc
                                               : result.fields.bcc;
            if (!appendAddresses(value, list, &why)) {
                return fail(why);
            }
        } else if (key == u"subject" || key == u"body") {
            const std::optional<QString> text = decoded(value, &why);
            if (!text) {
                return fail(why);
            }
            std::optional<QString>& slot = key == u"subject" ? result.fields.subject : result.fields.body;
            // The first of a repeated field counts, as it does for a header a reader shows.
            if (!slot) {
                slot = key == u"body" ? withLineFeeds(*text) : *text;
            }
        }
        // Any other header (In-Reply-To, Keywords, ...) is left out on purpose.
    }
    return result;
}
