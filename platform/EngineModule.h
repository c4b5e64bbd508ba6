// Optional engines (media, PDF pages, the digest libraries) are built as modules beside the
// program and loaded the first time they are asked for, so that a start which never needs them
// does not pay for loading their libraries.
#pragma once

#include <QString>

namespace qb {

// The module `name` (file "libqb_<name>.so" in the program folder, else in
// <prefix>/lib/quillbarrow/ of an installed build), loaded once, and the address of its entry
// point `symbol`. Null when the module or the symbol is missing; `why` then says which and why.
// Thread-safe; a module stays loaded until the program ends.
void *engineModuleSymbol(const char *name, const char *symbol, QString *why = nullptr);

// The module's interface table: its entry point `symbol` is a `const Api *()` function.
template<class Api>
const Api *engineModuleApi(const char *name, const char *symbol, QString *why = nullptr)
{
    using Entry = const Api *(*)();
    auto entry = reinterpret_cast<Entry>(engineModuleSymbol(name, symbol, why));
    return entry ? entry() : nullptr;
}

} // namespace qb
