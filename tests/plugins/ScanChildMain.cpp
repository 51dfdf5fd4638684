/*  A small stand-in for the program's own executable in the plug-in tests:
    it runs the real scan child for "--scan-vst3 <bundle> <result>", and with
    "--report-descriptors <file>" writes what it was given as standard handles
    and which other descriptors it inherited, one line each; with
    "--report-executable <file>" it writes the path it found for itself. */
#include "plugins/ScanChild.h"

#include <cstring>
#include <fstream>
#include <string>
#include <dirent.h>
#include <unistd.h>

int main (int argc, char* argv[])
{
    vn::runScanChildIfRequested (argc, argv);

    if (argc == 3 && std::strcmp (argv[1], "--report-descriptors") == 0)
    {
        std::ofstream out (argv[2]);
        if (auto* dir = ::opendir ("/proc/self/fd"))
        {
            while (auto* entry = ::readdir (dir))
            {
                if (entry->d_name[0] == '.')
                    continue;

                const std::string link = std::string ("/proc/self/fd/") + entry->d_name;
                char target[4096] = {};
                const auto length = ::readlink (link.c_str(), target, sizeof (target) - 1);
                out << entry->d_name << " " << (length > 0 ? std::string (target, (size_t) length) : std::string ("?")) << "\n";
            }
            ::closedir (dir);
        }
        return 0;
    }

    if (argc == 3 && std::strcmp (argv[1], "--report-executable") == 0)
    {
        std::ofstream out (argv[2]);
        out << vn::findOwnExecutableFile();
        return 0;
    }

    return 2;
}
