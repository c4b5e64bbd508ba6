// SPDX-License-Identifier: GPL-3.0-or-later
// Headers of the test programs, compiled once and shared by every test.
#pragma once
#ifdef __cplusplus
#include "cmake/QbPrecompiled.h"
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#endif
