// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry: one executable in five roles, chosen by the first argument.
#include "app/ProgramEntry.h"

int main(int argc, char **argv)
{
    return qb::ProgramEntry(argc, argv);
}
