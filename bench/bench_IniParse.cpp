// SPDX-License-Identifier: GPL-3.0-or-later
// Times reading a large settings document: 100,000 sections in about 10 MB, then every
// section looked up once by name.
#include "platform/IniDocument.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace qb;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int sections = argc > 1 ? std::atoi(argv[1]) : 100000;
    QByteArray text;
    text.reserve(11 << 20);
    for (int i = 0; i < sections; ++i) {
        text += "[Section number " + QByteArray::number(i) + "]\n";
        for (int k = 0; k < 3; ++k)
            text += "Key" + QByteArray::number(k) + "=" + QByteArray(20, char('a' + k)) + QByteArray::number(i) + "\n";
    }
    QElapsedTimer clock;
    clock.start();
    const std::clock_t cpu = std::clock();
    IniDocument ini;
    ini.parse(text);
    const double parseMs = double(clock.nsecsElapsed()) / 1e6;
    const double parseCpuMs = double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC;
    clock.restart();
    int found = 0;
    for (int i = 0; i < sections; ++i)
        found += ini.valueExists(QStringLiteral("SECTION NUMBER %1").arg(i), QStringLiteral("key2"));
    const double lookupMs = double(clock.nsecsElapsed()) / 1e6;
    // The processor time tells the work apart from a busy machine's waits.
    std::printf("%d sections, %lld bytes: parse %.0f ms (%.0f ms of processor time); %d lookups by name %.0f ms\n",
                sections, qlonglong(text.size()), parseMs, parseCpuMs, found, lookupMs);
    return found == sections ? 0 : 1;
}
