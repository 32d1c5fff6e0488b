#include "smtp/EffectiveSecurity.h"

ConnectionSecurity effectiveSecurity(ConnectionSecurity chosen, quint16 port, bool hasLogin)
{
    using Security = ConnectionSecurity;
    if (chosen != Security::Automatic) {
        return chosen;
    }
    // RFC 8314 3.3 and RFC 6409 3.1: the submission ports say which protection the server expects.
    switch (port) {
    case 465:
        return Security::Tls;
    case 587:
        return Security::StartTls;
    default:
        // A login never goes out in clear unless the person chose None.
        return hasLogin ? Security::StartTls : Security::None;
    }
}
