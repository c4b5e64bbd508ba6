// Media addresses: whether a text is a streaming address of a scheme the media engines play.
#pragma once

#include <QString>

namespace qb {

bool IsMediaURL(const QString &Text);

} // namespace qb
