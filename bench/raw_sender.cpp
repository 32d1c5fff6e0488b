// raw_sender ADDRESS PORT BODY_FILE
// The floor for a send: the whole dialogue and message built in memory first, then written to the
// server as fast as the socket takes them with every command pipelined, and the replies read after.
// No parsing beyond finding the 221 that ends it, no encoding, no event loop. Prints
//   raw_seconds=<from the connect to the 221>
// Exit status 1 when the server does not end with 221, 2 on bad usage.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

namespace {

double now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The body is the bench's own: CR LF lines that never start with a dot, so nothing is stuffed.
std::string dialogue(const std::string& body)
{
    return "EHLO raw.example.org\r\n"
           "MAIL FROM:<ann@example.org>\r\n"
           "RCPT TO:<bob@example.net>\r\n"
           "DATA\r\n"
           "From: ann@example.org\r\n"
           "To: bob@example.net\r\n"
           "Subject: Ten mebibytes\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=us-ascii\r\n"
           "Content-Transfer-Encoding: 7bit\r\n"
           "\r\n"
        + body + ".\r\nQUIT\r\n";
}

bool writeAll(int fd, const std::string& bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

// Reads until the server's 221 line has come whole, or the connection ends.
bool readToGoodbye(int fd)
{
    std::string replies;
    char buffer[4096];
    while (true) {
        const std::size_t line = replies.rfind("\n221 ");
        if (line != std::string::npos && replies.find('\n', line + 1) != std::string::npos) {
            return true;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            std::fprintf(stderr, "raw_sender: the server ended with: %s\n", replies.c_str());
            return false;
        }
        replies.append(buffer, std::size_t(n));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ADDRESS PORT BODY_FILE\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[3], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "raw_sender: cannot read %s\n", argv[3]);
        return 2;
    }
    const std::string bytes = dialogue(std::string(std::istreambuf_iterator<char>(file), {}));

    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(std::uint16_t(std::atoi(argv[2])));
    if (inet_pton(AF_INET, argv[1], &server.sin_addr) != 1) {
        std::fprintf(stderr, "raw_sender: %s is no IPv4 address\n", argv[1]);
        return 2;
    }
    const double start = now();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        std::perror("raw_sender: connect");
        return 1;
    }
    // The sink's replies are a few hundred bytes and wait in the socket while the message goes.
    const bool ok = writeAll(fd, bytes) && readToGoodbye(fd);
    const double end = now();
    ::close(fd);
    if (!ok) {
        return 1;
    }
    std::printf("raw_seconds=%.4f\n", end - start);
    return 0;
}
