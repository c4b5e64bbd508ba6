// SPDX-License-Identifier: GPL-3.0-or-later
// The program's single-instance class: instances of the same product version find each other.
#pragma once

#include "common/USingleInst.h"

namespace qb {

class TMySingleInst : public TSingleInst
{
    Q_OBJECT
public:
    static constexpr quint32 CopyDataID = 0xF17E704A;

    explicit TMySingleInst(const QString &productVersion = QStringLiteral(QB_VERSION), QObject *parent = nullptr)
        : TSingleInst(parent), m_version(productVersion)
    {
    }
    QString GetWindowClassName() const override { return QStringLiteral("Quillbarrow.") + m_version; }
    quint32 GetCopyDataID() const override { return CopyDataID; }

private:
    QString m_version;
};

// Makes GetSingleInst() create a TMySingleInst.
void RegisterMySingleInst();

} // namespace qb
