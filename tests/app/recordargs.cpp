// SPDX-License-Identifier: GPL-3.0-or-later
// A program for tests of launches: writes its working folder and each of its arguments, each
// followed by a zero byte, to the file named by QB_RECORD_FILE (whole, through a rename), so that
// a test sees exactly which argument list a launch produced.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    const char *out = std::getenv("QB_RECORD_FILE");
    if (!out)
        return 2;
    std::string bytes;
    char cwd[4096];
    bytes += getcwd(cwd, sizeof cwd) ? cwd : "";
    bytes += '\0';
    for (int i = 1; i < argc; ++i) {
        bytes += argv[i];
        bytes += '\0';
    }
    const std::string tmp = std::string(out) + ".part";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return 3;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return std::rename(tmp.c_str(), out) == 0 ? 0 : 4;
}
