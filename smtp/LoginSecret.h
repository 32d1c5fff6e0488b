// What a login's secret is: a password, or an OAuth2 bearer token (RFC 6750). Each has mechanisms of
// its own and never borrows the other's: a token sent as a password, or a password as a token, would
// go to the server in a form it cannot check and tell it something it has no use for.
#pragma once

enum class LoginSecret {
    Password,
    BearerToken,
};
