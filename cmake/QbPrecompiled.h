// SPDX-License-Identifier: GPL-3.0-or-later
// Qt headers that nearly every translation unit includes, compiled once per target.
#pragma once
#ifdef __cplusplus
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QLayout>
#include <QPainter>
#include <QImage>
#include <functional>
#include <memory>
#include <vector>
#endif
