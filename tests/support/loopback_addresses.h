// Test programs that bind port 25 each get an address of their own in 127.0.0.0/8, so tests running
// side by side never meet on the same address. Add a row for every new such program.
#pragma once

namespace loopback {

// The SMTP client's tests.
inline constexpr const char* kSmtpScripted = "127.0.0.9";   // scripted dialogue table
inline constexpr const char* kSmtpAiosmtpd = "127.0.0.10";  // Python's aiosmtpd
inline constexpr const char* kSmtpSink = "127.0.0.11";      // Postfix's smtp-sink
inline constexpr const char* kSmtpRefused = "127.0.0.12";   // nothing ever listens here
// The compose window's end-to-end test.
inline constexpr const char* kWindowsEndToEnd = "127.0.0.20";
// Benchmarks.
inline constexpr const char* kBench = "127.0.0.30";
// The fault table.
inline constexpr const char* kFaultTable = "127.0.0.40";
// The error box closed with the mouse on a real display.
inline constexpr const char* kDisplay = "127.0.0.50";

} // namespace loopback
