// Collations standing in for the logical and the plain string comparisons of the desktop.
#include "platform/StringOrder.h"

#include "platform/FileName.h"

#include <QLocale>

namespace qb {

namespace {

QLocale userLocale(bool needsRules)
{
    const QLocale system = QLocale::system();
    if (needsRules && (system.language() == QLocale::C || system.name() == QLatin1String("C")))
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return system;
}

int sign(int v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

} // namespace

QCollator logicalCollator()
{
    QCollator c(userLocale(true));
    c.setNumericMode(true);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

QCollator localeCollator()
{
    QCollator c(userLocale(false));
    c.setCaseSensitivity(Qt::CaseSensitive);
    return c;
}

int compareLogical(const QString &a, const QString &b)
{
    thread_local const QCollator collator = logicalCollator();
    return sign(collator.compare(a, b));
}

int compareLocale(const QString &a, const QString &b)
{
    thread_local const QCollator collator = localeCollator();
    return sign(collator.compare(a, b));
}

int compareNameBytes(const QString &a, const QString &b)
{
    const QByteArray ba = fileNameToBytes(a), bb = fileNameToBytes(b);
    return sign(ba.compare(bb));
}

} // namespace qb
