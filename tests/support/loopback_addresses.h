// Test programs that listen on loopback each get an address of their own in 127.0.0.0/8, so tests
// running side by side never meet on the same address. Add a row for every new such program.
#pragma once

#include <QString>

namespace loopback {

// The port every test server listens on, unless a test is about the port itself: unprivileged, so
// the tests run as an ordinary user.
inline constexpr quint16 kPort = 2525;

// The SMTP client's tests.
inline constexpr const char* kSmtpScripted = "127.0.0.9";   // scripted dialogue table
inline constexpr const char* kSmtpAiosmtpd = "127.0.0.10";  // Python's aiosmtpd
inline constexpr const char* kSmtpSink = "127.0.0.11";      // Postfix's smtp-sink
inline constexpr const char* kSmtpRefused = "127.0.0.12";   // nothing ever listens here
inline constexpr const char* kSmtpDefaultPort = "127.0.0.13"; // port 25 itself (root only)
// TLS tests have 127.0.0.60 to 127.0.0.64. aiosmtpd in its STARTTLS and implicit-TLS modes:
inline constexpr const char* kTlsServers = "127.0.0.60";
inline constexpr const char* kTlsDialogue = "127.0.0.66";    // misbehaving scripted TLS servers
inline constexpr const char* kTlsRealServers = "127.0.0.67"; // the client against aiosmtpd over TLS
inline constexpr const char* kLoginDialogue = "127.0.0.68";  // scripted servers for the login
inline constexpr const char* kLoginRealServers = "127.0.0.69"; // aiosmtpd with a login
// Several recipients and international addresses have 127.0.0.80 to 127.0.0.84.
inline constexpr const char* kRecipientsScripted = "127.0.0.80"; // scripted dialogues, plain and TLS
inline constexpr const char* kRecipientsAiosmtpd = "127.0.0.81"; // aiosmtpd in clear
inline constexpr const char* kRecipientsSink = "127.0.0.82";     // smtp-sink
inline constexpr const char* kRecipientsTls = "127.0.0.83";      // aiosmtpd with STARTTLS
// The settings window has 127.0.0.90 to 127.0.0.94.
inline constexpr const char* kSettingsTls = "127.0.0.91";    // aiosmtpd with TLS and a login
// The password asked for and kept in the keyring have 127.0.0.95 to 127.0.0.99.
inline constexpr const char* kPasswordFirstSend = "127.0.0.95";  // aiosmtpd with TLS and a login
inline constexpr const char* kPasswordRefused = "127.0.0.96";    // the same, reached with a wrong password
inline constexpr const char* kPasswordNoKeyring = "127.0.0.97";  // the same, with no keyring at all
inline constexpr const char* kPasswordSettings = "127.0.0.98";   // the settings window's key (no server)
inline constexpr const char* kPasswordSilent = "127.0.0.99";     // a keyring that never answers (no server)
// Cc and Bcc have 127.0.0.150 to 127.0.0.159.
inline constexpr const char* kCopiesScripted = "127.0.0.150"; // scripted dialogues
inline constexpr const char* kCopiesAiosmtpd = "127.0.0.151"; // aiosmtpd, reached by the client
inline constexpr const char* kCopiesWindow = "127.0.0.152";   // aiosmtpd, reached from the window
inline constexpr const char* kCopiesSilent = "127.0.0.153";   // takes the connection and never greets
// Signing in with OAuth2 has 127.0.0.160 to 127.0.0.169.
inline constexpr const char* kTokenLoginDialogue = "127.0.0.160"; // scripted servers for a token's login
inline constexpr const char* kTokenLoginAiosmtpd = "127.0.0.161"; // aiosmtpd taking tokens
inline constexpr const char* kOAuthServer = "127.0.0.162";        // the tests' authorization server
inline constexpr const char* kPostfixOAuth2 = "127.0.0.163";      // the private Postfix taking tokens (root only)
inline constexpr const char* kOAuthServerForMta = "127.0.0.164";  // its authorization server
inline constexpr const char* kRefusedSignInServer =
    "127.0.0.165";                                               // the refused sign-in's authorization server
inline constexpr const char* kRefusedSignInSmtp = "127.0.0.166"; // aiosmtpd taking its tokens, the send after
// A send that signs in with OAuth2, through the real SendSession: 127.0.0.175 to 127.0.0.184.
inline constexpr const char* kSessionOAuthServer = "127.0.0.175"; // the tests' authorization server
inline constexpr const char* kSessionTokenSmtp = "127.0.0.176";   // aiosmtpd asking that server about tokens
inline constexpr const char* kSessionTokenFixed = "127.0.0.177";  // aiosmtpd that takes one fixed token only
inline constexpr const char* kSettingsSignIn = "127.0.0.178";     // the settings window's sign-in (no server)
inline constexpr const char* kIssuerA = "127.0.0.179";  // the authorization server a sign-in was saved for
inline constexpr const char* kIssuerB = "127.0.0.180";  // another one, the settings changed to afterwards
inline constexpr const char* kIssuerKey = "127.0.0.181"; // the login's key there (no server)
// The settings window's sign-in line and its sign-in on a real display: 127.0.0.215 to 127.0.0.219.
inline constexpr const char* kSignInDisplayServer = "127.0.0.215"; // the tests' authorization server
inline constexpr const char* kSignInDisplayKey = "127.0.0.216";    // the login's key there (no server)
inline constexpr const char* kSignedInLine = "127.0.0.217";        // the signed-in line's key (no server)
// OAuth2 end to end: the browser opened the program's own way, a second run reading the keyring, the
// private Postfix (root only): 127.0.0.210 to 127.0.0.214.
inline constexpr const char* kOAuth2Postfix = "127.0.0.210";              // Postfix with Dovecot taking tokens
inline constexpr const char* kOAuth2PostfixAuthorization = "127.0.0.211"; // its authorization server
// Keyboard and screen reader use have 127.0.0.205 to 127.0.0.209.
inline constexpr const char* kKeysSilent = "127.0.0.205";      // takes the connection and never greets
inline constexpr const char* kKeysAiosmtpd = "127.0.0.206";    // aiosmtpd, a send made with keys alone
inline constexpr const char* kAccessibleSilent = "127.0.0.207"; // a send started through Qt's interfaces
inline constexpr const char* kScreenReaderSilent = "127.0.0.208"; // a send started over the accessibility bus
// The compose window's end-to-end test.
inline constexpr const char* kWindowsEndToEnd = "127.0.0.20";
inline constexpr const char* kWindowsTlsEndToEnd = "127.0.0.21"; // port 465 (root only)
// Benchmarks (bench/run.sh, not a test): smtp-sink on 25, stunnel in front of it on 465, the private
// Postfix with Dovecot logins on 587.
inline constexpr const char* kBench = "127.0.0.30";
// The fault table.
inline constexpr const char* kFaultTable = "127.0.0.40";
// The private Postfix with Dovecot logins (private_mta.h): its own test. 127.0.0.71 to 127.0.0.74
// are kept for the client's tests against it.
inline constexpr const char* kPrivateMta = "127.0.0.70";
inline constexpr const char* kPostfixOpen = "127.0.0.71";  // the client: Postfix without a login
inline constexpr const char* kPostfixLogin = "127.0.0.72"; // the client: Postfix with logins
// Checking a server without logging in: 127.0.0.75 to 127.0.0.79.
inline constexpr const char* kCheckPostfix = "127.0.0.75";  // the private Postfix on 465, 587 and 25
inline constexpr const char* kCheckAiosmtpd = "127.0.0.76"; // aiosmtpd with STARTTLS and a login
inline constexpr const char* kCheckScripted = "127.0.0.77"; // scripted servers, one case at a time
inline constexpr const char* kCheckSilent = "127.0.0.78";   // take the connection and never greet
inline constexpr const char* kCheckCommand = "127.0.0.79";  // quillpost --check-server's exit codes
// Never frozen, never hanging: 127.0.0.85 to 127.0.0.89.
inline constexpr const char* kTimeLimits = "127.0.0.85";   // servers that go silent
inline constexpr const char* kNameServer = "127.0.0.86";   // the lookup tests' name server (port 53)
inline constexpr const char* kLookupServer = "127.0.0.87"; // a server a late lookup answer names
inline constexpr const char* kIpv6Fallback = "127.0.0.88"; // reached after ::1 refused
inline constexpr const char* kSlowReader = "127.0.0.89";   // takes a large message slowly

// The login's consent and password, each bound to one user on one server: 127.0.0.120 to 127.0.0.124.
inline constexpr const char* kLoginPairA = "127.0.0.120"; // scripted plain server "A"
inline constexpr const char* kLoginPairB = "127.0.0.121"; // scripted plain server "B"
inline constexpr const char* kSendSession = "127.0.0.122"; // the send session's own tables
inline constexpr const char* kSilentServer = "127.0.0.123"; // takes the connection and never greets
// The same kind of silent server for the windows' other files, which CTest may run at the same time.
inline constexpr const char* kSilentForAbout = "127.0.0.125";
inline constexpr const char* kSilentForSettings = "127.0.0.126";

// The send session's table of endings: 127.0.0.200 to 127.0.0.204.
inline constexpr const char* kSessionTable = "127.0.0.200";     // scripted servers, one connection each
inline constexpr const char* kSessionTableHeld = "127.0.0.201"; // a port held, nothing listens

// Files attached: 127.0.0.185 to 127.0.0.194.
inline constexpr const char* kAttachScripted = "127.0.0.185"; // scripted SIZE and 552 dialogues
inline constexpr const char* kAttachFault = "127.0.0.186";    // a file that changes while it is sent
inline constexpr const char* kAttachAiosmtpd = "127.0.0.187"; // aiosmtpd takes a large file
inline constexpr const char* kAttachRefused = "127.0.0.188";  // nothing listens: an unreadable file stops first
inline constexpr const char* kAttachPostfix = "127.0.0.189";  // a private Postfix with a small size limit
// The dialogue's transcript: 127.0.0.195 to 127.0.0.199.
inline constexpr const char* kTranscript = "127.0.0.195";      // scripted servers, one row at a time
inline constexpr const char* kTranscriptLarge = "127.0.0.196"; // a large message, a flood of replies
inline constexpr const char* kTranscriptWindow = "127.0.0.197"; // the Log window's live send

// "address:port", as a person types it into the server field.
inline QString withPort(const char* address, quint16 port = kPort)
{
    return QString::fromLatin1(address) + u':' + QString::number(port);
}
// The built program opened from a mailto: link sends through aiosmtpd; so does the installed package.
inline constexpr const char* kMailtoLink = "127.0.0.130";
inline constexpr const char* kInstalledPackage = "127.0.0.131";
// A link's or an option's address that reads as another, refused before connecting: nothing may
// ever reach the server listening here.
inline constexpr const char* kLinkRefused = "127.0.0.236";
// Finding a sender's settings from the address: 127.0.0.240 to 127.0.0.244.
inline constexpr const char* kDiscoveryNameServer = "127.0.0.240"; // SRV, MX and A records (port 53)
inline constexpr const char* kDiscoveryHttps = "127.0.0.241";      // the autoconfig files (port 443)
// "Find settings" in the settings window: its own name server and autoconfig server.
inline constexpr const char* kFindSettingsNameServer = "127.0.0.226"; // SRV, MX and A records (port 53)
inline constexpr const char* kFindSettingsHttps = "127.0.0.227";      // the autoconfig files (port 443)
// The compose window's first-start "Find settings": its own name server.
inline constexpr const char* kFirstStartNameServer = "127.0.0.228"; // MX records (port 53)
// "Check server" in the settings window: 127.0.0.45 to 127.0.0.47 (the good certificates name them).
inline constexpr const char* kCheckWindowAiosmtpd = "127.0.0.45"; // aiosmtpd with STARTTLS and a login
inline constexpr const char* kCheckWindowSilent = "127.0.0.46";   // takes the connection and never greets
// The error box closed with the mouse on a real display.
inline constexpr const char* kDisplay = "127.0.0.50";

} // namespace loopback
