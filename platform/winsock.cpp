// Placeholder bodies; the socket layer replaces them.
#include "platform/real_api.h"

namespace win32 {

int RealApi::WSAStartup(std::uint16_t, WSADATA*) { return 0; }
SOCKET RealApi::socket(int, int, int) { return INVALID_SOCKET; }
int RealApi::connect(SOCKET, const sockaddr_in*, int) { return SOCKET_ERROR; }
int RealApi::WSAAsyncSelect(SOCKET, HWND, UINT, LONG) { return SOCKET_ERROR; }
int RealApi::recv(SOCKET, char*, int, int) { return SOCKET_ERROR; }
int RealApi::send(SOCKET, const char*, int, int) { return SOCKET_ERROR; }
int RealApi::closesocket(SOCKET) { return SOCKET_ERROR; }
const HOSTENT* RealApi::gethostbyname(const char*) { return nullptr; }
std::uint32_t RealApi::inet_addr(const char*) { return INADDR_NONE; }
std::uint16_t RealApi::htons(std::uint16_t v) { return static_cast<std::uint16_t>((v << 8) | (v >> 8)); }
int RealApi::WSAGetLastError() { return 0; }

} // namespace win32
