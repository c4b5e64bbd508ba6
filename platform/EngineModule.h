// SPDX-License-Identifier: GPL-3.0-or-later
// Optional engines (media, PDF pages, the digest libraries) are built as modules beside the
// program and loaded the first time they are asked for, so that a start which never needs them
// does not pay for loading their libraries.
//
// A module exports, beside its entry point, the version of the interface it was built with
// (QB_MODULE_INTERFACE in the module's source): a module left beside the program by another
// build is refused, with the reason, before anything of it is called. Each interface table
// declares `static constexpr unsigned InterfaceVersion`, raised whenever its members change.
#pragma once

#include <QString>
#include <QtGlobal>

namespace qb {

// The module `name` (file "libqb_<name>.so" in the program folder, else in
// <prefix>/lib/quillbarrow/ of an installed build), loaded once, and the address of its entry
// point `symbol`. Null when the module or the symbol is missing; `why` then says which and why.
// Thread-safe; a module stays loaded until the program ends.
void *engineModuleSymbol(const char *name, const char *symbol, QString *why = nullptr);

// What the program and a module agree on for the interface table `Api`: its version and size.
template<class Api>
constexpr quint64 moduleInterfaceStamp()
{
    return (quint64(Api::InterfaceVersion) << 32) | quint64(sizeof(Api));
}

// Whether module `name` was built with the interface whose stamp is `expected`; `why` says why
// not (a module without a stamp, or with another one, is of another build).
bool engineModuleMatches(const char *name, quint64 expected, QString *why = nullptr);

// The module's interface table: its entry point `symbol` is a `const Api *()` function, called
// only when the module's interface is this program's. Null, with `why`, when the module is
// missing or of another build, or when its entry point gives no table.
template<class Api>
const Api *engineModuleApi(const char *name, const char *symbol, QString *why = nullptr)
{
    if (!engineModuleMatches(name, moduleInterfaceStamp<Api>(), why))
        return nullptr;
    using Entry = const Api *(*)();
    auto entry = reinterpret_cast<Entry>(engineModuleSymbol(name, symbol, why));
    if (!entry)
        return nullptr;
    const Api *api = entry();
    if (!api && why)
        *why = QStringLiteral("the entry point %2 of %1 gave no interface").arg(QLatin1String(name), QLatin1String(symbol));
    return api;
}

} // namespace qb

// Exports the version of the interface `Api` the module is built with (one line in the module's
// source, beside its entry point).
#define QB_MODULE_INTERFACE(Api)                                                                                      \
    extern "C" Q_DECL_EXPORT quint64 qbModuleInterfaceStamp() { return qb::moduleInterfaceStamp<Api>(); }
