// SPDX-License-Identifier: GPL-3.0-or-later
// Font families as the machine's font configuration resolves them.
#pragma once

#include <QString>

#include <future>

namespace qb {

// The installed family that stands for `family`: the family itself when the machine has it,
// else the first of the substitutes the font configuration lists for it (metric-compatible
// aliases first, then the generic families) that is installed; empty when none is. Asks the
// configuration's substitution rules only, never sorts every installed font as a fallback search
// does, so that a missing family (a Windows font name kept in the settings) costs little.
QString InstalledFontFamilyFor(const QString &family);

// Reads the machine's font configuration (its XML files and the font caches they name) on a
// thread of its own beside the program's other work, so that whoever needs it next finds it read.
// Made after the application object (whose start sets the process's locale, which the
// configuration's parser reads), and destroyed before it: the destruction waits for the thread.
class FontConfigurationPreload
{
public:
    FontConfigurationPreload();
    ~FontConfigurationPreload();
    FontConfigurationPreload(const FontConfigurationPreload &) = delete;
    FontConfigurationPreload &operator=(const FontConfigurationPreload &) = delete;

    // Returns once the configuration a preload reads is read (at once without a preload). A
    // window calls it before it first measures text: Qt would otherwise read a second copy of the
    // configuration beside the thread's, on the GUI thread. Called on the GUI thread only.
    static void wait();

private:
    std::future<void> m_read;
};

} // namespace qb
