// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/NetworkModule.h"

#include "platform/EngineModule.h"
#include "platform/TextCatalogue.h"

namespace qb
{

namespace
{

// Gets the network module's function table by module and entry point name; the helpers below call
// through that table and turn a null one into a null client or false, while the text here tells
// the user the reason.
const CatalogueTexts NetworkModuleTexts{
    {"QBNetModuleMissing", "The network module cannot be loaded, so nothing can be fetched from or sent to "
                           "the network: %s"},
};

} // namespace

const TNetworkModule *networkModule(QString *why)
{
    return engineModuleApi<TNetworkModule>("network", "qbNetworkModule", why);
}

HttpAccess *createHttpAccess(QObject *parent, QString *why)
{
    const TNetworkModule *module = networkModule(why);
    return module ? module->createHttpAccess(parent) : nullptr;
}

bool networkSupportsTls()
{
    const TNetworkModule *module = networkModule();
    // A missing module and a missing TLS library give the same false; a caller that needs the
    // reason asks networkModule() with `why`.
    return module && module->supportsTls();
}

QString networkModuleMissingText(const QString &why)
{
    return fillTextPlaces(qbText(QStringLiteral("QBNetModuleMissing")), {why});
}

} // namespace qb
