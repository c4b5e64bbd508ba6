// Font families as the machine's font configuration resolves them.
#pragma once

#include <QString>

#include <thread>

namespace qb {

// The installed family that stands for `family`: the family itself when the machine has it,
// else the first of the substitutes the font configuration lists for it (metric-compatible
// aliases first, then the generic families) that is installed; empty when none is. Asks the
// configuration's substitution rules only, never sorts every installed font as a fallback search
// does, so that a missing family (a Windows font name kept in the settings) costs little.
QString InstalledFontFamilyFor(const QString &family);

// Reads the machine's font configuration (its XML files and the font caches they name) on a
// thread of its own while the program builds its window, so that the first text laid out finds it
// read. A window that measures text before the thread is done reads a copy of its own beside it,
// as it would without this: nothing waits for the thread until its destruction joins it. Made
// after the application object (whose start sets the process's locale, which the configuration's
// parser reads), and destroyed before it.
class FontConfigurationPreload
{
public:
    FontConfigurationPreload();
    ~FontConfigurationPreload();
    FontConfigurationPreload(const FontConfigurationPreload &) = delete;
    FontConfigurationPreload &operator=(const FontConfigurationPreload &) = delete;

private:
    std::thread m_thread;
};

} // namespace qb
