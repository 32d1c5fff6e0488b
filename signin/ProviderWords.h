// The words a provider gives about an error in the names OAuth2 uses for them (RFC 6749 4.1.2.1,
// 5.2): "error" and "error_description". Both the browser's redirect and the token address answer
// in them, so the sign-in and its token request word them alike.
#pragma once

#include <QString>

#include <functional>

// Takes every secret that a text could hold out of it.
using Scrub = std::function<QString(QString)>;

// A text of the provider's on one line, cut to a length a box can show.
QString limitedWords(QString text);

// "error" and, where given, ": description", as the provider wrote them; scrubbed, then cut.
QString providerWords(const QString& error, const QString& description, const Scrub& scrub);
