// Runs a test case inside a private mount namespace, with files of the test's own bound over
// /etc/resolv.conf and /etc/hosts, so the program's name lookups go to a name server of the test's
// own without touching the machine's set-up. (RES_OPTIONS and LOCALDOMAIN cannot name a server.)
//
//     TEST(Lookup, Something)
//     {
//         if (!PrivateNamespace::enter({resolvConf, hosts})) {
//             return; // this process only ran the case in a child and reported its result
//         }
//         ... the case, inside the namespace ...
//     }
//
// The test's process starts the same program again for just this case under unshare(1): as root
// `unshare -m --propagation private`, otherwise `unshare -Urnm` with the loopback interface brought
// up. The child's result becomes the case's: passed, failed with the child's output, or skipped with
// its reason. Where unshare is refused the case is skipped, saying so.
#pragma once

#include <QByteArray>

class PrivateNamespace
{
public:
    struct Files
    {
        QByteArray resolvConf; // empty: the machine's stays
        QByteArray hosts;      // empty: the machine's stays
        // The child is stopped and the case fails when it has not ended by then.
        int timeoutMs = 120000;
    };

    // True inside the namespace, once the files are in place; false in the test's own process.
    static bool enter(const Files& files);

private:
    static void runChild(const Files& files);
    static void bindFiles();
};
