// Keeps the library non-empty until the SMTP client lands.
namespace smtp_placeholder { int unused = 0; }
