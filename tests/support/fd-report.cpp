// Reports what a program inherited from whoever started it: every open descriptor with what it leads to ("fd 3
// socket:[1234]"), then the blocked and ignored signal sets as the kernel shows them ("SigBlk:\t0000000000000000").
// To standard output, or, with a file name, into that file (written whole under a temporary name first, so that a
// reader never sees half a report).
//
//   orven-test-fd-report [OUTPUT_FILE]
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    std::string report;

    DIR* directory = ::opendir ("/proc/self/fd");
    if (directory == nullptr)
        return 1;
    const int own = ::dirfd (directory);
    while (const auto* entry = ::readdir (directory))
    {
        if (entry->d_name[0] == '.' || std::atoi (entry->d_name) == own)
            continue;
        char target[4096] = {};
        const auto link = std::string ("/proc/self/fd/") + entry->d_name;
        const auto length = ::readlink (link.c_str(), target, sizeof (target) - 1);
        report += std::string ("fd ") + entry->d_name + " " +
                  (length > 0 ? std::string (target, (size_t)length) : "?") + "\n";
    }
    ::closedir (directory);

    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("SigBlk:", 0) == 0 || line.rfind ("SigIgn:", 0) == 0)
            report += line + "\n";

    if (argc < 2)
    {
        std::fputs (report.c_str(), stdout);
        return 0;
    }

    const auto temporary = std::string (argv[1]) + ".tmp";
    {
        std::ofstream out (temporary, std::ios::binary);
        out << report;
        if (!out)
            return 1;
    }
    return std::rename (temporary.c_str(), argv[1]) == 0 ? 0 : 1;
}
