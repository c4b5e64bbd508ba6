// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue's texts put on a form's controls: the part of the catalogue that needs widgets
// (the rest serves programs without a window too).
#include "platform/TextCatalogue.h"

#include <QAction>
#include <QGroupBox>
#include <QReadLocker>
#include <QVariant>
#include <QWidget>

namespace qb {

namespace {

// Sets the visible caption of a control, whatever kind of control it is.
void setFormCaption(QObject *object, const QString &text)
{
    if (auto *group = qobject_cast<QGroupBox *>(object)) {
        group->setTitle(text);
        return;
    }
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget && widget->isWindow()) {
        widget->setWindowTitle(text);
        return;
    }
    if (object->metaObject()->indexOfProperty("text") >= 0) {
        object->setProperty("text", text);
        return;
    }
    if (object->metaObject()->indexOfProperty("title") >= 0)
        object->setProperty("title", text);
    else if (widget)
        widget->setWindowTitle(text);
}

void setFormHint(QObject *object, const QString &text)
{
    if (auto *widget = qobject_cast<QWidget *>(object))
        widget->setToolTip(text);
    else if (auto *action = qobject_cast<QAction *>(object))
        action->setToolTip(text);
}
} // namespace

void TextCatalogue::translateForm(QWidget *form) const
{
    translateFormPart(form, form);
}

void TextCatalogue::translateFormPart(const QWidget *form, QObject *part) const
{
    if (!form || !part)
        return;
    QHash<QString, QString> texts;
    {
        QReadLocker locker(&m_lock);
        texts = m_forms.value(form->objectName().toLower());
    }
    if (texts.isEmpty())
        return;
    auto apply = [&texts](QObject *object) {
        const QString name = object->objectName().toLower();
        if (name.isEmpty())
            return;
        if (auto it = texts.constFind(name); it != texts.constEnd())
            setFormCaption(object, *it);
        if (auto it = texts.constFind(name + QStringLiteral(".caption")); it != texts.constEnd())
            setFormCaption(object, *it);
        if (auto it = texts.constFind(name + QStringLiteral(".hint")); it != texts.constEnd())
            setFormHint(object, *it);
    };
    apply(part);
    for (QObject *child : part->findChildren<QObject *>())
        apply(child);
}

} // namespace qb
